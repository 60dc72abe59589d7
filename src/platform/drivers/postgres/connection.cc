#include <chrono>
#include <thread>

#include "platform/drivers/lock_wait.h"
#include "platform/drivers/postgres/internal.h"
#include "platform/drivers/postgres/postgres_driver.h"
#include "platform/drivers/sql_template.h"

namespace quirv::pg {

Status PgConnection::Prepare(std::string_view sql, StatementKind kind,
                             std::unique_ptr<Statement>* statement) {
  statement->reset();
  const int id = ++next_id_;
  bool prepared = false;
  // Only a bounded statement is prepared on the server now; the others
  // go out when they run, with what waits in the pipeline.
  if (kind == StatementKind::kBounded) {
    if (Status s = PrepareNamed("qs" + std::to_string(id), std::string(sql)); !s) return s;
    prepared = true;
  }
  *statement = std::make_unique<PgStatement>(this, std::string(sql), kind, id, prepared);
  return Status::Ok();
}

void PgConnection::Deallocate(const std::string& name) {
  if (PQstatus(conn_) == CONNECTION_OK && pipeline_.Drain().ok() &&
      PQtransactionStatus(conn_) != PQTRANS_INERROR) {
    PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
  }
}

Status PgConnection::Execute(std::string_view sql) {
  if (Status s = pipeline_.Drain(); !s) return s;
  PGresult* r = PQexec(conn_, std::string(sql).c_str());
  Status s = Good(r) ? Status::Ok() : errors_.Capture(r);
  PQclear(r);
  return s;
}

Status PgConnection::Begin() {
  pipeline_.ForgetFailure();
  errors_.ForgetFirstFailure();
  if (Status s = Execute("BEGIN"); !s) return s;
  // One run at a time: a second one waits, for a bounded time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs());
  for (;;) {
    // The lock belongs to the payroll tables: those of this database and
    // schema. kRunLockClass keeps it apart from advisory locks that other
    // applications of the database take on the same hash.
    Wire w;
    const std::string sql = "SELECT pg_try_advisory_xact_lock(" + std::to_string(kRunLockClass) +
                            ", hashtext(current_database() || '.' || current_schema()))";
    w.sql = sql.c_str();
    PGresult* r = nullptr;
    if (Status failed = pipeline_.Run(w, &r); !failed) {
      (void)Rollback();
      return failed;
    }
    const bool got = PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
    PQclear(r);
    if (got) return Status::Ok();
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)Execute("ROLLBACK");
      errors_.Set("55P03", "another run holds the payroll tables of " + errors_.description() +
                               " (waited " + WaitText(LockWaitMs()) + ")");
      return errors_.status();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

Status PgConnection::Commit() {
  if (Status failed = pipeline_.Drain(); !failed) {
    // A queued write failed: the server holds a failed transaction.
    (void)Rollback();
    errors_.Set(failed);
    return failed;
  }
  PGresult* r = PQexec(conn_, "COMMIT");
  const bool ok =
      PQresultStatus(r) == PGRES_COMMAND_OK && std::string_view(PQcmdStatus(r)) == "COMMIT";
  if (!ok) {
    if (PQresultStatus(r) == PGRES_COMMAND_OK) {
      // The server ends a failed transaction with a rollback; the
      // statement that failed it tells why.
      std::string why = "the transaction had failed and was rolled back";
      if (!errors_.first_failure().empty()) why += ": " + errors_.first_failure();
      errors_.Set("25P02", std::move(why));
    } else {
      errors_.Capture(r);
    }
  }
  PQclear(r);
  return ok ? Status::Ok() : errors_.status();
}

Status PgConnection::Rollback() {
  // What waits in the pipeline goes with the transaction.
  (void)pipeline_.Drain();
  pipeline_.ForgetFailure();
  errors_.ForgetFirstFailure();
  if (!InTransaction()) return Status::Ok();
  PGresult* r = PQexec(conn_, "ROLLBACK");
  const bool ok = Good(r);
  if (!ok) errors_.Capture(r);
  PQclear(r);
  return ok ? Status::Ok() : errors_.status();
}

bool PgConnection::InTransaction() const {
  const PGTransactionStatusType t = PQtransactionStatus(conn_);
  return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

bool PgConnection::TransactionFailed() const {
  return PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

Status PgConnection::LockTable(std::string_view table) {
  // EXCLUSIVE leaves others their plain reads only: neither their writes
  // nor their row locks (SELECT ... FOR UPDATE), on which a write of this
  // transaction would otherwise wait in the middle of the run.
  return TakeLock(table, "EXCLUSIVE");
}

Status PgConnection::LockTableForReading(std::string_view table) {
  // What every read takes anyway, taken now: it waits only for a lock on
  // the whole table (LOCK TABLE in ACCESS EXCLUSIVE mode, ALTER TABLE,
  // VACUUM FULL), and once held keeps such locks out until the end.
  return TakeLock(table, "ACCESS SHARE");
}

Status PgConnection::TakeLock(std::string_view table, std::string_view mode) {
  assert(InTransaction());
  Status s = Execute("LOCK TABLE " + std::string(table) + " IN " + std::string(mode) + " MODE");
  if (!s && s.detail() == "55P03") {
    // lock_timeout ran out: another session holds a lock on the table.
    errors_.Set(s.detail(), std::string(table) + " is locked by another session (waited " +
                                WaitText(LockWaitMs()) + "): " + s.message());
    return errors_.status();
  }
  return s;
}

const char* PgConnection::TemplateName(const std::string& text, bool* fresh) {
  auto it = templates_.find(text);
  if (it == templates_.end()) {
    if (templates_.size() >= kMaxPreparedTemplates) return nullptr;
    it = templates_.emplace(text, Template{}).first;
    it->second.number = static_cast<int>(templates_.size());
    it->second.name = "qt" + std::to_string(it->second.number);
  }
  Template& t = it->second;
  if (t.refused) return nullptr;
  ++t.uses;
  if (t.prepared && t.uses >= kFirstReprepare && (t.uses & (t.uses - 1)) == 0) {
    t.name = "qt" + std::to_string(t.number) + "_" + std::to_string(t.uses);
    t.prepared = false;
  }
  *fresh = !t.prepared;
  return t.name.c_str();
}

void PgConnection::TemplatePrepared(const std::string& text, bool ok) {
  auto it = templates_.find(text);
  if (it == templates_.end()) return;
  it->second.prepared = ok;
  it->second.refused = !ok;
}

Status PgConnection::PrepareNamed(const std::string& name, const std::string& sql) {
  if (Status s = pipeline_.Drain(); !s) return s;
  PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
  Status s = PQresultStatus(r) == PGRES_COMMAND_OK ? Status::Ok() : errors_.Capture(r);
  PQclear(r);
  return s;
}

}  // namespace quirv::pg
