#include "platform/drivers/sqlite_driver.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/drivers/sql_template.h"
#include "platform/drivers/sqlite_uri.h"
#include "platform/errors.h"
#include "platform/status.h"
#include "platform/values/shown_text.h"

namespace quirv {
namespace {

class SqliteConnection;

// How a connection waits for a lock that another connection holds. A
// statement outside a write transaction, BEGIN IMMEDIATE and COMMIT wait
// up to the lock wait and then fail with SQLITE_BUSY. Inside the write
// transaction the only lock still to take is the file's exclusive one,
// which SQLite asks for early when it writes changed pages out of a full
// cache: that attempt gives up at once when a reader is there (SQLite
// keeps the pages in memory instead), so that a reader can delay a run by
// no more than the commit's own wait.
struct BusyWait {
  int wait_ms = 0;
  bool writing = false;     // a transaction begun by Begin holds the write lock
  bool committing = false;  // ... and its COMMIT is under way
  int last_count = -1;
  std::chrono::steady_clock::time_point since;

  // SQLite's busy handler: nonzero to try the lock again.
  static int OnBusy(void* arg, int count) {
    auto* w = static_cast<BusyWait*>(arg);
    if (w->writing && !w->committing) return 0;
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the tries of one lock from 0; the commit's wait runs
    // from when the commit began.
    if (!w->committing && (count == 0 || count <= w->last_count)) w->since = now;
    w->last_count = count;
    const auto left = std::chrono::milliseconds(w->wait_ms) - (now - w->since);
    if (left <= std::chrono::milliseconds(0)) return 0;
    const auto step = std::chrono::milliseconds(std::min(1 << std::min(count, 5), 25));
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, left));
    return 1;
  }
};

// SQLite's SQL.
class SqliteDialect final : public Dialect {
 public:
  std::string_view Name() const override { return "SQLite"; }
  std::string_view ConcatOperator() const override { return "||"; }
  std::string Placeholder(int index) const override { return "?" + std::to_string(index); }
  // Streamed adds go out as INSERTs of this many rows: the statement's
  // start, its cursors on the table and every index, and its reset are
  // paid once for them (bench/README.md, "Statement forms of the bulk
  // writes"). Deletes and rewrites go one by one (DeleteRun sends runs of
  // deletes by key range).
  int StreamBatchRows() const override { return 32; }
  std::string KeyExpr(const FieldInfo&, std::string_view expr) const override {
    // Text columns carry the RTRIM collation, which orders them by the
    // runtime's rule.
    return std::string(expr);
  }
  std::string ColumnType(const FieldInfo& field) const override {
    switch (field.type) {
      case FieldType::kCText:
      case FieldType::kText:
        return "TEXT COLLATE RTRIM NOT NULL DEFAULT ''";
      case FieldType::kReal:
        return "REAL NOT NULL DEFAULT 0";
      case FieldType::kLong:
      case FieldType::kShort:
      case FieldType::kByte:
        return "INTEGER NOT NULL DEFAULT 0";
      case FieldType::kDate:
      case FieldType::kTime:
        return "TEXT DEFAULT NULL";
      case FieldType::kDecimal:
        return "NUMERIC(14,2) NOT NULL DEFAULT 0";
    }
    return "TEXT";
  }
  std::string IdColumnDefinition(std::string_view name) const override {
    return std::string(name) + " INTEGER PRIMARY KEY";
  }
  bool IndexesEndWithRowIdentity() const override { return true; }  // the rowid
  std::string TableExistsQuery() const override {
    return "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE";
  }
  std::string ViewExistsQuery() const override {
    return "SELECT 1 FROM sqlite_master WHERE type='view' AND name=?1 COLLATE NOCASE";
  }
  std::string TableColumnsQuery() const override {
    return "SELECT upper(name) FROM pragma_table_info(?1)";
  }
  std::string IndexDefinitionQuery() const override {
    return "SELECT sql FROM sqlite_master WHERE type='index' AND name=?1 COLLATE NOCASE";
  }
  std::string WriteGuardsQuery() const override {
    // A CHECK is found in the table's own text, so that a column named
    // like one is taken for one too; the text is its detail, for the
    // schema's own checks to be told apart. A foreign key counts whether
    // or not the connection enforces it. A trigger on another table or a
    // view comes with its text, which says whether it may write this one.
    return "SELECT 'trigger', '', name FROM sqlite_master "
           "WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE "
           "UNION ALL SELECT 'trigger elsewhere', '', sql FROM sqlite_master "
           "WHERE type = 'trigger' AND tbl_name <> ?1 COLLATE NOCASE "
           "UNION ALL SELECT 'check', '', sql FROM sqlite_master "
           "WHERE type = 'table' AND name = ?1 COLLATE NOCASE AND instr(upper(sql), 'CHECK') > 0 "
           "UNION ALL SELECT 'unique', '', name FROM pragma_index_list(?1) "
           "WHERE \"unique\" AND origin <> 'pk' "
           "UNION ALL SELECT 'unique', upper(name), '' FROM pragma_table_info(?1) "
           "WHERE pk > 0 AND upper(name) <> 'ID' "
           "UNION ALL SELECT 'foreign key', '', \"table\" FROM pragma_foreign_key_list(?1) "
           "UNION ALL SELECT 'referenced by', '', m.name "
           "FROM sqlite_master AS m, pragma_foreign_key_list(m.name) AS f "
           "WHERE m.type = 'table' AND f.\"table\" = ?1 COLLATE NOCASE "
           "UNION ALL SELECT 'not null', upper(name), "
           "CASE WHEN dflt_value IS NULL OR upper(dflt_value) = 'NULL' THEN '' ELSE 'default' END "
           "FROM pragma_table_info(?1) WHERE \"notnull\" AND pk = 0 "
           "UNION ALL SELECT 'generated', upper(name), '' FROM pragma_table_xinfo(?1) "
           "WHERE hidden <> 0 "
           "UNION ALL SELECT CASE WHEN type <> 'table' THEN type ELSE 'strict' END, '', name "
           "FROM pragma_table_list(?1) WHERE type <> 'table' OR strict";
  }
  // The column checks test a text's bytes as UTF-8 (a NUL byte is a NUL
  // character there); a file that keeps its texts in UTF-16, which has NUL
  // bytes in nearly every text, would refuse every write.
  std::string SchemaRefusalQuery() const override {
    return "SELECT 'the SQLite file keeps its texts in ' || encoding || ', and the payroll "
           "schema''s column checks read texts as UTF-8: make the payroll in a new file' "
           "FROM pragma_encoding WHERE encoding <> 'UTF-8'";
  }
  // Column types only name an affinity: a table that is not STRICT takes
  // every value in every column.
  bool TakesEveryValue(const FieldInfo&, std::string_view) const override { return true; }

 protected:
  // A type's affinity turns what it can into the type (a number into the
  // text of a text column, a text of digits into a number), so that the
  // check sees the value as stored: a text column holds a text without
  // NUL of at most the field's characters once its trailing spaces are
  // gone; numbers a number of the field's range, a real a finite one; a
  // date or time its storage text, or NULL, which the runtime writes for
  // a zero date or time.
  //
  // Format 1 was written by the first schema with checks; format 2 takes
  // and refuses the same values at fewer instructions a row, the tests
  // that need a text's characters (which SQLite copies to end them with a
  // NUL) or a parse of a date or time left for the values that need them.
  int CheckFormats() const override { return 2; }
  std::string CheckCondition(const FieldInfo& f, int format) const override {
    assert(format >= 1 && format <= CheckFormats());
    if (format == 1) return FirstFormatCondition(f);
    const std::string c(f.name);
    switch (f.type) {
      case FieldType::kCText:
      case FieldType::kText: {
        // A text holds no more characters than bytes, and one that fits
        // with its trailing spaces (nearly every one) is not trimmed.
        const std::string n = std::to_string(f.capacity());
        return "(typeof(" + c + ") = 'text' AND instr(CAST(" + c + " AS BLOB), x'00') = 0 AND " +
               "(length(CAST(" + c + " AS BLOB)) <= " + n + " OR length(" + c + ") <= " + n +
               " OR length(rtrim(" + c + ", ' ')) <= " + n + "))";
      }
      case FieldType::kDate:
        // What date(julianday(c)) gives back unchanged is a calendar day
        // as YYYY-MM-DD, digits and dashes without NUL: format 1's pattern
        // adds nothing to it. A text that is not of ten bytes or comes
        // before 1801 is refused by a comparison, without the parse.
        return "(" + c + " IS NULL OR (length(CAST(" + c + " AS BLOB)) = 10 AND " + c +
               " >= '1801-01-01' AND date(julianday(" + c + ")) IS " + c + "))";
      case FieldType::kTime:
        // A time as the runtime writes it, HH:MM:SS, is the text that
        // time() gives back unchanged (eight bytes, no NUL) below 24:00:00,
        // which time() gives back too. Any other value goes through the
        // patterns of format 1, which see a text only up to a NUL.
        return "(" + c + " IS NULL OR (length(CAST(" + c + " AS BLOB)) = 8 AND " + c +
               " < '24' AND time(" + c + ") IS " + c + ") OR " + FirstFormatCondition(f) + ")";
      case FieldType::kReal:
      case FieldType::kLong:
      case FieldType::kShort:
      case FieldType::kByte:
      case FieldType::kDecimal:
        return FirstFormatCondition(f);
    }
    return "";
  }

 private:
  static std::string FirstFormatCondition(const FieldInfo& f) {
    const std::string c(f.name);
    switch (f.type) {
      case FieldType::kCText:
      case FieldType::kText:
        // The width is counted without trailing spaces; a text that fits
        // with them (nearly every one) is not trimmed first.
        return "(typeof(" + c + ") = 'text' AND instr(CAST(" + c + " AS BLOB), x'00') = 0 AND " +
               "(length(" + c + ") <= " + std::to_string(f.capacity()) + " OR length(rtrim(" + c +
               ", ' ')) <= " + std::to_string(f.capacity()) + "))";
      case FieldType::kReal:
        return "(typeof(" + c + ") = 'real' AND abs(" + c + ") <= 1.7976931348623157e308)";
      case FieldType::kLong:
        return "(typeof(" + c + ") = 'integer' AND " + c + " BETWEEN -2147483648 AND 2147483647)";
      case FieldType::kShort:
        return "(typeof(" + c + ") = 'integer' AND " + c + " BETWEEN -32768 AND 32767)";
      case FieldType::kByte:
        return "(typeof(" + c + ") = 'integer' AND " + c + " BETWEEN 0 AND 255)";
      case FieldType::kDate:
        return "(" + c + " IS NULL OR (typeof(" + c + ") = 'text' AND " + c +
               " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND " + c +
               " >= '1801-01-01' AND date(julianday(" + c + ")) IS " + c + "))";
      case FieldType::kTime:
        return "(" + c + " IS NULL OR (typeof(" + c + ") = 'text' AND (" + c +
               " GLOB '[01][0-9]:*' OR " + c + " GLOB '2[0-3]:*') AND (" + c +
               " GLOB '??:[0-5][0-9]:[0-5][0-9]' OR " + c +
               " GLOB '??:[0-5][0-9]:[0-5][0-9].[0-9][0-9]')))";
      case FieldType::kDecimal:
        return "(typeof(" + c + ") IN ('integer', 'real') AND abs(" + c + ") <= 999999999999.99)";
    }
    return "";
  }
};

class SqliteStatement final : public Statement {
 public:
  // A statement of the cache goes back to it instead of being finalized.
  using Release = std::function<void(sqlite3_stmt*)>;
  SqliteStatement(SqliteConnection* conn, sqlite3_stmt* stmt, Release release = nullptr)
      : conn_(conn), stmt_(stmt), release_(std::move(release)) {}
  ~SqliteStatement() override {
    if (release_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      release_(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }

  void BindNull(int index) override { sqlite3_bind_null(stmt_, index); }
  void BindInt(int index, int64_t value) override { sqlite3_bind_int64(stmt_, index, value); }
  void BindReal(int index, double value) override { sqlite3_bind_double(stmt_, index, value); }
  void BindText(int index, std::string_view value) override {
    sqlite3_bind_text(stmt_, index, Data(value), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void BindTextInPlace(int index, std::string_view value) override {
    sqlite3_bind_text(stmt_, index, Data(value), static_cast<int>(value.size()), SQLITE_STATIC);
  }
  void BindBlob(int index, std::string_view value) override {
    sqlite3_bind_blob(stmt_, index, Data(value), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }

  Status Step(bool* row) override;
  void Reset() override {
    sqlite3_reset(stmt_);
    changes_ = -1;
  }
  bool ReadOnly() const override { return sqlite3_stmt_readonly(stmt_) != 0; }
  int64_t Changes() const override { return changes_; }

  int ColumnCount() const override { return sqlite3_column_count(stmt_); }
  std::string_view ColumnName(int column) const override {
    const char* n = sqlite3_column_name(stmt_, column);
    return n != nullptr ? n : "";
  }
  bool IsNull(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  ColumnKind KindOf(int column) const override {
    switch (sqlite3_column_type(stmt_, column)) {
      case SQLITE_NULL:
        return ColumnKind::kNull;
      case SQLITE_INTEGER:
        return ColumnKind::kInteger;
      case SQLITE_FLOAT:
        return ColumnKind::kReal;
      case SQLITE_BLOB:
        return ColumnKind::kBlob;
      default:
        return ColumnKind::kText;
    }
  }
  int64_t ColumnInt(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double ColumnReal(int column) const override { return sqlite3_column_double(stmt_, column); }
  std::string_view ColumnText(int column) const override {
    const auto* p = sqlite3_column_text(stmt_, column);
    if (p == nullptr) return {};
    return std::string_view(reinterpret_cast<const char*>(p),
                            static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  void Columns(int first, int count, ColumnData* out) const override;

 private:
  // An empty text may have no bytes at all; SQLite would bind it as NULL.
  static const char* Data(std::string_view text) {
    return text.data() != nullptr ? text.data() : "";
  }
  // A text's or a blob's bytes as the file keeps them: what ColumnText
  // gives in a file whose texts are UTF-8, without the copy that SQLite
  // makes to end them with a NUL.
  static std::string_view Bytes(sqlite3_value* value) {
    const void* p = sqlite3_value_blob(value);
    if (p == nullptr) return {};
    return std::string_view(static_cast<const char*>(p),
                            static_cast<size_t>(sqlite3_value_bytes(value)));
  }

  SqliteConnection* conn_;
  sqlite3_stmt* stmt_;
  Release release_;
  // The rows the statement wrote when it last ran to its end (Changes).
  int64_t changes_ = -1;
};

// Adds of many rows, as INSERTs of up to StreamBatchRows rows each (one
// statement prepared per number of rows). Sent as each add would have been
// at once: when a statement of many rows fails, it has written nothing,
// and its rows go one by one, so that the rows before the failing one are
// written, the failing one gives its own error, and the rows after it are
// written too, as long as the transaction holds; the first failure is the
// one reported. SQLite reports at once, so SendLater sends as Send does.
class SqliteBulkAdd final : public BulkStatement {
 public:
  SqliteBulkAdd(Connection* conn, std::string head, size_t fields, size_t batch)
      : conn_(conn), head_(std::move(head)), fields_(fields), batch_(batch), by_rows_(batch + 1) {
    assert(fields_ > 0 && batch_ > 0);
    cells_.resize(fields_);
  }

  void BindNull(int index) override { At(index) = Cell{}; }
  void BindInt(int index, int64_t value) override {
    Cell& c = At(index);
    c.kind = ColumnKind::kInteger;
    c.i = value;
  }
  void BindReal(int index, double value) override {
    Cell& c = At(index);
    c.kind = ColumnKind::kReal;
    c.d = value;
  }
  void BindText(int index, std::string_view value) override {
    copies_.emplace_back(value);
    BindTextInPlace(index, copies_.back());
  }
  // The caller keeps the bytes until the rows are sent.
  void BindTextInPlace(int index, std::string_view value) override {
    Cell& c = At(index);
    c.kind = ColumnKind::kText;
    c.text = value;
  }
  void BindBlob(int index, std::string_view value) override {
    BindText(index, value);
    At(index).kind = ColumnKind::kBlob;
  }

  void AppendRow() override {
    ++rows_;
    cells_.resize((rows_ + 1) * fields_);
  }
  Status Send() override {
    Status failure;
    for (size_t at = 0; at < rows_; at += batch_) {
      // A failure that ended the transaction leaves nothing to write in it.
      if (!failure.ok() && !conn_->InTransaction()) break;
      const size_t rows = std::min(batch_, rows_ - at);
      Status s = Run(at, rows);
      if (!s.ok() && rows > 1 && conn_->InTransaction()) {
        s = Status::Ok();
        for (size_t r = at; r < at + rows; ++r) {
          if (!s.ok() && !conn_->InTransaction()) break;
          if (Status one = Run(r, 1); !one.ok() && s.ok()) s = std::move(one);
        }
      }
      if (!s.ok() && failure.ok()) failure = std::move(s);
    }
    Reset();
    return failure;
  }
  Status SendLater() override { return Send(); }
  void Reset() override {
    rows_ = 0;
    cells_.assign(fields_, Cell{});
    copies_.clear();
  }

 private:
  struct Cell {
    ColumnKind kind = ColumnKind::kNull;
    int64_t i = 0;
    double d = 0;
    std::string_view text;
  };
  // REQUIRES: 1 <= index <= the number of fields.
  Cell& At(int index) {
    assert(index >= 1 && static_cast<size_t>(index) <= fields_);
    return cells_[rows_ * fields_ + static_cast<size_t>(index) - 1];
  }

  // Rows from `first`, `rows` of them, as one statement.
  Status Run(size_t first, size_t rows) {
    std::unique_ptr<Statement>& st = by_rows_[rows];
    if (!st) {
      std::string sql = head_;
      int n = 1;
      for (size_t r = 0; r < rows; ++r) {
        sql += r == 0 ? "(" : ", (";
        for (size_t f = 0; f < fields_; ++f) {
          if (f > 0) sql += ", ";
          sql += "?" + std::to_string(n++);
        }
        sql += ")";
      }
      if (Status s = conn_->Prepare(sql, StatementKind::kBounded, &st); !s) return s;
    }
    st->Reset();
    int n = 1;
    for (size_t k = first * fields_; k < (first + rows) * fields_; ++k) {
      const Cell& c = cells_[k];
      switch (c.kind) {
        case ColumnKind::kNull:
          st->BindNull(n);
          break;
        case ColumnKind::kInteger:
          st->BindInt(n, c.i);
          break;
        case ColumnKind::kReal:
          st->BindReal(n, c.d);
          break;
        case ColumnKind::kText:
          st->BindTextInPlace(n, c.text);
          break;
        case ColumnKind::kBlob:
          st->BindBlob(n, c.text);
          break;
      }
      ++n;
    }
    bool row = false;
    Status s = st->Step(&row);
    st->Reset();
    return s;
  }

  Connection* conn_;
  std::string head_;  // INSERT INTO table (fields) VALUES
  size_t fields_;
  size_t batch_;
  std::vector<std::unique_ptr<Statement>> by_rows_;
  // The rows appended, a cell a field each, then the row being bound.
  std::vector<Cell> cells_;
  size_t rows_ = 0;
  // Texts bound with BindText, kept until the rows are sent.
  std::deque<std::string> copies_;
};

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string path, std::unique_ptr<BusyWait> busy, bool texts_utf8)
      : db_(db),
        path_(std::move(path)),
        busy_ms_(busy->wait_ms),
        busy_(std::move(busy)),
        texts_utf8_(texts_utf8) {}
  ~SqliteConnection() override {
    for (auto& entry : templates_) {
      if (entry.second.free) sqlite3_finalize(entry.second.stmt);
    }
    if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  const Dialect& dialect() const override { return dialect_; }

  Status Prepare(std::string_view sql, StatementKind kind,
                 std::unique_ptr<Statement>* statement) override {
    statement->reset();
    if (Broken()) return status_;
    if (kind == StatementKind::kPassThrough) {
      // Parameters or quoted names of its own: the text is left as it is.
      if (auto p = TemplateOf(sql, '?', "?:@$\"`[")) {
        if (auto st = FromTemplate(*p)) {
          *statement = std::move(st);
          return Status::Ok();
        }
      }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return Capture(rc);
    }
    if (stmt == nullptr) {  // only a comment or spaces
      return Fail(SQLITE_MISUSE, "empty statement");
    }
    *statement = std::make_unique<SqliteStatement>(this, stmt);
    return Status::Ok();
  }

  Status PrepareBulk(BulkKind kind, std::string_view table, const std::vector<FieldInfo>& fields,
                     std::string_view /*id_column*/,
                     std::unique_ptr<BulkStatement>* statement) override {
    statement->reset();
    if (kind != BulkKind::kAdd || fields.empty()) return Status::Ok();
    if (Broken()) return status_;
    std::string head = "INSERT INTO " + std::string(table) + " (";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) head += ", ";
      head += fields[i].name;
    }
    head += ") VALUES ";
    *statement = std::make_unique<SqliteBulkAdd>(this, std::move(head), fields.size(),
                                                 static_cast<size_t>(dialect_.StreamBatchRows()));
    return Status::Ok();
  }

  Status Execute(std::string_view sql) override {
    if (Broken()) return status_;
    const std::string text(sql);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      Fail(sqlite3_extended_errcode(db_), msg != nullptr ? msg : sqlite3_errstr(rc));
      sqlite3_free(msg);
      Broken();
      return status_;
    }
    return Status::Ok();
  }

  Status Begin() override {
    broken_ = false;
    // SQLite opens a file that it may not write for reading only; every
    // write would then fail in the middle of the run.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      return Fail(SQLITE_READONLY, "the database is read-only (SQLite database " + path_ + ")");
    }
    Status s = Execute("BEGIN IMMEDIATE");
    if (s) {
      ours_ = true;
      busy_->writing = true;
    } else if ((sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_BUSY) {
      // The lock is the whole file's: every payroll table is behind it.
      Fail(sqlite3_extended_errcode(db_),
           "another connection holds the write lock of SQLite database " + path_ +
               ", and with it every payroll table (waited " + WaitText(busy_ms_) +
               "): " + s.message());
      return status_;
    }
    return s;
  }
  Status Commit() override {
    busy_->committing = true;
    busy_->since = std::chrono::steady_clock::now();
    Status s = Execute("COMMIT");
    busy_->committing = false;
    if (s) {
      ours_ = false;
      busy_->writing = false;
    } else if ((sqlite3_extended_errcode(db_) & 0xFF) == SQLITE_BUSY) {
      // The commit writes the file only once no connection reads it; one
      // that still read it when the wait ran out keeps the transaction
      // from being written. It stays open, for the caller to roll back.
      Fail(sqlite3_extended_errcode(db_),
           "another connection still reads SQLite database " + path_ +
               ", and the changes can be written only when no connection does (waited " +
               WaitText(busy_ms_) + "): " + s.message());
      return status_;
    }
    return s;
  }
  Status Rollback() override {
    ours_ = false;
    broken_ = false;
    busy_->writing = false;
    if (!InTransaction()) return Status::Ok();
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, &msg);
    if (rc != SQLITE_OK)
      Fail(sqlite3_extended_errcode(db_), msg != nullptr ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return rc == SQLITE_OK ? Status::Ok() : status_;
  }
  Status LockTable(std::string_view) override {
    // The transaction's write lock covers the whole database.
    if (InTransaction()) return Status::Ok();
    return Fail(SQLITE_MISUSE, "no transaction holds the write lock");
  }
  Status LockTableForReading(std::string_view table) override { return LockTable(table); }
  bool TransactionFailed() const override {
    return broken_ || (ours_ && sqlite3_get_autocommit(db_) != 0);
  }

  // True when the transaction that a run began is gone: the database rolled
  // it back on its own after an error (a full disk, an I/O error). Nothing
  // more may run then, or it would run outside the transaction.
  bool Broken() {
    NoticeLostTransaction();
    if (broken_) {
      // The error that made the database roll back stays in the text.
      std::string text = "the database rolled the transaction back after an error";
      if (!broken_reason_.empty()) text += " (" + broken_reason_ + ")";
      text += "; the run stops";
      Fail(SQLITE_ABORT, std::move(text));
    }
    return broken_;
  }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  // True when the file keeps its texts in UTF-8 for good.
  bool texts_utf8() const { return texts_utf8_; }

  const Status& LastStatus() const override { return status_; }

  // A prepared statement of the template cache, its values bound; nullptr
  // when the template does not prepare (the caller then prepares the text
  // as it is).
  std::unique_ptr<Statement> FromTemplate(const SqlTemplate& p) {
    auto it = templates_.find(p.text);
    sqlite3_stmt* stmt = nullptr;
    if (it != templates_.end() && it->second.free) {
      stmt = it->second.stmt;
      it->second.free = false;
    } else if (it == templates_.end()) {
      if (templates_.size() >= kMaxPreparedTemplates) return nullptr;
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

  // The database's error after `rc`, which the connection keeps.
  Status Capture(int rc) {
    int code = sqlite3_extended_errcode(db_);
    if (code == SQLITE_OK) code = rc;
    Fail(code, sqlite3_errmsg(db_));
    if (NoticeLostTransaction()) {
      Fail(code, status_.message() + " (the database rolled the transaction back; the run stops)");
    }
    return status_;
  }

 private:
  // Keeps the failure `text` under SQLite's result code `code`.
  const Status& Fail(int code, std::string text) {
    status_ = Status::Database(std::move(text), std::to_string(code));
    return status_;
  }
  // True the first time that the transaction begun by Begin is seen gone
  // (the database is back in autocommit mode): the error then kept is the
  // reason.
  bool NoticeLostTransaction() {
    if (broken_ || !ours_ || sqlite3_get_autocommit(db_) == 0) return false;
    broken_ = true;
    broken_reason_ = status_.message();
    return true;
  }

  SqliteDialect dialect_;
  sqlite3* db_;
  std::string path_;                // as messages name the database
  int busy_ms_;                     // how long a statement waits for another connection's lock
  std::unique_ptr<BusyWait> busy_;  // SQLite's busy handler's, for as long as db_ lives
  bool texts_utf8_;                 // see TextsStayUtf8
  struct Template {
    sqlite3_stmt* stmt;
    bool free;
  };
  std::unordered_map<std::string, Template> templates_;
  bool ours_ = false;          // a transaction begun by Begin is open
  bool broken_ = false;        // ... and the database has rolled it back
  std::string broken_reason_;  // the error after which it did
  Status status_;
};

// Each column's value is asked for once, and its kind and contents read
// from it. SQLite calls such a value unprotected: no mutex guards its use,
// which is safe as long as one thread at a time uses the connection, as a
// connection opened without mutexes requires anyway.
void SqliteStatement::Columns(int first, int count, ColumnData* out) const {
  const bool as_bytes = conn_->texts_utf8();
  for (int k = 0; k < count; ++k) {
    const int c = first + k;
    ColumnData& d = out[k];
    sqlite3_value* v = sqlite3_column_value(stmt_, c);
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL:
        d.kind = ColumnKind::kNull;
        break;
      case SQLITE_INTEGER:
        d.kind = ColumnKind::kInteger;
        d.integer = sqlite3_value_int64(v);
        break;
      case SQLITE_FLOAT:
        d.kind = ColumnKind::kReal;
        d.real = sqlite3_value_double(v);
        break;
      case SQLITE_BLOB:
        d.kind = ColumnKind::kBlob;
        d.bytes = as_bytes ? Bytes(v) : ColumnText(c);
        break;
      default:
        d.kind = ColumnKind::kText;
        d.bytes = as_bytes ? Bytes(v) : ColumnText(c);
        break;
    }
  }
}

// True when the file keeps its texts in UTF-8 for good, so that a text's
// bytes are what ColumnText gives: its encoding is UTF-8, and fixed once
// it holds a schema (before, a PRAGMA encoding could still change it).
bool TextsStayUtf8(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool utf8 = false;
  if (sqlite3_prepare_v2(db,
                         "SELECT count(*) > 0 AND (SELECT encoding FROM pragma_encoding) = "
                         "'UTF-8' FROM sqlite_master",
                         -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    utf8 = sqlite3_column_int(st, 0) != 0;
  }
  sqlite3_finalize(st);
  return utf8;
}

Status SqliteStatement::Step(bool* row) {
  *row = false;
  if (conn_->Broken()) return conn_->LastStatus();
  changes_ = -1;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    *row = true;
    return Status::Ok();
  }
  if (rc == SQLITE_DONE) {
    // What the statement itself wrote, not the rows its triggers wrote.
    if (!ReadOnly()) changes_ = sqlite3_changes64(sqlite3_db_handle(stmt_));
    return Status::Ok();
  }
  return conn_->Capture(rc);
}

}  // namespace

std::string SqliteLibraryVersion() { return sqlite3_libversion(); }

Status OpenSqlite(const std::string& path, const SqliteOptions& options,
                  std::unique_ptr<Connection>* connection) {
  connection->reset();
  // SQLite's memory statistics take its memory mutex on every allocation
  // and release; nothing here reads them. The setting is accepted only
  // before SQLite's first use in the process (later it is refused and
  // changes nothing), so it is made once, before the first open.
  static const bool no_memory_statistics = [] {
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  }();
  (void)no_memory_statistics;
  // A URI file name is read as one on every build, whatever SQLite's
  // default; its parameters are those that keep the file's locks and
  // journal working.
  if (const std::string refused = RefusedSqliteUriParameter(path); !refused.empty()) {
    return Status::Error(kDriverError, "cannot open SQLite database " +
                                           ShownValue(path, kShownPathChars) + ": " + refused);
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Status s =
        Status::Database("cannot open SQLite database " + ShownValue(path, kShownPathChars) + ": " +
                             (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)),
                         std::to_string(rc));
    sqlite3_close_v2(db);
    return s;
  }
  sqlite3_extended_result_codes(db, 1);
  auto busy = std::make_unique<BusyWait>();
  busy->wait_ms = options.busy_timeout_ms;
  sqlite3_busy_handler(db, &BusyWait::OnBusy, busy.get());
  // A page cache of 32 MiB. The pages a transaction changes stay in it
  // until nine tenths of it are taken: writing them out before the commit
  // takes the file's exclusive lock, which keeps every new reader out until
  // the commit, so a run that changes less takes that lock only at its
  // commit. (No larger spill threshold beside a smaller cache: the changed
  // pages then crowd every clean page out, and the walks read each page
  // from the operating system again.) The size is in KiB.
  sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
  // Reading the schema tells a database from any other file.
  char* msg = nullptr;
  if (const int schema =
          sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg);
      schema != SQLITE_OK) {
    std::string why = msg != nullptr ? msg : sqlite3_errmsg(db);
    if ((sqlite3_extended_errcode(db) & 0xFF) == SQLITE_BUSY) {
      // Another connection writes the file out (BEGIN EXCLUSIVE, or the
      // end of its commit): not even its schema can be read.
      why =
          "another connection holds the whole file locked, every payroll table with it "
          "(waited " +
          WaitText(options.busy_timeout_ms) + "): " + why;
    }
    Status s = Status::Database(
        "cannot open SQLite database " + ShownValue(path, kShownPathChars) + ": " + why,
        std::to_string(sqlite3_extended_errcode(db)));
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    return s;
  }
  *connection = std::make_unique<SqliteConnection>(db, path, std::move(busy), TextsStayUtf8(db));
  return Status::Ok();
}

}  // namespace quirv
