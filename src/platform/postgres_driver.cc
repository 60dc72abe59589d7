#include "platform/postgres_driver.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sql_template.h"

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

bool IsQuery(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
  }
  return word == "SELECT" || word == "WITH" || word == "VALUES" || word == "TABLE";
}

// A SELECT that neither locks nor writes.
bool IsPlainSelect(const std::string& sql) {
  std::string upper;
  for (char c : sql) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  size_t i = upper.find_first_not_of(" \t\n\r(");
  return i != std::string::npos && upper.compare(i, 6, "SELECT") == 0 &&
         upper.find(" FOR UPDATE") == std::string::npos &&
         upper.find(" FOR SHARE") == std::string::npos && upper.find(" INTO ") == std::string::npos;
}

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
  PgStatement(PgConnection* conn, std::string sql, StatementKind kind, int id,
              bool prepared)
      : conn_(conn), sql_(std::move(sql)), kind_(kind), id_(id), prepared_(prepared),
        name_("qs" + std::to_string(id)), is_query_(IsQuery(sql_)) {}
  ~PgStatement() override;

  void BindNull(int index) override { Slot(index).reset(); }
  void BindInt(int index, int64_t value) override { Slot(index) = std::to_string(value); }
  void BindReal(int index, double value) override { Slot(index) = RealText(value); }
  void BindText(int index, std::string_view value) override { Slot(index) = std::string(value); }

  StepResult Step() override;
  void Reset() override;
  StepResult RunGuarded();
  bool ReadOnly() const override { return is_query_ && IsPlainSelect(sql_); }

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
    switch (PQftype(result_, column)) {
      case 20: case 21: case 23: return ColumnKind::kInteger;    // int8, int2, int4
      case 700: case 701: case 1700: return ColumnKind::kReal;   // float4, float8, numeric
      default: return ColumnKind::kText;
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
  bool is_query_;
  std::vector<std::optional<std::string>> params_;
  std::vector<const char*> values_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  int rows_ = 0;
  bool started_ = false;
  bool cursor_open_ = false;
  bool exhausted_ = false;
  int fetch_size_ = 32;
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
    case FieldType::kText: return "text";
    case FieldType::kReal: return "float8";
    case FieldType::kLong: return "int4";
    case FieldType::kShort:
    case FieldType::kByte: return "int2";
    case FieldType::kDate: return "date";
    case FieldType::kTime: return "time";
    case FieldType::kDecimal: return "numeric";
  }
  return "text";
}

class PgConnection final : public Connection {
 public:
  PgConnection(PGconn* conn, std::string description, std::string password)
      : conn_(conn), description_(std::move(description)), password_(std::move(password)) {}
  ~PgConnection() override { PQfinish(conn_); }

  PGconn* raw() { return conn_; }

  std::unique_ptr<Statement> Prepare(std::string_view sql, StatementKind kind) override {
    const int id = ++next_id_;
    bool prepared = false;
    // Only a bounded statement is prepared on the server now; the others
    // go out when they run, with what waits in the pipeline.
    if (kind == StatementKind::kBounded) {
      if (!Drain()) return nullptr;
      const std::string name = "qs" + std::to_string(id);
      PGresult* r = PQprepare(conn_, name.c_str(), std::string(sql).c_str(), 0, nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) Capture(r);
      PQclear(r);
      if (!ok) return nullptr;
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
      std::string arrays = update ? "$1::int8[]" : "";
      for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name(fields[i].name);
        if (i > 0) {
          cols += ", ";
          sets += ", ";
        }
        if (update || i > 0) arrays += ", ";
        cols += name;
        sets += name + " = u." + name;
        arrays += "$" + std::to_string(i + 1 + (update ? 1 : 0)) + "::" +
                  ElementType(fields[i].type) + "[]";
      }
      if (update) {
        // The identity's alias is not the name of any field.
        sql = "UPDATE " + t + " SET " + sets + " FROM unnest(" + arrays + ") AS u(quirv_row_id, " +
              cols + ") WHERE " + t + "." + id + " = u.quirv_row_id";
        columns = fields.size() + 1;
      } else {
        sql = "INSERT INTO " + t + " (" + cols + ") SELECT * FROM unnest(" + arrays + ")";
        columns = fields.size();
      }
    }
    if (!Drain()) return nullptr;
    const std::string name = "qs" + std::to_string(++next_id_);
    PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) Capture(r);
    PQclear(r);
    if (!ok) return nullptr;
    return std::make_unique<PgBulkStatement>(this, name, columns);
  }

  // Lets go of a prepared statement, when the transaction still can.
  void Deallocate(const std::string& name) {
    if (PQstatus(conn_) == CONNECTION_OK && Drain() &&
        PQtransactionStatus(conn_) != PQTRANS_INERROR) {
      PQclear(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
    }
  }

  bool Execute(std::string_view sql) override {
    if (!Drain()) return false;
    PGresult* r = PQexec(conn_, std::string(sql).c_str());
    const bool ok = Good(r);
    if (!ok) Capture(r);
    PQclear(r);
    return ok;
  }

  bool Begin() override {
    ForgetFailure();
    first_failure_.clear();
    if (!Execute("BEGIN")) return false;
    // One run at a time: a second one waits, for a bounded time.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kPostgresLockWaitMs);
    for (;;) {
      // The lock belongs to the payroll tables: those of this database and
      // schema.
      Wire w;
      w.sql = "SELECT pg_try_advisory_xact_lock(74180915, "
              "hashtext(current_database() || '.' || current_schema()))";
      PGresult* r = Run(w);
      if (r == nullptr) {
        Rollback();
        return false;
      }
      const bool got = PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
      PQclear(r);
      if (got) return true;
      if (std::chrono::steady_clock::now() >= deadline) {
        Execute("ROLLBACK");
        error_code_ = 55;
        error_ = "another run holds the payroll tables of " + description_ +
                 " (waited " + std::to_string(kPostgresLockWaitMs / 1000) + " s)";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  bool Commit() override {
    if (!Drain()) {
      // A queued write failed: the server holds a failed transaction.
      const int code = error_code_;
      const std::string error = error_;
      Rollback();
      error_code_ = code;
      error_ = error;
      return false;
    }
    PGresult* r = PQexec(conn_, "COMMIT");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK &&
                    std::string_view(PQcmdStatus(r)) == "COMMIT";
    if (!ok) {
      if (PQresultStatus(r) == PGRES_COMMAND_OK) {
        // The server ends a failed transaction with a rollback; the
        // statement that failed it tells why.
        error_code_ = 40;
        error_ = "the transaction had failed and was rolled back";
        if (!first_failure_.empty()) error_ += ": " + first_failure_;
      } else {
        Capture(r);
      }
    }
    PQclear(r);
    return ok;
  }

  bool Rollback() override {
    // What waits in the pipeline goes with the transaction.
    Drain();
    ForgetFailure();
    first_failure_.clear();
    if (!InTransaction()) return true;
    PGresult* r = PQexec(conn_, "ROLLBACK");
    const bool ok = Good(r);
    PQclear(r);
    return ok;
  }

  bool InTransaction() const override {
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
  }

  bool LockTable(std::string_view table) override {
    if (Execute("LOCK TABLE " + std::string(table) + " IN SHARE ROW EXCLUSIVE MODE")) return true;
    if (sqlstate_ == "55P03") {
      // lock_timeout ran out: another session holds a lock on the table.
      error_ = std::string(table) + " is locked by another session (waited " +
               std::to_string(kPostgresLockWaitMs / 1000) + " s): " + error_;
    }
    return false;
  }

  int LastErrorCode() const override { return error_code_; }
  const std::string& LastError() const override { return error_; }

  std::string_view DriverName() const override { return "PostgreSQL"; }
  std::string_view ConcatOperator() const override { return "||"; }
  std::string Placeholder(int index) const override { return "$" + std::to_string(index); }
  std::string KeyExpr(const FieldInfo& field, std::string_view expr) const override {
    if (field.type == FieldType::kCText || field.type == FieldType::kText) {
      return "rtrim(" + std::string(expr) + ", ' ')";
    }
    return std::string(expr);
  }
  int StreamBatchRows() const override { return 500; }
  int DeleteBatchRows() const override { return 500; }
  std::string Description() const override { return description_; }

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

  std::optional<bool> TableExists(std::string_view table) override {
    const std::string t = Lower(table);
    const char* values[] = {t.c_str()};
    Wire w;
    w.sql = "SELECT 1 FROM information_schema.tables WHERE "
            "table_schema = current_schema() AND table_name = $1";
    w.n = 1;
    w.values = values;
    PGresult* r = Run(w);
    if (r == nullptr) return std::nullopt;
    const bool exists = PQntuples(r) > 0;
    PQclear(r);
    return exists;
  }

  std::optional<std::string> IndexDefinition(std::string_view index) override {
    const std::string i = Lower(index);
    const char* values[] = {i.c_str()};
    Wire w;
    w.sql = "SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
            "AND indexname = $1";
    w.n = 1;
    w.values = values;
    PGresult* r = Run(w);
    if (r == nullptr) return std::nullopt;
    std::string def = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return def;
  }

  std::vector<std::string> TableColumns(std::string_view table) override {
    std::vector<std::string> out;
    const std::string t = Lower(table);
    const char* values[] = {t.c_str()};
    Wire w;
    w.sql = "SELECT upper(column_name) FROM information_schema.columns "
            "WHERE table_schema = current_schema() AND table_name = $1";
    w.n = 1;
    w.values = values;
    PGresult* r = Run(w);
    if (r != nullptr) {
      for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0));
    }
    PQclear(r);
    return out;
  }

  // Keeps the server's message, its detail and its SQLSTATE (or libpq's
  // own text for an error of the client side), without the password should
  // the server ever repeat it.
  void Capture(PGresult* r) {
    const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    error_code_ = state != nullptr ? static_cast<int>(std::strtol(state, nullptr, 36)) : -1;
    sqlstate_ = state != nullptr ? state : "";
    error_ = Scrub(ServerMessage(r, conn_));
    if (PQstatus(conn_) != CONNECTION_OK) error_ += " (connection to " + description_ + " lost)";
    // The first failure of a transaction is the reason of every later one.
    if (first_failure_.empty()) first_failure_ = error_;
  }
  // Forgets the failure that a rollback to a savepoint has undone.
  void Recovered() { first_failure_.clear(); }
  void SetError(int code, const std::string& text) {
    error_code_ = code;
    error_ = text;
  }
  std::string Scrub(std::string msg) const { return WithoutPassword(std::move(msg), password_); }

  static bool Good(PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
  }

  // --- The pipeline.
  //
  // Writes whose outcome nobody waits for are sent at once in pipeline
  // mode, and their results are read with those of the next statement that
  // must wait for its own: one round trip for both. Should one of them
  // fail, the server has failed the transaction; the failure is reported
  // by that next statement and by every later one until the transaction
  // ends.

  // True, with the error set, when a queued write has failed the
  // transaction.
  bool Failed() {
    if (!failed_) return false;
    error_code_ = failed_code_;
    error_ = failed_error_;
    return true;
  }
  void ForgetFailure() { failed_ = false; }

  // Sends `w` into the pipeline, entering it when needed. False, with the
  // error set, when it cannot be sent.
  bool Send(const Wire& w) {
    if (!pipelined_) {
      if (PQenterPipelineMode(conn_) != 1) {
        Capture(nullptr);
        return false;
      }
      pipelined_ = true;
    }
    const int sent = w.name != nullptr
                         ? PQsendQueryPrepared(conn_, w.name, w.n, w.values, nullptr, nullptr, 0)
                         : PQsendQueryParams(conn_, w.sql, w.n, nullptr, w.values, nullptr,
                                             nullptr, 0);
    if (sent != 1) {
      Capture(nullptr);
      return false;
    }
    return true;
  }
  bool SendPrepare(const char* name, const char* sql) {
    if (PQsendPrepare(conn_, name, sql, 0, nullptr) != 1) {
      Capture(nullptr);
      return false;
    }
    return true;
  }

  // Queues a write (see BulkStatement::StepLater).
  bool Later(const Wire& w) {
    if (Failed()) return false;
    if (!Send(w)) return false;
    // libpq keeps it in its buffer until the next statement that waits, or
    // until the buffer fills: one send for them all.
    ++queued_;
    // A bounded number of results wait, so that the server never blocks on
    // writing them while this side writes more.
    if (queued_ >= kMaxQueued) return Drain();
    return true;
  }

  // Ends the pipeline: reads the queued writes' results, then the results
  // of the `own` statements sent after them (kept in *results, one each,
  // nullptr for a statement that gave none). False when a queued write
  // failed; the own statements were then not run.
  bool Exchange(int own, std::vector<PGresult*>* results) {
    if (results != nullptr) results->assign(static_cast<size_t>(own), nullptr);
    if (!pipelined_) return !Failed();
    bool ok = PQpipelineSync(conn_) == 1;
    if (!ok) Capture(nullptr);
    for (int q = 0; q < queued_; ++q) {
      while (PGresult* r = PQgetResult(conn_)) {
        if (ok && PQresultStatus(r) == PGRES_FATAL_ERROR) {
          ok = false;
          Capture(r);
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
    // The sync point.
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
    if (!ok && PQstatus(conn_) != CONNECTION_OK) Capture(nullptr);
    if (failed_queued) {
      failed_ = true;
      failed_code_ = error_code_;
      failed_error_ = error_ + " (in a batched write; the transaction has failed)";
      error_ = failed_error_;
    }
    return ok;
  }

  // Reads what waits in the pipeline. False when a queued write failed.
  bool Drain() {
    if (!pipelined_) return !Failed();
    return Exchange(0, nullptr);
  }

  // Runs one statement and waits for it, in the same round trip as the
  // queued writes. Its result on success, otherwise nullptr with the error
  // set.
  PGresult* Run(const Wire& w) {
    if (Failed()) return nullptr;
    PGresult* r = nullptr;
    if (!pipelined_) {
      r = w.name != nullptr
              ? PQexecPrepared(conn_, w.name, w.n, w.values, nullptr, nullptr, 0)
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
      Capture(r);
      PQclear(r);
      return nullptr;
    }
    return r;
  }

  // The prepared form of a pass-through statement's template: its name, or
  // nullptr when the template is not to be used (too many, or it did not
  // prepare). *fresh is set when it has yet to be prepared.
  const char* TemplateName(const std::string& text, bool* fresh) {
    auto it = templates_.find(text);
    if (it == templates_.end()) {
      if (templates_.size() >= kMaxTemplates) return nullptr;
      it = templates_.emplace(text, Template{"qt" + std::to_string(templates_.size() + 1),
                                             false, false}).first;
    }
    if (it->second.refused) return nullptr;
    *fresh = !it->second.prepared;
    return it->second.name.c_str();
  }
  void TemplatePrepared(const std::string& text, bool ok) {
    auto it = templates_.find(text);
    if (it == templates_.end()) return;
    it->second.prepared = ok;
    it->second.refused = !ok;
  }

 private:
  static constexpr int kMaxQueued = 64;
  static constexpr size_t kMaxTemplates = 64;

  static std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  PGconn* conn_;
  std::string description_;
  std::string password_;
  int next_id_ = 0;
  int error_code_ = 0;
  std::string error_;
  std::string sqlstate_;       // of the last error from the server
  std::string first_failure_;  // the first error of the transaction

  bool pipelined_ = false;
  int queued_ = 0;
  bool failed_ = false;
  int failed_code_ = 0;
  std::string failed_error_;

  struct Template {
    std::string name;
    bool prepared;
    bool refused;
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
  PGresult* r = conn_->Run(w);
  Start();
  if (r == nullptr) return StepResult::kError;
  PQclear(r);
  return StepResult::kDone;
}

bool PgBulkStatement::StepLater() {
  if (rows_ == 0) return true;
  const Wire w = Finish();
  const bool ok = conn_->Later(w);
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
  return conn_->Run(w);
}

bool PgStatement::Fetch() {
  Clear();
  const std::string fetch =
      "FETCH " + std::to_string(fetch_size_) + " FROM qc" + std::to_string(id_);
  if (fetch_size_ < 2048) fetch_size_ *= 2;
  Wire w;
  w.sql = fetch.c_str();
  result_ = conn_->Run(w);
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
      fetch_size_ = 32;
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

// The operator's statement under a savepoint, in one round trip with the
// writes that wait in the pipeline: the savepoint, the statement and its
// release go out together. When the statement fails, the transaction goes
// back to the savepoint and goes on. Its rows are read whole.
//
// A statement written with its values as literals runs as a template
// prepared once, with the values as parameters; should the template not
// prepare, the statement runs as it was written.
StepResult PgStatement::RunGuarded() {
  if (conn_->Failed()) return StepResult::kError;
  std::optional<SqlTemplate> tpl = TemplateOf(sql_, '$', "$\"?", /*keep_space=*/true);
  bool fresh = false;
  const char* name = tpl ? conn_->TemplateName(tpl->text, &fresh) : nullptr;
  std::vector<const char*> values;
  if (name != nullptr) {
    for (const std::string& v : tpl->values) values.push_back(v.c_str());
  } else {
    values = Values();
  }
  Wire savepoint;
  savepoint.sql = "SAVEPOINT quirv_pass";
  Wire release;
  release.sql = "RELEASE SAVEPOINT quirv_pass";
  Wire statement;
  statement.name = name;
  statement.sql = name != nullptr ? nullptr : sql_.c_str();
  statement.n = static_cast<int>(values.size());
  statement.values = values.data();
  bool sent = conn_->Send(savepoint);
  if (sent && fresh) sent = conn_->SendPrepare(name, tpl->text.c_str());
  sent = sent && conn_->Send(statement) && conn_->Send(release);
  if (!sent) {
    conn_->Exchange(0, nullptr);
    return StepResult::kError;
  }
  const int own = fresh ? 4 : 3;
  const int at = fresh ? 2 : 1;  // the statement's result among them
  std::vector<PGresult*> results;
  const bool queued_ok = conn_->Exchange(own, &results);
  auto clear_all = [&] {
    for (PGresult*& r : results) {
      PQclear(r);
      r = nullptr;
    }
  };
  if (!queued_ok) {
    clear_all();
    return StepResult::kError;
  }
  if (fresh && !PgConnection::Good(results[1])) {
    // The template did not prepare: the text runs as it was written.
    clear_all();
    conn_->TemplatePrepared(tpl->text, false);
    if (conn_->Execute("ROLLBACK TO SAVEPOINT quirv_pass") &&
        conn_->Execute("RELEASE SAVEPOINT quirv_pass")) {
      conn_->Recovered();
    }
    return RunGuarded();
  }
  if (fresh) conn_->TemplatePrepared(tpl->text, true);
  PGresult* result = results[static_cast<size_t>(at)];
  results[static_cast<size_t>(at)] = nullptr;
  bool failed = false;
  if (!PgConnection::Good(result)) {
    failed = true;
    conn_->Capture(result);
  } else {
    for (PGresult* r : results) {
      if (r != nullptr && PQresultStatus(r) == PGRES_FATAL_ERROR) {
        failed = true;
        conn_->Capture(r);
        break;
      }
    }
  }
  clear_all();
  if (failed) {
    PQclear(result);
    const std::string error = conn_->LastError();
    const int code = conn_->LastErrorCode();
    if (conn_->Execute("ROLLBACK TO SAVEPOINT quirv_pass") &&
        conn_->Execute("RELEASE SAVEPOINT quirv_pass")) {
      conn_->Recovered();
    }
    conn_->SetError(code, error);
    return StepResult::kError;
  }
  result_ = result;
  rows_ = PQresultStatus(result_) == PGRES_TUPLES_OK ? PQntuples(result_) : 0;
  exhausted_ = true;
  if (row_ + 1 < rows_) {
    ++row_;
    return StepResult::kRow;
  }
  return StepResult::kDone;
}

void PgStatement::Reset() {
  Clear();
  if (cursor_open_) {
    cursor_open_ = false;
    if (conn_->Drain() && PQtransactionStatus(conn_->raw()) == PQTRANS_INTRANS) {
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

std::unique_ptr<Connection> OpenPostgres(const std::string& uri, std::string* error) {
  char* parse_error = nullptr;
  PQconninfoOption* opts = PQconninfoParse(uri.c_str(), &parse_error);
  if (opts == nullptr) {
    if (error != nullptr) {
      // The parser's message may quote the URI; say only what is wrong.
      *error = "not a valid PostgreSQL connection URI or keyword string";
    }
    PQfreemem(parse_error);
    return nullptr;
  }
  std::string host = Field(opts, "host");
  if (host.empty()) host = Field(opts, "hostaddr");
  if (host.empty()) host = "localhost";
  std::string port = Field(opts, "port");
  std::string dbname = Field(opts, "dbname");
  if (dbname.empty()) dbname = Field(opts, "user");
  const std::string password = Field(opts, "password");
  PQconninfoFree(opts);
  const std::string description = "PostgreSQL database " + dbname + " on " + host +
                                  (port.empty() ? "" : ":" + port);

  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (error != nullptr) {
      *error = "cannot connect to " + description + ": " + WithoutPassword(msg, password);
    }
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  PGresult* r = PQexec(conn,
                       "SET DateStyle = ISO; SET standard_conforming_strings = on; "
                       "SET client_encoding = 'UTF8'; SET extra_float_digits = 1; "
                       "SET lock_timeout = '10s'");
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok && error != nullptr) {
    *error = "cannot set up the session on " + description + ": " +
             WithoutPassword(ServerMessage(r, conn), password);
  }
  PQclear(r);
  if (!ok) {
    PQfinish(conn);
    return nullptr;
  }
  // The payroll tables live in the first schema of search_path that
  // exists; with none, nothing could be found or created.
  r = PQexec(conn, "SELECT current_schema() IS NULL, current_setting('search_path')");
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
    if (error != nullptr) {
      *error = "cannot read the search_path of " + description + ": " +
               WithoutPassword(ServerMessage(r, conn), password);
    }
    PQclear(r);
    PQfinish(conn);
    return nullptr;
  }
  const bool no_schema = PQgetvalue(r, 0, 0)[0] == 't';
  const std::string search_path = PQgetvalue(r, 0, 1);
  PQclear(r);
  if (no_schema) {
    if (error != nullptr) {
      *error = "no schema of search_path (" + search_path + ") exists in " + description;
    }
    PQfinish(conn);
    return nullptr;
  }
  return std::make_unique<PgConnection>(conn, description, password);
}

}  // namespace quirv
