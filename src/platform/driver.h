// The database driver interface. The runtime's data files reach their
// database only through these two classes; each database (SQLite, later
// others) implements them in a driver of its own, and no database library is
// called anywhere else.
#ifndef QUIRV_PLATFORM_DRIVER_H_
#define QUIRV_PLATFORM_DRIVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/field.h"

namespace quirv {

enum class StepResult { kRow, kDone, kError };

// A prepared statement. Parameters are numbered from 1, result columns from
// 0. A statement belongs to the connection that prepared it and must not
// outlive it.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  virtual ~Statement() = default;

  virtual void BindNull(int index) = 0;
  virtual void BindInt(int index, int64_t value) = 0;
  virtual void BindReal(int index, double value) = 0;
  // The text is copied; `value` may go away after the call.
  virtual void BindText(int index, std::string_view value) = 0;

  // Runs the statement or moves to its next result row. After kError the
  // connection's LastError() tells why.
  virtual StepResult Step() = 0;
  // Makes the statement ready to run again; bindings are kept.
  virtual void Reset() = 0;

  virtual int ColumnCount() const = 0;
  virtual std::string_view ColumnName(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
  virtual int64_t ColumnInt(int column) const = 0;
  virtual double ColumnReal(int column) const = 0;
  // Valid until the next Step, Reset or destruction.
  virtual std::string_view ColumnText(int column) const = 0;
};

// One connection to a database.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // nullptr when the text does not prepare; LastError() tells why.
  virtual std::unique_ptr<Statement> Prepare(std::string_view sql) = 0;
  // Runs one or more statements that return no rows.
  virtual bool Execute(std::string_view sql) = 0;

  // Starts a transaction that holds the write lock, waiting a bounded time
  // for another writer to finish.
  virtual bool Begin() = 0;
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // The driver's own code and text for the last failure.
  virtual int LastErrorCode() const = 0;
  virtual const std::string& LastError() const = 0;

  // Dialect.
  virtual std::string_view DriverName() const = 0;
  virtual std::string_view ConcatOperator() const = 0;
  virtual std::string Placeholder(int index) const = 0;
  // The SQL type of a column that holds `field`.
  virtual std::string ColumnType(const FieldInfo& field) const = 0;
  // The definition of the row identity column `name`.
  virtual std::string IdColumnDefinition(std::string_view name) const = 0;
  // True when the table exists.
  virtual bool TableExists(std::string_view table) = 0;
  // The names of the columns of `table`, upper-cased.
  virtual std::vector<std::string> TableColumns(std::string_view table) = 0;
};

// Opens the database named by `target`: a PostgreSQL URI
// ("postgresql://...") or the path of an SQLite file. nullptr on failure,
// with the reason in *error.
std::unique_ptr<Connection> OpenDatabase(const std::string& target,
                                         std::string* error);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVER_H_
