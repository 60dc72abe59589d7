#include "platform/drivers/postgres_driver.h"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/drivers/sql_template.h"
#include "platform/status.h"
#include "platform/values/names.h"

namespace quirv {
namespace {

class PgConnection;

// `msg` with every occurrence of `password` replaced by ***.
std::string WithoutPassword(std::string msg, const std::string& password) {
  if (password.empty()) return msg;
  for (size_t p; (p = msg.find(password)) != std::string::npos;) {
    msg.replace(p, password.size(), "***");
  }
  return msg;
}

// What a statement's text says of it: the first word (after spaces and
// opening parentheses), upper-cased, and whether it locks or writes.
struct Sniffed {
  std::string first_word;
  bool locks_or_writes = false;
};

Sniffed Sniff(std::string_view sql) {
  const std::string upper = UpperName(sql);
  Sniffed s;
  size_t i = upper.find_first_not_of(" \t\n\r\f\v(");
  while (i != std::string::npos && i < upper.size() && upper[i] >= 'A' && upper[i] <= 'Z') {
    s.first_word.push_back(upper[i++]);
  }
  s.locks_or_writes = upper.find(" FOR UPDATE") != std::string::npos ||
                      upper.find(" FOR SHARE") != std::string::npos ||
                      upper.find(" INTO ") != std::string::npos;
  return s;
}

// A statement that yields rows: it may run under a cursor.
bool IsQuery(const Sniffed& s) {
  return s.first_word == "SELECT" || s.first_word == "WITH" || s.first_word == "VALUES" ||
         s.first_word == "TABLE";
}

// A SELECT that neither locks nor writes.
bool IsPlainSelect(const Sniffed& s) { return s.first_word == "SELECT" && !s.locks_or_writes; }

// The error of `r` as the server gave it: its message, its detail and its
// SQLSTATE; libpq's own text when the error arose on the client side.
std::string ServerMessage(const PGresult* r, const PGconn* conn) {
  const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string msg;
  if (primary != nullptr) {
    msg = primary;
    if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) {
      msg += std::string("; ") + detail;
    }
    if (const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE)) {
      msg += std::string(" (SQLSTATE ") + state + ")";
    }
    return msg;
  }
  msg = r != nullptr ? PQresultErrorMessage(r) : "";
  if (msg.empty()) msg = PQerrorMessage(conn);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return msg;
}

// A real as the server reads it back exactly: the shortest round-trip form.
std::string RealText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// One statement as it goes to the server: a prepared statement's name or a
// text, and the parameters' values (nullptr: NULL).
struct Wire {
  const char* name = nullptr;
  const char* sql = nullptr;
  int n = 0;
  const char* const* values = nullptr;
};

class PgStatement final : public Statement {
 public:
  PgStatement(PgConnection* conn, std::string sql, StatementKind kind, int id, bool prepared)
      : conn_(conn),
        sql_(std::move(sql)),
        kind_(kind),
        id_(id),
        prepared_(prepared),
        name_("qs" + std::to_string(id)) {
    const Sniffed sniffed = Sniff(sql_);
    is_query_ = IsQuery(sniffed);
    read_only_ = IsPlainSelect(sniffed);
  }
  ~PgStatement() override;

  void BindNull(int index) override { Slot(index).reset(); }
  void BindInt(int index, int64_t value) override { Slot(index) = std::to_string(value); }
  void BindReal(int index, double value) override { Slot(index) = RealText(value); }
  void BindText(int index, std::string_view value) override { Slot(index) = std::string(value); }

  StepResult Step() override;
  void Reset() override;
  StepResult RunGuarded();
  bool ReadOnly() const override { return read_only_; }

  int ColumnCount() const override { return result_ ? PQnfields(result_) : 0; }
  std::string_view ColumnName(int column) const override {
    const char* n = result_ ? PQfname(result_, column) : nullptr;
    return n != nullptr ? n : "";
  }
  bool IsNull(int column) const override {
    return result_ == nullptr || row_ < 0 || PQgetisnull(result_, row_, column) != 0;
  }
  ColumnKind KindOf(int column) const override {
    if (IsNull(column)) return ColumnKind::kNull;
    // The type's OID in the server's catalog pg_type.
    switch (PQftype(result_, column)) {
      case 20:
      case 21:
      case 23:
        return ColumnKind::kInteger;  // int8, int2, int4
      case 700:
      case 701:
      case 1700:
        return ColumnKind::kReal;  // float4, float8, numeric
      default:
        return ColumnKind::kText;
    }
  }
  int64_t ColumnInt(int column) const override {
    if (IsNull(column)) return 0;
    return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
  }
  double ColumnReal(int column) const override {
    if (IsNull(column)) return 0;
    return std::strtod(PQgetvalue(result_, row_, column), nullptr);
  }
  std::string_view ColumnText(int column) const override {
    if (IsNull(column)) return {};
    return std::string_view(PQgetvalue(result_, row_, column),
                            static_cast<size_t>(PQgetlength(result_, row_, column)));
  }

 private:
  std::optional<std::string>& Slot(int index) {
    if (params_.size() < static_cast<size_t>(index)) params_.resize(static_cast<size_t>(index));
    return params_[static_cast<size_t>(index - 1)];
  }
  const std::vector<const char*>& Values();
  // Runs the statement, or `sql` with the statement's parameters.
  PGresult* Execute(const std::string& sql);
  bool Fetch();
  void Clear() {
    if (result_ != nullptr) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    rows_ = 0;
  }

  PgConnection* conn_;
  std::string sql_;
  StatementKind kind_;
  int id_;
  bool prepared_;
  std::string name_;
  bool is_query_ = false;
  bool read_only_ = false;
  std::vector<std::optional<std::string>> params_;
  std::vector<const char*> values_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  int rows_ = 0;
  bool started_ = false;
  bool cursor_open_ = false;
  bool exhausted_ = false;
  // A scan under a cursor fetches kFirstFetch rows, then twice as many each
  // time up to kLastFetch: a short scan costs little, a long one few round
  // trips, and the rows held at a time stay bounded.
  static constexpr int kFirstFetch = 32;
  static constexpr int kLastFetch = 2048;
  int fetch_size_ = kFirstFetch;
};

// Rows written in one statement: each parameter is a column, sent as an
// array of the rows' values (unnest() makes them rows again on the server).
class PgBulkStatement final : public BulkStatement {
 public:
  PgBulkStatement(PgConnection* conn, std::string name, size_t columns)
      : conn_(conn), name_(std::move(name)), row_(columns), arrays_(columns) {
    Start();
  }
  ~PgBulkStatement() override;

  void BindNull(int index) override { Slot(index).reset(); }
  void BindInt(int index, int64_t value) override { Slot(index) = std::to_string(value); }
  void BindReal(int index, double value) override { Slot(index) = RealText(value); }
  void BindText(int index, std::string_view value) override { Slot(index) = std::string(value); }

  void AppendRow() override {
    for (size_t c = 0; c < row_.size(); ++c) {
      std::string& a = arrays_[c];
      if (rows_ > 0) a.push_back(',');
      if (!row_[c]) {
        a += "NULL";
        continue;
      }
      // Every element quoted, with its quotes and backslashes escaped.
      a.push_back('"');
      for (char ch : *row_[c]) {
        if (ch == '"' || ch == '\\') a.push_back('\\');
        a.push_back(ch);
      }
      a.push_back('"');
      row_[c].reset();
    }
    ++rows_;
  }

  StepResult Step() override;
  bool StepLater() override;
  // Forgets the rows not sent.
  void Reset() override { Start(); }

 private:
  std::optional<std::string>& Slot(int index) { return row_[static_cast<size_t>(index - 1)]; }
  void Start() {
    rows_ = 0;
    for (std::string& a : arrays_) a.assign(1, '{');
    for (auto& v : row_) v.reset();
  }
  // The statement with every appended row, as it goes to the server.
  Wire Finish() {
    values_.clear();
    for (std::string& a : arrays_) {
      a.push_back('}');
      values_.push_back(a.c_str());
    }
    Wire w;
    w.name = name_.c_str();
    w.n = static_cast<int>(values_.size());
    w.values = values_.data();
    return w;
  }

  PgConnection* conn_;
  std::string name_;
  std::vector<std::optional<std::string>> row_;
  std::vector<std::string> arrays_;
  std::vector<const char*> values_;
  size_t rows_ = 0;
};

// The SQL element type of a column that holds `type`.
const char* ElementType(FieldType type) {
  switch (type) {
    case FieldType::kCText:
    case FieldType::kText:
      return "text";
    case FieldType::kReal:
      return "float8";
    case FieldType::kLong:
      return "int4";
    case FieldType::kShort:
    case FieldType::kByte:
      return "int2";
    case FieldType::kDate:
      return "date";
    case FieldType::kTime:
      return "time";
    case FieldType::kDecimal:
      return "numeric";
  }
  return "text";
}

// PostgreSQL's SQL.
class PgDialect final : public Dialect {
 public:
  std::string_view Name() const override { return "PostgreSQL"; }
  std::string_view ConcatOperator() const override { return "||"; }
  std::string Placeholder(int index) const override { return "$" + std::to_string(index); }
  std::string KeyExpr(const FieldInfo& field, std::string_view expr) const override {
    if (field.type == FieldType::kCText || field.type == FieldType::kText) {
      return "rtrim(" + std::string(expr) + ", ' ')";
    }
    return std::string(expr);
  }
  std::string ColumnType(const FieldInfo& field) const override {
    switch (field.type) {
      case FieldType::kCText:
      case FieldType::kText:
        return "TEXT COLLATE \"C\" NOT NULL DEFAULT ''";
      case FieldType::kReal:
        return "DOUBLE PRECISION NOT NULL DEFAULT 0";
      case FieldType::kLong:
        return "INTEGER NOT NULL DEFAULT 0";
      case FieldType::kShort:
      case FieldType::kByte:
        return "SMALLINT NOT NULL DEFAULT 0";
      case FieldType::kDate:
        return "DATE DEFAULT NULL";
      case FieldType::kTime:
        return "TIME DEFAULT NULL";
      case FieldType::kDecimal:
        return "NUMERIC(14,2) NOT NULL DEFAULT 0";
    }
    return "TEXT";
  }
  std::string IdColumnDefinition(std::string_view name) const override {
    return std::string(name) + " BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  }
  bool IndexesEndWithRowIdentity() const override { return false; }
  // A batch of 500 rows is one statement of a few tens of kilobytes: the
  // round trips stop mattering long before the server's limits do.
  int StreamBatchRows() const override { return 500; }
  int DeleteBatchRows() const override { return 500; }
  // Unquoted names are folded to lower case by the server.
  std::string CatalogName(std::string_view name) const override { return LowerName(name); }
  std::string TableExistsQuery() const override {
    return "SELECT 1 FROM information_schema.tables WHERE "
           "table_schema = current_schema() AND table_name = $1";
  }
  std::string TableColumnsQuery() const override {
    return "SELECT upper(column_name) FROM information_schema.columns "
           "WHERE table_schema = current_schema() AND table_name = $1";
  }
  std::string IndexDefinitionQuery() const override {
    return "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
           "AND indexname = $1";
  }
  // TOAST compresses long texts on every insert.
  std::string StoreTextUncompressed(std::string_view table,
                                    std::string_view column) const override {
    return "ALTER TABLE " + std::string(table) + " ALTER COLUMN " + std::string(column) +
           " SET STORAGE EXTERNAL";
  }
};

// The failures of one connection, kept as the Status the connection
// reports, without the password should the server ever repeat it.
class PgErrors {
 public:
  PgErrors(PGconn* conn, std::string description, std::string password)
      : conn_(conn), description_(std::move(description)), password_(std::move(password)) {}

  // The server's error in `r` (nullptr: the connection's own): its
  // message, its detail and its SQLSTATE, or libpq's own text for an error
  // of the client side.
  void Capture(PGresult* r) {
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = ServerMessage(r, conn_);
    if (PQstatus(conn_) != CONNECTION_OK) msg += " (connection to " + description_ + " lost)";
    Set(state != nullptr ? state : "", std::move(msg));
    // The first failure of a transaction is the reason of every later one.
    if (first_failure_.empty()) first_failure_ = status_.message();
  }
  // A failure of the runtime's own making, under SQLSTATE `state`.
  void Set(std::string state, std::string message) {
    status_ = Status::Database(WithoutPassword(std::move(message), password_), std::move(state));
  }
  void Set(Status status) { status_ = std::move(status); }
  const Status& status() const { return status_; }
  // The first failure since the transaction began, empty when none (or
  // when a rollback to a savepoint undid it).
  const std::string& first_failure() const { return first_failure_; }
  void ForgetFirstFailure() { first_failure_.clear(); }
  const std::string& description() const { return description_; }

 private:
  PGconn* conn_;
  std::string description_;
  std::string password_;
  Status status_;
  std::string first_failure_;
};

bool Good(PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

// libpq's pipeline mode on one connection.
//
// Writes whose outcome nobody waits for are sent at once in pipeline mode,
// and their results are read with those of the next statement that must
// wait for its own: one round trip for both. Should one of them fail, the
// server has failed the transaction; the failure is reported by that next
// statement and by every later one until the transaction ends.
class Pipeline {
 public:
  Pipeline(PGconn* conn, PgErrors* errors) : conn_(conn), errors_(errors) {}

  // True, with the error set, when a queued write has failed the
  // transaction.
  bool Failed() {
    if (failed_.ok()) return false;
    errors_->Set(failed_);
    return true;
  }
  // The transaction ended: a failure of before no longer counts.
  void ForgetFailure() { failed_ = Status::Ok(); }

  // Sends `w` into the pipeline, entering it when needed. False, with the
  // error set, when it cannot be sent.
  bool Send(const Wire& w);
  bool SendPrepare(const char* name, const char* sql);
  // Queues a write (see BulkStatement::StepLater).
  bool Later(const Wire& w);
  // Ends the pipeline: reads the queued writes' results, then the results
  // of the `own` statements sent after them (kept in *results, one each,
  // nullptr for a statement that gave none). False when a queued write
  // failed; the own statements were then not run.
  bool Exchange(int own, std::vector<PGresult*>* results);
  // Reads what waits in the pipeline. False when a queued write failed.
  bool Drain() {
    if (!pipelined_) return !Failed();
    return Exchange(0, nullptr);
  }
  // Runs one statement and waits for it, in the same round trip as the
  // queued writes. Its result on success, otherwise nullptr with the error
  // set.
  PGresult* Run(const Wire& w);

  // Runs `statement` under a savepoint, in one round trip with the queued
  // writes: the savepoint, the statement (prepared first as
  // `statement.name` from `prepare`, unless that is nullptr) and the
  // savepoint's release go out together. When the statement fails, or its
  // preparing does, the transaction goes back to the savepoint and goes
  // on. On kRan, *result is the statement's result.
  enum class Guard { kRan, kFailed, kStatementFailed, kPrepareRefused };
  Guard Guarded(const Wire& statement, const char* prepare, PGresult** result);

 private:
  // Runs `sql` after what waits, keeping its error.
  bool Exec(const char* sql);
  // Undoes the guarded statement; the failure it undid is forgotten.
  void BackToSavepoint() {
    if (Exec("ROLLBACK TO SAVEPOINT quirv_pass") && Exec("RELEASE SAVEPOINT quirv_pass")) {
      errors_->ForgetFirstFailure();
    }
  }

  // Results that may wait unread: past this many queued writes the
  // pipeline is read, so that the server never blocks on writing results
  // while this side writes more.
  static constexpr int kMaxQueued = 64;

  PGconn* conn_;
  PgErrors* errors_;
  bool pipelined_ = false;
  int queued_ = 0;
  Status failed_;  // the failure of a queued write, until the transaction ends
};

bool Pipeline::Send(const Wire& w) {
  if (!pipelined_) {
    if (PQenterPipelineMode(conn_) != 1) {
      errors_->Capture(nullptr);
      return false;
    }
    pipelined_ = true;
  }
  const int sent =
      w.name != nullptr
          ? PQsendQueryPrepared(conn_, w.name, w.n, w.values, nullptr, nullptr, 0)
          : PQsendQueryParams(conn_, w.sql, w.n, nullptr, w.values, nullptr, nullptr, 0);
  if (sent != 1) {
    errors_->Capture(nullptr);
    return false;
  }
  return true;
}

bool Pipeline::SendPrepare(const char* name, const char* sql) {
  if (PQsendPrepare(conn_, name, sql, 0, nullptr) != 1) {
    errors_->Capture(nullptr);
    return false;
  }
  return true;
}

bool Pipeline::Later(const Wire& w) {
  if (Failed()) return false;
  if (!Send(w)) return false;
  // Sent now, so that the server works on it while this side goes on; its
  // result is read with the next statement that waits.
  if (PQflush(conn_) != 0) {
    errors_->Capture(nullptr);
    return false;
  }
  ++queued_;
  if (queued_ >= kMaxQueued) return Drain();
  return true;
}

bool Pipeline::Exchange(int own, std::vector<PGresult*>* results) {
  if (results != nullptr) results->assign(static_cast<size_t>(own), nullptr);
  if (!pipelined_) return !Failed();
  bool ok = PQpipelineSync(conn_) == 1;
  if (!ok) errors_->Capture(nullptr);
  for (int q = 0; q < queued_; ++q) {
    while (PGresult* r = PQgetResult(conn_)) {
      if (ok && PQresultStatus(r) == PGRES_FATAL_ERROR) {
        ok = false;
        errors_->Capture(r);
      }
      PQclear(r);
    }
  }
  for (int q = 0; q < own; ++q) {
    while (PGresult* r = PQgetResult(conn_)) {
      if (results != nullptr && (*results)[static_cast<size_t>(q)] == nullptr) {
        (*results)[static_cast<size_t>(q)] = r;
      } else {
        PQclear(r);
      }
    }
  }
  // The sync point: a few empty reads at most come before it.
  for (int spins = 0; spins < 4; ++spins) {
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) {
      if (PQstatus(conn_) != CONNECTION_OK) break;
      continue;
    }
    const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    if (sync) break;
  }
  PQexitPipelineMode(conn_);
  pipelined_ = false;
  const bool failed_queued = !ok && queued_ > 0;
  queued_ = 0;
  if (!ok && PQstatus(conn_) != CONNECTION_OK) errors_->Capture(nullptr);
  if (failed_queued) {
    errors_->Set(errors_->status().detail(),
                 errors_->status().message() + " (in a batched write; the transaction has failed)");
    failed_ = errors_->status();
  }
  return ok;
}

PGresult* Pipeline::Run(const Wire& w) {
  if (Failed()) return nullptr;
  PGresult* r = nullptr;
  if (!pipelined_) {
    r = w.name != nullptr ? PQexecPrepared(conn_, w.name, w.n, w.values, nullptr, nullptr, 0)
                          : PQexecParams(conn_, w.sql, w.n, nullptr, w.values, nullptr, nullptr, 0);
  } else {
    if (!Send(w)) return nullptr;
    std::vector<PGresult*> results;
    if (!Exchange(1, &results)) {
      PQclear(results[0]);
      return nullptr;
    }
    r = results[0];
  }
  if (!Good(r)) {
    errors_->Capture(r);
    PQclear(r);
    return nullptr;
  }
  return r;
}

bool Pipeline::Exec(const char* sql) {
  if (!Drain()) return false;
  PGresult* r = PQexec(conn_, sql);
  const bool ok = Good(r);
  if (!ok) errors_->Capture(r);
  PQclear(r);
  return ok;
}

Pipeline::Guard Pipeline::Guarded(const Wire& statement, const char* prepare, PGresult** result) {
  Wire savepoint;
  savepoint.sql = "SAVEPOINT quirv_pass";
  Wire release;
  release.sql = "RELEASE SAVEPOINT quirv_pass";
  bool sent = Send(savepoint);
  if (sent && prepare != nullptr) sent = SendPrepare(statement.name, prepare);
  sent = sent && Send(statement) && Send(release);
  if (!sent) {
    Exchange(0, nullptr);
    return Guard::kFailed;
  }
  // The results of the savepoint, the preparing if any, the statement and
  // the release, in that order.
  const int own = prepare != nullptr ? 4 : 3;
  const size_t at = prepare != nullptr ? 2 : 1;
  std::vector<PGresult*> results;
  const bool queued_ok = Exchange(own, &results);
  auto clear_all = [&] {
    for (PGresult*& r : results) {
      PQclear(r);
      r = nullptr;
    }
  };
  if (!queued_ok) {
    clear_all();
    return Guard::kFailed;
  }
  if (prepare != nullptr && !Good(results[1])) {
    clear_all();
    BackToSavepoint();
    return Guard::kPrepareRefused;
  }
  PGresult* own_result = results[at];
  results[at] = nullptr;
  bool failed = false;
  if (!Good(own_result)) {
    failed = true;
    errors_->Capture(own_result);
  } else {
    for (PGresult* r : results) {
      if (r != nullptr && PQresultStatus(r) == PGRES_FATAL_ERROR) {
        failed = true;
        errors_->Capture(r);
        break;
      }
    }
  }
  clear_all();
  if (failed) {
    PQclear(own_result);
    // The statement's failure is what the caller reports.
    const Status why = errors_->status();
    BackToSavepoint();
    errors_->Set(why);
    return Guard::kStatementFailed;
  }
  *result = own_result;
  return Guard::kRan;
}

class PgConnection final : public Connection {
 public:
  PgConnection(PGconn* conn, std::string description, std::string password)
      : conn_(conn),
        errors_(conn, std::move(description), std::move(password)),
        pipeline_(conn, &errors_) {}
  ~PgConnection() override { PQfinish(conn_); }

  PGconn* raw() { return conn_; }
  Pipeline& pipeline() { return pipeline_; }
  PgErrors& errors() { return errors_; }
  const Dialect& dialect() const override { return dialect_; }

  std::unique_ptr<Statement> Prepare(std::string_view sql, StatementKind kind) override {
    const int id = ++next_id_;
    bool prepared = false;
    // Only a bounded statement is prepared on the server now; the others
    // go out when they run, with what waits in the pipeline.
    if (kind == StatementKind::kBounded) {
      if (!PrepareNamed("qs" + std::to_string(id), std::string(sql))) return nullptr;
      prepared = true;
    }
    return std::make_unique<PgStatement>(this, std::string(sql), kind, id, prepared);
  }

  std::unique_ptr<BulkStatement> PrepareBulk(BulkKind kind, std::string_view table,
                                             const std::vector<FieldInfo>& fields,
                                             std::string_view id_column) override {
    const std::string t(table);
    const std::string id(id_column);
    std::string sql;
    size_t columns = 1;
    if (kind == BulkKind::kDelete) {
      sql = "DELETE FROM " + t + " WHERE " + id + " = ANY($1::int8[])";
    } else {
      const bool update = kind == BulkKind::kUpdate;
      std::string cols;
      std::string sets;
      // The rows: one unnest() per array in a select list, which the
      // server steps in lockstep, row by row, in the arrays' order (unnest(a,
      // b, ...) in FROM would first gather each array's elements apart).
      // The identity's alias is not the name of any field.
      std::string rows = update ? "unnest($1::int8[]) AS quirv_row_id" : "";
      for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name(fields[i].name);
        if (i > 0) {
          cols += ", ";
          sets += ", ";
        }
        if (update || i > 0) rows += ", ";
        cols += name;
        sets += name + " = u." + name;
        rows += "unnest($" + std::to_string(i + 1 + (update ? 1 : 0)) +
                "::" + ElementType(fields[i].type) + "[]) AS " + name;
      }
      if (update) {
        sql = "UPDATE " + t + " SET " + sets + " FROM (SELECT " + rows + ") AS u WHERE " + t + "." +
              id + " = u.quirv_row_id";
        columns = fields.size() + 1;
      } else {
        sql = "INSERT INTO " + t + " (" + cols + ") SELECT " + rows;
        columns = fields.size();
      }
    }
    const std::string name = "qs" + std::to_string(++next_id_);
    if (!PrepareNamed(name, sql)) return nullptr;
    return std::make_unique<PgBulkStatement>(this, name, columns);
  }

  // Lets go of a prepared statement, when the transaction still can.
  void Deallocate(const std::string& name) {
    if (PQstatus(conn_) == CONNECTION_OK && pipeline_.Drain() &&
        PQtransactionStatus(conn_) != PQTRANS_INERROR) {
      PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
    }
  }

  Status Execute(std::string_view sql) override {
    if (!pipeline_.Drain()) return errors_.status();
    PGresult* r = PQexec(conn_, std::string(sql).c_str());
    const bool ok = Good(r);
    if (!ok) errors_.Capture(r);
    PQclear(r);
    return ok ? Status::Ok() : errors_.status();
  }

  Status Begin() override {
    pipeline_.ForgetFailure();
    errors_.ForgetFirstFailure();
    if (Status s = Execute("BEGIN"); !s) return s;
    // One run at a time: a second one waits, for a bounded time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kPostgresLockWaitMs);
    for (;;) {
      // The lock belongs to the payroll tables: those of this database and
      // schema. kRunLockClass keeps it apart from advisory locks that other
      // applications of the database take on the same hash.
      Wire w;
      const std::string sql = "SELECT pg_try_advisory_xact_lock(" + std::to_string(kRunLockClass) +
                              ", hashtext(current_database() || '.' || current_schema()))";
      w.sql = sql.c_str();
      PGresult* r = pipeline_.Run(w);
      if (r == nullptr) {
        const Status failed = errors_.status();
        (void)Rollback();
        return failed;
      }
      const bool got = PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
      PQclear(r);
      if (got) return Status::Ok();
      if (std::chrono::steady_clock::now() >= deadline) {
        (void)Execute("ROLLBACK");
        errors_.Set("55P03", "another run holds the payroll tables of " + errors_.description() +
                                 " (waited " + std::to_string(kPostgresLockWaitMs / 1000) + " s)");
        return errors_.status();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
  }

  Status Commit() override {
    if (!pipeline_.Drain()) {
      // A queued write failed: the server holds a failed transaction.
      const Status failed = errors_.status();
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

  Status Rollback() override {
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

  bool InTransaction() const override {
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
  }

  Status LockTable(std::string_view table) override {
    Status s = Execute("LOCK TABLE " + std::string(table) + " IN SHARE ROW EXCLUSIVE MODE");
    if (!s && s.detail() == "55P03") {
      // lock_timeout ran out: another session holds a lock on the table.
      errors_.Set(s.detail(), std::string(table) + " is locked by another session (waited " +
                                  std::to_string(kPostgresLockWaitMs / 1000) +
                                  " s): " + s.message());
      return errors_.status();
    }
    return s;
  }

  const Status& LastStatus() const override { return errors_.status(); }

  // The prepared form of a pass-through statement's template: its name, or
  // nullptr when the template is not to be used (too many, or it did not
  // prepare). *fresh is set when it has yet to be prepared.
  //
  // A template is prepared anew, under a name of its own, at its 64th use
  // and at every use whose count doubles that. A prepared statement settles
  // after five executions on one generic plan, kept for the session and
  // made for the table as it was then: for the purge on an NVN that was
  // analyzed while empty, a scan of the whole table, which this run fills,
  // per employee. Prepared again while the table grows, it gets the index
  // as soon as the table is big enough, with a parse per doubling only.
  const char* TemplateName(const std::string& text, bool* fresh) {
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
  void TemplatePrepared(const std::string& text, bool ok) {
    auto it = templates_.find(text);
    if (it == templates_.end()) return;
    it->second.prepared = ok;
    it->second.refused = !ok;
  }

 private:
  // The class of the run lock among the database's advisory locks: a
  // number of Quirv's own, which no other lock of the runtime uses.
  static constexpr int kRunLockClass = 74180915;
  // How often a run waiting for another one tries the lock again.
  static constexpr int kLockPollMs = 50;

  // Prepares `sql` on the server as `name`, after what waits in the
  // pipeline.
  bool PrepareNamed(const std::string& name, const std::string& sql) {
    if (!pipeline_.Drain()) return false;
    PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) errors_.Capture(r);
    PQclear(r);
    return ok;
  }

  PGconn* conn_;
  PgDialect dialect_;
  PgErrors errors_;
  Pipeline pipeline_;
  int next_id_ = 0;

  // The first use of a template at which it is prepared anew.
  static constexpr int64_t kFirstReprepare = 64;
  struct Template {
    std::string name;
    int number = 0;    // among the session's templates, from 1
    int64_t uses = 0;  // executions so far
    bool prepared = false;
    bool refused = false;
  };
  std::unordered_map<std::string, Template> templates_;
};

PgStatement::~PgStatement() {
  Reset();
  if (prepared_) conn_->Deallocate(name_);
}

PgBulkStatement::~PgBulkStatement() { conn_->Deallocate(name_); }

StepResult PgBulkStatement::Step() {
  if (rows_ == 0) return StepResult::kDone;
  const Wire w = Finish();
  PGresult* r = conn_->pipeline().Run(w);
  Start();
  if (r == nullptr) return StepResult::kError;
  PQclear(r);
  return StepResult::kDone;
}

bool PgBulkStatement::StepLater() {
  if (rows_ == 0) return true;
  const Wire w = Finish();
  const bool ok = conn_->pipeline().Later(w);
  Start();
  return ok;
}

const std::vector<const char*>& PgStatement::Values() {
  values_.resize(params_.size());
  for (size_t i = 0; i < params_.size(); ++i) {
    values_[i] = params_[i] ? params_[i]->c_str() : nullptr;
  }
  return values_;
}

PGresult* PgStatement::Execute(const std::string& sql) {
  const std::vector<const char*>& values = Values();
  Wire w;
  w.n = static_cast<int>(values.size());
  w.values = values.data();
  if (prepared_ && sql.empty()) {
    w.name = name_.c_str();
  } else {
    w.sql = sql.c_str();
  }
  return conn_->pipeline().Run(w);
}

bool PgStatement::Fetch() {
  Clear();
  const std::string fetch =
      "FETCH " + std::to_string(fetch_size_) + " FROM qc" + std::to_string(id_);
  if (fetch_size_ < kLastFetch) fetch_size_ *= 2;
  Wire w;
  w.sql = fetch.c_str();
  result_ = conn_->pipeline().Run(w);
  if (result_ == nullptr) return false;
  rows_ = PQntuples(result_);
  if (rows_ == 0) exhausted_ = true;
  return true;
}

StepResult PgStatement::Step() {
  if (!started_) {
    started_ = true;
    Clear();
    const bool in_tx = conn_->InTransaction();
    if (kind_ == StatementKind::kPassThrough && in_tx) return RunGuarded();
    if (kind_ != StatementKind::kBounded && is_query_ && in_tx) {
      const std::string declare =
          "DECLARE qc" + std::to_string(id_) + " NO SCROLL CURSOR FOR " + sql_;
      PGresult* r = Execute(declare);
      if (r == nullptr) return StepResult::kError;
      PQclear(r);
      cursor_open_ = true;
      exhausted_ = false;
      fetch_size_ = kFirstFetch;
      if (!Fetch()) return StepResult::kError;
    } else {
      result_ = Execute(prepared_ ? std::string() : sql_);
      if (result_ == nullptr) return StepResult::kError;
      rows_ = PQresultStatus(result_) == PGRES_TUPLES_OK ? PQntuples(result_) : 0;
      exhausted_ = true;
    }
  }
  if (row_ + 1 < rows_) {
    ++row_;
    return StepResult::kRow;
  }
  if (cursor_open_ && !exhausted_) {
    if (!Fetch()) return StepResult::kError;
    if (rows_ > 0) {
      row_ = 0;
      return StepResult::kRow;
    }
  }
  return StepResult::kDone;
}

// The operator's statement under a savepoint (Pipeline::Guarded), its
// rows read whole. A statement written with its values as literals runs as
// a template prepared once, with the values as parameters; should the
// template not prepare, the statement runs as it was written.
StepResult PgStatement::RunGuarded() {
  Pipeline& pipeline = conn_->pipeline();
  if (pipeline.Failed()) return StepResult::kError;
  const std::optional<SqlTemplate> tpl = TemplateOf(sql_, '$', "$\"?", /*keep_space=*/true);
  for (;;) {
    bool fresh = false;
    const char* name = tpl ? conn_->TemplateName(tpl->text, &fresh) : nullptr;
    std::vector<const char*> values;
    if (name != nullptr) {
      for (const std::string& v : tpl->values) values.push_back(v.c_str());
    } else {
      values = Values();
    }
    Wire statement;
    statement.name = name;
    statement.sql = name != nullptr ? nullptr : sql_.c_str();
    statement.n = static_cast<int>(values.size());
    statement.values = values.data();
    PGresult* result = nullptr;
    const Pipeline::Guard g =
        pipeline.Guarded(statement, fresh ? tpl->text.c_str() : nullptr, &result);
    if (g == Pipeline::Guard::kPrepareRefused) {
      conn_->TemplatePrepared(tpl->text, false);
      continue;  // the text as it was written
    }
    if (fresh && g != Pipeline::Guard::kFailed) conn_->TemplatePrepared(tpl->text, true);
    if (g != Pipeline::Guard::kRan) return StepResult::kError;
    result_ = result;
    rows_ = PQresultStatus(result_) == PGRES_TUPLES_OK ? PQntuples(result_) : 0;
    exhausted_ = true;
    if (row_ + 1 < rows_) {
      ++row_;
      return StepResult::kRow;
    }
    return StepResult::kDone;
  }
}

void PgStatement::Reset() {
  Clear();
  if (cursor_open_) {
    cursor_open_ = false;
    if (conn_->pipeline().Drain() && PQtransactionStatus(conn_->raw()) == PQTRANS_INTRANS) {
      PQclear(PQexec(conn_->raw(), ("CLOSE qc" + std::to_string(id_)).c_str()));
    }
  }
  started_ = false;
  exhausted_ = false;
}

void IgnoreNotice(void*, const char*) {}

std::string Field(PQconninfoOption* opts, const char* key) {
  for (PQconninfoOption* o = opts; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == key && o->val != nullptr) return o->val;
  }
  return "";
}

}  // namespace

std::string LibpqVersion() {
  const int v = PQlibVersion();  // 150010 for 15.10
  return std::to_string(v / 10000) + "." + std::to_string(v % 10000);
}

Status OpenPostgres(const std::string& uri, std::unique_ptr<Connection>* connection) {
  connection->reset();
  char* parse_error = nullptr;
  PQconninfoOption* opts = PQconninfoParse(uri.c_str(), &parse_error);
  if (opts == nullptr) {
    PQfreemem(parse_error);
    // The parser's message may quote the URI; say only what is wrong.
    return Status::Database("not a valid PostgreSQL connection URI or keyword string", "08000");
  }
  std::string host = Field(opts, "host");
  if (host.empty()) host = Field(opts, "hostaddr");
  if (host.empty()) host = "localhost";
  std::string port = Field(opts, "port");
  std::string dbname = Field(opts, "dbname");
  if (dbname.empty()) dbname = Field(opts, "user");
  const std::string password = Field(opts, "password");
  PQconninfoFree(opts);
  const std::string description =
      "PostgreSQL database " + dbname + " on " + host + (port.empty() ? "" : ":" + port);

  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    PQfinish(conn);
    return Status::Database(
        "cannot connect to " + description + ": " + WithoutPassword(msg, password), "08001");
  }
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  PGresult* r = PQexec(conn,
                       "SET DateStyle = ISO; SET standard_conforming_strings = on; "
                       "SET client_encoding = 'UTF8'; SET extra_float_digits = 1; "
                       "SET lock_timeout = '10s'");
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    Status s = Status::Database("cannot set up the session on " + description + ": " +
                                    WithoutPassword(ServerMessage(r, conn), password),
                                "08000");
    PQclear(r);
    PQfinish(conn);
    return s;
  }
  PQclear(r);
  // The payroll tables live in the first schema of search_path that
  // exists; with none, nothing could be found or created.
  r = PQexec(conn, "SELECT current_schema() IS NULL, current_setting('search_path')");
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
    Status s = Status::Database("cannot read the search_path of " + description + ": " +
                                    WithoutPassword(ServerMessage(r, conn), password),
                                "08000");
    PQclear(r);
    PQfinish(conn);
    return s;
  }
  const bool no_schema = PQgetvalue(r, 0, 0)[0] == 't';
  const std::string search_path = PQgetvalue(r, 0, 1);
  PQclear(r);
  if (no_schema) {
    PQfinish(conn);
    return Status::Database(
        "no schema of search_path (" + search_path + ") exists in " + description, "3F000");
  }
  *connection = std::make_unique<PgConnection>(conn, description, password);
  return Status::Ok();
}

}  // namespace quirv
