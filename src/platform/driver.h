// The database driver interface. The runtime's data files reach their
// database only through these two classes; each database (SQLite, later
// others) implements them in a driver of its own, and no database library is
// called anywhere else.
#ifndef QUIRV_PLATFORM_DRIVER_H_
#define QUIRV_PLATFORM_DRIVER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/field.h"

namespace quirv {

enum class StepResult { kRow, kDone, kError };

// What a statement's result is expected to be: a few rows at most, or a
// scan that may run through a large part of a table and is read a little
// at a time.
// A pass-through statement is the operator's SQL: when it fails, the
// transaction goes on as if it had not been sent.
enum class StatementKind { kBounded, kScan, kPassThrough };

// The kind of value in a result column. A blob's bytes are read with
// ColumnText.
enum class ColumnKind { kNull, kInteger, kReal, kText, kBlob };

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
  // The text is not copied: it must stay as it is until the statement has
  // been stepped to its end or reset.
  virtual void BindTextInPlace(int index, std::string_view value) { BindText(index, value); }

  // Runs the statement or moves to its next result row. After kError the
  // connection's LastError() tells why.
  virtual StepResult Step() = 0;
  // Makes the statement ready to run again; bindings are kept.
  virtual void Reset() = 0;
  // True when running the statement cannot change the database.
  virtual bool ReadOnly() const { return false; }

  virtual int ColumnCount() const = 0;
  virtual std::string_view ColumnName(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
  virtual ColumnKind KindOf(int column) const = 0;
  virtual int64_t ColumnInt(int column) const = 0;
  virtual double ColumnReal(int column) const = 0;
  // Valid until the next Step, Reset or destruction.
  virtual std::string_view ColumnText(int column) const = 0;
};

// A statement without result rows: every column accessor answers empty.
class RowlessStatement : public Statement {
 public:
  int ColumnCount() const override { return 0; }
  std::string_view ColumnName(int) const override { return {}; }
  bool IsNull(int) const override { return true; }
  ColumnKind KindOf(int) const override { return ColumnKind::kNull; }
  int64_t ColumnInt(int) const override { return 0; }
  double ColumnReal(int) const override { return 0; }
  std::string_view ColumnText(int) const override { return {}; }
};

// A statement that writes many rows at once: the values of each row are
// bound as for any statement, then AppendRow makes them one row; Step or
// StepLater sends every row appended since the last time, in one go.
class BulkStatement : public RowlessStatement {
 public:
  // The values bound since the last row make the next row; a value not
  // bound is NULL.
  virtual void AppendRow() = 0;
  // Sends the rows without waiting for the outcome: the driver may send
  // them together with the connection's next statement. A failure is then
  // reported by that statement, and every later one of the transaction
  // fails with it. False when it failed at once. Rows may be appended
  // again right after the call.
  virtual bool StepLater() = 0;
};

// One connection to a database.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // nullptr when the text does not prepare; LastError() tells why.
  virtual std::unique_ptr<Statement> Prepare(
      std::string_view sql, StatementKind kind = StatementKind::kBounded) = 0;
  // Runs one or more statements that return no rows.
  virtual bool Execute(std::string_view sql) = 0;

  // Starts a transaction that holds the write lock, waiting a bounded time
  // for another writer to finish.
  virtual bool Begin() = 0;
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // Denies writing `table` to other connections until the transaction
  // ends.
  virtual bool LockTable(std::string_view table) = 0;

  // The driver's own code and text for the last failure.
  virtual int LastErrorCode() const = 0;
  virtual const std::string& LastError() const = 0;

  // Dialect.
  virtual std::string_view DriverName() const = 0;
  virtual std::string_view ConcatOperator() const = 0;
  virtual std::string Placeholder(int index) const = 0;
  // The expression that compares and orders `expr` (a column or a
  // parameter of `field`'s type) by the key order of the runtime.
  virtual std::string KeyExpr(const FieldInfo& field, std::string_view expr) const = 0;
  // Streamed adds are sent this many rows at a time (0: one by one, each
  // reported at once), with the statement of PrepareBulk.
  virtual int StreamBatchRows() const = 0;
  // A statement that writes many rows of `table` at once; nullptr when the
  // driver does not send batches, or when it does not prepare (LastError()
  // tells why). Each row's
  // values: for kAdd the `fields`; for kUpdate the row identity
  // (`id_column`), then the `fields` it gets; for kDelete the row identity
  // alone.
  enum class BulkKind { kAdd, kUpdate, kDelete };
  virtual std::unique_ptr<BulkStatement> PrepareBulk(BulkKind /*kind*/,
                                                     std::string_view /*table*/,
                                                     const std::vector<FieldInfo>& /*fields*/,
                                                     std::string_view /*id_column*/) {
    return nullptr;
  }
  // Deletes and rewrites of rows already read are sent this many at a time
  // (0: each at once), with the statements of PrepareBulk. They reach the
  // table before the file is read again, before a pass-through statement
  // and before the commit.
  virtual int DeleteBatchRows() const { return 0; }
  // The database as messages may name it: never a password.
  virtual std::string Description() const = 0;
  // True when every index of a table carries its row identity on its own,
  // as the last column; otherwise key indexes name the ID column.
  virtual bool IndexesEndWithRowIdentity() const { return false; }
  // The SQL type of a column that holds `field`.
  virtual std::string ColumnType(const FieldInfo& field) const = 0;
  // The definition of the row identity column `name`.
  virtual std::string IdColumnDefinition(std::string_view name) const = 0;
  // Whether the table exists; empty when the database could not be asked
  // (LastError() tells why).
  virtual std::optional<bool> TableExists(std::string_view table) = 0;
  // The names of the columns of `table`, upper-cased.
  virtual std::vector<std::string> TableColumns(std::string_view table) = 0;
  // The database's own text of the definition of index `index` (of the
  // current schema): empty when there is no such index, no value when the
  // database could not be asked (LastError() tells why).
  virtual std::optional<std::string> IndexDefinition(std::string_view index) = 0;
};

// Opens the database named by `target`: a PostgreSQL URI
// ("postgresql://...") or libpq keyword string ("host=... dbname=..."), or
// the path of an SQLite file, which is created when
// missing only if `create` is set. nullptr on failure, with the reason in
// *error; the reason never shows a password.
std::unique_ptr<Connection> OpenDatabase(const std::string& target,
                                         std::string* error, bool create = true);

// True when `target` names a PostgreSQL database: a URI, or a keyword
// string that starts with one of libpq's keywords and "=".
bool IsPostgresTarget(const std::string& target);

// `target` as it may be shown: a PostgreSQL URI or keyword string without
// its password.
std::string ShownTarget(const std::string& target);

// The database libraries linked, one a line: "SQLite 3.40.1", "libpq 15.10".
std::string DriverVersions();

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVER_H_
