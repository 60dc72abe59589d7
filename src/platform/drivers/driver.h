// The database driver interface. The runtime's data files reach their
// database only through a Connection and its statements (statement.h); each
// database implements them in a driver of its own, with the SQL it speaks
// behind a Dialect (dialect.h), and no database library is called anywhere
// else.
#ifndef QUIRV_PLATFORM_DRIVERS_DRIVER_H_
#define QUIRV_PLATFORM_DRIVERS_DRIVER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/dialect.h"
#include "platform/drivers/statement.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

// One connection to a database: its statements, its transaction and the
// outcome of what it did last.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // The SQL of this database.
  virtual const Dialect& dialect() const = 0;

  // Prepares `sql` into *statement. On failure *statement is empty.
  virtual Status Prepare(std::string_view sql, StatementKind kind,
                         std::unique_ptr<Statement>* statement) = 0;
  Status Prepare(std::string_view sql, std::unique_ptr<Statement>* statement) {
    return Prepare(sql, StatementKind::kBounded, statement);
  }
  // Prepares a statement that writes many rows of `table` at once into
  // *statement, which stays empty (with success) where the driver has no
  // such statement (always when the dialect sends no batches:
  // StreamBatchRows and DeleteBatchRows both 0), and on failure.
  // Each row's values: for kAdd the `fields`; for kUpdate the row identity
  // (`id_column`), then the `fields` it gets; for kDelete the row identity
  // alone.
  enum class BulkKind { kAdd, kUpdate, kDelete };
  virtual Status PrepareBulk(BulkKind /*kind*/, std::string_view /*table*/,
                             const std::vector<FieldInfo>& /*fields*/,
                             std::string_view /*id_column*/,
                             std::unique_ptr<BulkStatement>* statement) {
    statement->reset();
    return Status::Ok();
  }
  // Runs one or more statements that return no rows.
  virtual Status Execute(std::string_view sql) = 0;

  // Starts a transaction that holds the write lock, waiting a bounded time
  // for another writer to finish.
  virtual Status Begin() = 0;
  // Ends the transaction. REQUIRES: a transaction is open. On failure
  // nothing of it is kept.
  virtual Status Commit() = 0;
  // Ends the transaction, if one is open, keeping nothing of it.
  virtual Status Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // True when the database has failed the open transaction: it takes no
  // more statements, and it can only be rolled back (PostgreSQL after an
  // error outside a savepoint; SQLite after it rolled back on its own).
  virtual bool TransactionFailed() const = 0;
  // Denies writing `table`, and locking its rows, to other connections
  // until the transaction ends; they may still read it. Fails, naming the
  // table and the wait, when another connection's lock keeps it out for
  // LockWaitMs() (lock_wait.h). REQUIRES: a transaction is open.
  virtual Status LockTable(std::string_view table) = 0;
  // Keeps other connections from altering, dropping or locking the whole
  // of `table` until the transaction ends, so that its reads never wait
  // for them. Fails as LockTable does. REQUIRES: a transaction is open.
  virtual Status LockTableForReading(std::string_view table) = 0;

  // The outcome of the last operation that failed, as that operation
  // returned it, for a caller that wants it later; no caller needs it to
  // learn why an operation failed.
  virtual const Status& LastStatus() const = 0;
};

// Opens the database named by `target`: a PostgreSQL URI
// ("postgresql://...") or libpq keyword string ("host=... dbname=..."), or
// the path of an SQLite file, which is created when missing only if
// `create` is set. On failure *connection stays empty and the status's
// text never shows a password.
Status OpenDatabase(const std::string& target, std::unique_ptr<Connection>* connection,
                    bool create = true);

// True when `target` names a PostgreSQL database: a URI, or a keyword
// string that starts with one of libpq's keywords and "=".
bool IsPostgresTarget(const std::string& target);

// `target` as it may be shown: a PostgreSQL URI or keyword string without
// its password.
std::string ShownTarget(const std::string& target);

// The database libraries linked, one a line: "SQLite 3.40.1", "libpq 15.10".
std::string DriverVersions();

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_DRIVER_H_
