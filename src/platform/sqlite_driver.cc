/*
 * Implements the Connection and Statement interfaces on the SQLite C library. OpenSqlite opens and
 * probes the database, then hands the handle to a SqliteConnection, which owns it, prepares
 * statements and caches some of them for pass-through text. Statements keep a plain pointer to
 * their connection, so they must be destroyed before it. Prepare, Execute and Step all check
 * Broken first: once SQLite has ended a run's transaction by itself, they refuse to work until
 * Rollback clears that state.
 */
#include "platform/sqlite_driver.h"

#include <sqlite3.h>

#include <cctype>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/sql_template.h"

namespace quirv {
namespace {

class SqliteConnection;

// Holds one prepared statement for its lifetime. Parameter indexes count from 1 and column indexes
// from 0, as in SQLite itself.
class SqliteStatement final : public Statement {
 public:
  // A statement of the cache goes back to it instead of being finalized.
  using Release = std::function<void(sqlite3_stmt*)>;
  SqliteStatement(SqliteConnection* conn, sqlite3_stmt* stmt, Release release = nullptr)
      : conn_(conn), stmt_(stmt), release_(std::move(release)) {}
  ~SqliteStatement() override {
    if (release_) {
      // The reset ends a read that was left half stepped. It does not drop bound values, so these
      // are cleared separately before the statement waits for its next use.
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      release_(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }

  void BindNull(int index) override { sqlite3_bind_null(stmt_, index); }
  void BindInt(int index, int64_t value) override {
    sqlite3_bind_int64(stmt_, index, value);
  }
  void BindReal(int index, double value) override {
    sqlite3_bind_double(stmt_, index, value);
  }
  void BindText(int index, std::string_view value) override {
    // SQLITE_TRANSIENT has SQLite copy the bytes, so the caller's buffer may go away right after
    // the call.
    sqlite3_bind_text(stmt_, index, value.data(),
                      static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void BindTextInPlace(int index, std::string_view value) override {
    // SQLITE_STATIC makes no copy: the bytes must stay in place and unchanged until the parameter
    // is bound again or the statement is destroyed.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }

  StepResult Step() override;
  // sqlite3_reset repeats the error of the last step, which Step has already captured, so its
  // result is dropped. The bindings survive.
  void Reset() override { sqlite3_reset(stmt_); }
  bool ReadOnly() const override { return sqlite3_stmt_readonly(stmt_) != 0; }

  int ColumnCount() const override { return sqlite3_column_count(stmt_); }
  std::string_view ColumnName(int column) const override {
    const char* n = sqlite3_column_name(stmt_, column);
    return n != nullptr ? n : "";
  }
  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  // SQLite types each value, not the column, so the answer can differ from row to row. Ask before
  // reading the value in another type, since a conversion makes the reported type undefined.
  ColumnKind KindOf(int column) const override {
    switch (sqlite3_column_type(stmt_, column)) {
      case SQLITE_NULL: return ColumnKind::kNull;
      case SQLITE_INTEGER: return ColumnKind::kInteger;
      case SQLITE_FLOAT: return ColumnKind::kReal;
      case SQLITE_BLOB: return ColumnKind::kBlob;
      default: return ColumnKind::kText;
    }
  }
  int64_t ColumnInt(int column) const override {
    return sqlite3_column_int64(stmt_, column);
  }
  double ColumnReal(int column) const override {
    return sqlite3_column_double(stmt_, column);
  }
  std::string_view ColumnText(int column) const override {
    // The text is fetched before its length because this call may convert the value, and the byte
    // count must be that of the converted text. The view holds only until the next step, reset or
    // conversion of the column.
    const auto* p = sqlite3_column_text(stmt_, column);
    if (p == nullptr) return {};
    return std::string_view(reinterpret_cast<const char*>(p),
                            static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  SqliteConnection* conn_;
  sqlite3_stmt* stmt_;
  Release release_;
};

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteConnection() override {
    // Only free entries are finalized here; one that is lent out belongs to its SqliteStatement.
    for (auto& entry : templates_) {
      if (entry.second.free) sqlite3_finalize(entry.second.stmt);
    }
    if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  std::unique_ptr<Statement> Prepare(std::string_view sql, StatementKind kind) override {
    if (Broken()) return nullptr;
    if (kind == StatementKind::kPassThrough) {
      // Parameters or quoted names of its own: the text is left as it is.
      if (auto p = TemplateOf(sql, '?', "?:@$\"`[")) {
        if (auto st = FromTemplate(*p)) return st;
      }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      Capture(rc);
      sqlite3_finalize(stmt);
      return nullptr;
    }
    // SQLite reports success for such text and sets no error, so the code and message are filled
    // in by hand.
    if (stmt == nullptr) {  // only a comment or spaces
      error_code_ = SQLITE_MISUSE;
      error_ = "empty statement";
      return nullptr;
    }
    return std::make_unique<SqliteStatement>(this, stmt);
  }

  bool Execute(std::string_view sql) override {
    if (Broken()) return false;
    // sqlite3_exec needs a zero-terminated string, which a string_view does not promise.
    const std::string text(sql);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      error_code_ = sqlite3_extended_errcode(db_);
      error_ = msg != nullptr ? msg : sqlite3_errstr(rc);
      sqlite3_free(msg);
      // Called for its effect: if this error made SQLite drop the transaction, the reason is
      // recorded now, before another error can replace it.
      Broken();
      return false;
    }
    return true;
  }

  bool Begin() override {
    broken_ = false;
    // SQLite opens a file that it may not write for reading only; every
    // write would then fail in the middle of the run.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      error_code_ = SQLITE_READONLY;
      error_ = "the database is read-only (" + Description() + ")";
      return false;
    }
    // IMMEDIATE takes the write lock at once, so a competing writer shows up here, after the busy
    // timeout, and not at the first write of the run.
    if (!Execute("BEGIN IMMEDIATE")) return false;
    ours_ = true;
    return true;
  }
  bool Commit() override {
    const bool ok = Execute("COMMIT");
    // A failed COMMIT, for instance on a busy database, can leave the transaction open, so ours_
    // stays set until a retry or Rollback.
    if (ok) ours_ = false;
    return ok;
  }
  bool Rollback() override {
    // Both flags must go: with ours_ still set and no transaction open, the next Broken check
    // would report the loss again and refuse a new Begin.
    ours_ = false;
    broken_ = false;
    // When SQLite has already rolled back there is nothing to undo, and a ROLLBACK would itself be
    // an error.
    if (!InTransaction()) return true;
    char* msg = nullptr;
    // Bypassing Execute leaves LastError with the failure that led to the rollback.
    const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &msg);
    sqlite3_free(msg);
    return rc == SQLITE_OK;
  }
  bool LockTable(std::string_view) override {
    // The transaction's write lock covers the whole database.
    return InTransaction();
  }
  std::string KeyExpr(const FieldInfo&, std::string_view expr) const override {
    // Text columns carry the RTRIM collation, which orders them by the
    // runtime's rule.
    return std::string(expr);
  }
  int StreamBatchRows() const override { return 0; }
  bool IndexesEndWithRowIdentity() const override { return true; }  // the rowid
  std::string Description() const override { return "SQLite database " + path_; }

  // True when the transaction that a run began is gone: the database rolled
  // it back on its own after an error (a full disk, an I/O error). Nothing
  // more may run then, or it would run outside the transaction.
  bool Broken() {
    // Autocommit is 0 inside a transaction and nonzero outside. Nonzero while ours_ is set means
    // the transaction vanished without Commit or Rollback.
    if (!broken_ && ours_ && sqlite3_get_autocommit(db_) != 0) {
      broken_ = true;
      // Saved before error_ is overwritten below, and only on first detection, so repeated calls
      // do not nest one message in another.
      broken_reason_ = error_;
    }
    if (broken_) {
      error_code_ = SQLITE_ABORT;
      // The error that made the database roll back stays in the text.
      error_ = "the database rolled the transaction back after an error";
      // With the reason "disk full" the text becomes "the database rolled the transaction back
      // after an error (disk full); the run stops".
      if (!broken_reason_.empty()) error_ += " (" + broken_reason_ + ")";
      error_ += "; the run stops";
    }
    return broken_;
  }
  // Asks SQLite itself, so it also sees a transaction opened by a BEGIN passed to Execute, which
  // ours_ does not record.
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

  int LastErrorCode() const override { return error_code_; }
  const std::string& LastError() const override { return error_; }

  std::string_view DriverName() const override { return "SQLite"; }
  std::string_view ConcatOperator() const override { return "||"; }
  std::string Placeholder(int index) const override {
    return "?" + std::to_string(index);
  }
  std::string ColumnType(const FieldInfo& field) const override {
    switch (field.type) {
      case FieldType::kCText:
      case FieldType::kText:
        // RTRIM ignores trailing spaces in comparisons, so 'AB' and 'AB  ' are equal in such a
        // column.
        return "TEXT COLLATE RTRIM NOT NULL DEFAULT ''";
      case FieldType::kReal:
        return "REAL NOT NULL DEFAULT 0";
      case FieldType::kLong:
      case FieldType::kShort:
      case FieldType::kByte:
        return "INTEGER NOT NULL DEFAULT 0";
      case FieldType::kDate:
      case FieldType::kTime:
        // Dates and times alone may be null; the other field types default to an empty text or 0.
        return "TEXT DEFAULT NULL";
      case FieldType::kDecimal:
        // SQLite takes only the numeric affinity from this type; it neither limits the digits to
        // 14 nor rounds to 2 places.
        return "NUMERIC(14,2) NOT NULL DEFAULT 0";
    }
    return "TEXT";
  }
  std::string IdColumnDefinition(std::string_view name) const override {
    // This exact type makes the column an alias of the rowid, so SQLite assigns a value when an
    // insert gives none.
    return std::string(name) + " INTEGER PRIMARY KEY";
  }
  std::optional<bool> TableExists(std::string_view table) override {
    auto st = Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE",
                      StatementKind::kBounded);
    if (!st) return std::nullopt;
    st->BindText(1, table);
    const StepResult r = st->Step();
    // nullopt says that the question could not be answered, which callers must keep apart from
    // false, the table being absent.
    if (r == StepResult::kError) return std::nullopt;
    return r == StepResult::kRow;
  }
  std::optional<std::string> IndexDefinition(std::string_view index) override {
    auto st = Prepare("SELECT sql FROM sqlite_master WHERE type='index' AND name=?1 COLLATE NOCASE",
                      StatementKind::kBounded);
    if (!st) return std::nullopt;
    st->BindText(1, index);
    const StepResult r = st->Step();
    if (r == StepResult::kError) return std::nullopt;
    // An empty string means no such index, or one that SQLite created for a constraint and stores
    // without SQL. The text is copied because the statement dies on return.
    return r == StepResult::kRow ? std::string(st->ColumnText(0)) : std::string();
  }
  // Names come back in upper case. An unknown table yields no rows and hence an empty list, as
  // does a failed Prepare.
  std::vector<std::string> TableColumns(std::string_view table) override {
    std::vector<std::string> out;
    auto st = Prepare("SELECT name FROM pragma_table_info(?1)", StatementKind::kBounded);
    if (!st) return out;
    st->BindText(1, table);
    while (st->Step() == StepResult::kRow) {
      std::string n(st->ColumnText(0));
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.push_back(std::move(n));
    }
    return out;
  }

  // A prepared statement of the template cache, its values bound; nullptr
  // when the template does not prepare (the caller then prepares the text
  // as it is).
  std::unique_ptr<Statement> FromTemplate(const SqlTemplate& p) {
    // A template is either cached and free, not yet cached, or cached but lent out. The first is
    // reused, the second is prepared and stored, and the last yields nullptr, because two users of
    // one sqlite3_stmt would disturb each other's rows and bindings.
    auto it = templates_.find(p.text);
    sqlite3_stmt* stmt = nullptr;
    if (it != templates_.end() && it->second.free) {
      stmt = it->second.stmt;
      it->second.free = false;
    } else if (it == templates_.end()) {
      // Nothing is evicted: with 64 texts stored, a 65th is prepared outside the cache while the
      // 64 go on being reused.
      if (templates_.size() >= 64) return nullptr;
      // The parameter count must match the values, or the binding below would miss some. A failure
      // is not captured as an error, since Prepare then tries the original text and reports on
      // that.
      if (sqlite3_prepare_v3(db_, p.text.c_str(), static_cast<int>(p.text.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK ||
          stmt == nullptr ||
          sqlite3_bind_parameter_count(stmt) != static_cast<int>(p.values.size())) {
        sqlite3_finalize(stmt);
        return nullptr;
      }
      templates_.emplace(p.text, Template{stmt, false});
    } else {
      return nullptr;  // in use: the caller prepares a statement of its own
    }
    // The key is copied into the release function because `p` may be gone when the statement comes
    // back.
    const std::string key = p.text;
    auto st = std::make_unique<SqliteStatement>(this, stmt, [this, key](sqlite3_stmt* s) {
      auto t = templates_.find(key);
      if (t != templates_.end() && t->second.stmt == s) {
        t->second.free = true;
      } else {
        sqlite3_finalize(s);
      }
    });
    for (size_t i = 0; i < p.values.size(); ++i) {
      st->BindText(static_cast<int>(i) + 1, p.values[i]);
    }
    return st;
  }

  void Capture(int rc) {
    error_code_ = sqlite3_extended_errcode(db_);
    // If the handle holds no error of its own, the result code of the failed call stands in, so a
    // failure never leaves SQLITE_OK as the code.
    if (error_code_ == SQLITE_OK) error_code_ = rc;
    error_ = sqlite3_errmsg(db_);
    // The same test as in Broken, made here while the error that caused the rollback is still at
    // hand.
    if (!broken_ && ours_ && sqlite3_get_autocommit(db_) != 0) {
      broken_ = true;
      broken_reason_ = error_;
      error_ += " (the database rolled the transaction back; the run stops)";
    }
  }

 private:
  sqlite3* db_;
  std::string path_;
  struct Template {
    sqlite3_stmt* stmt;
    bool free;
  };
  std::unordered_map<std::string, Template> templates_;
  bool ours_ = false;    // a transaction begun by Begin is open
  bool broken_ = false;  // ... and the database has rolled it back
  std::string broken_reason_;  // the error after which it did
  int error_code_ = 0;
  std::string error_;
};

StepResult SqliteStatement::Step() {
  // Without this check a write stepped after SQLite's own rollback would run in autocommit mode
  // and be kept on its own.
  if (conn_->Broken()) return StepResult::kError;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return StepResult::kRow;
  if (rc == SQLITE_DONE) return StepResult::kDone;
  conn_->Capture(rc);
  return StepResult::kError;
}

}  // namespace

std::string SqliteLibraryVersion() { return sqlite3_libversion(); }

std::unique_ptr<Connection> OpenSqlite(const std::string& path,
                                       const SqliteOptions& options,
                                       std::string* error) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use it at the same
  // time. Without the create flag below, a missing file is an error.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (error != nullptr) {
      *error = "cannot open SQLite database " + path + ": " +
               (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    // SQLite usually supplies a handle even when opening fails, so it must be closed, after its
    // message has been read; closing a null handle does nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // This bounds how long Begin waits for another writer before it fails as busy.
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  // What a batch job in one transaction wants: a page cache of 16 MiB,
  // enough for the pages a run works on at a time.
  sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr,
               nullptr, nullptr);
  // Reading the schema tells a database from any other file.
  char* msg = nullptr;
  // Opening does not yet read the file, so one that is not a database first fails here.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                   &msg) != SQLITE_OK) {
    if (error != nullptr) {
      *error = "cannot open SQLite database " + path + ": " +
               (msg != nullptr ? msg : sqlite3_errmsg(db));
    }
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteConnection>(db, path);
}

}  // namespace quirv
