// The parts of the PostgreSQL driver, for the files of this folder only; the
// rest of the runtime includes postgres_driver.h. One file each: the
// connection target and its password (target.cc), the server's errors
// (errors.cc), values as they go to the server (parameters.cc) and as they
// come back in binary form (binary.cc), the
// pipeline and its savepoint guard (pipeline.cc), statements and their
// results (statement.cc), batched writes (bulk.cc), the dialect
// (dialect.cc), the connection (connection.cc) and opening one (open.cc).
#ifndef QUIRV_PLATFORM_DRIVERS_POSTGRES_INTERNAL_H_
#define QUIRV_PLATFORM_DRIVERS_POSTGRES_INTERNAL_H_

#include <libpq-fe.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/status.h"

namespace quirv::pg {

// A row of a table of phase transitions: in phase `from`, `event` leads to
// phase `to`. The statement and the pipeline each list theirs and move
// through NextPhase alone.
template <typename Phase, typename Event>
struct Transition {
  Phase from;
  Event event;
  Phase to;
};

// *phase moved by `event` as `table` says; false, *phase unchanged, when
// the table has no row for the phase and the event.
template <typename Phase, typename Event, size_t N>
bool NextPhase(const Transition<Phase, Event> (&table)[N], Phase* phase, Event event) {
  for (const auto& t : table) {
    if (t.from == *phase && t.event == event) {
      *phase = t.to;
      return true;
    }
  }
  return false;
}

class PgConnection;

// ---- The connection target (target.cc)

// What a connection target names, as it may be shown: "PostgreSQL database
// DB on HOST:PORT", and the password that texts of errors must never show.
struct Target {
  std::string description;
  std::string password;
};

// Reads the connection URI or keyword string `uri` into *target. Fails
// (SQLSTATE 08000) when libpq cannot parse it; the text of the failure
// never quotes `uri`.
Status ParseTarget(const std::string& uri, Target* target);

// `msg` with every occurrence of `password` replaced by ***.
std::string WithoutPassword(std::string msg, const std::string& password);

// ---- The server's errors (errors.cc)

// The error of `r` as the server gave it: its message, its detail and its
// SQLSTATE; libpq's own text when the error arose on the client side.
std::string ServerMessage(const PGresult* r, const PGconn* conn);

// True when `r` is the result of a statement that succeeded.
bool Good(PGresult* r);

// The failures of one connection, kept as the Status the connection
// reports, without the password should the server ever repeat it.
class PgErrors {
 public:
  PgErrors(PGconn* conn, std::string description, std::string password)
      : conn_(conn), description_(std::move(description)), password_(std::move(password)) {}

  // The server's error in `r` (nullptr: the connection's own): its
  // message, its detail and its SQLSTATE, or libpq's own text for an error
  // of the client side. Returns it as kept.
  const Status& Capture(PGresult* r);
  // A failure of the runtime's own making, under SQLSTATE `state`, as
  // kept.
  const Status& Set(std::string state, std::string message);
  const Status& Set(Status status) {
    status_ = std::move(status);
    return status_;
  }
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

// ---- Values as they go to the server and come back (parameters.cc)

// A real as the server reads it back exactly: the shortest round-trip form.
std::string RealText(double value);

// The number that the server's text of a column stands for, as strtoll and
// strtod read it. REQUIRES: a NUL follows the text, as in every value of a
// result.
int64_t IntegerOf(std::string_view text);
double RealOf(std::string_view text);

// ---- Values as they come back in binary form (binary.cc)

// The types' OIDs in the server's catalog pg_type.
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kDateOid = 1082;
constexpr Oid kNumericOid = 1700;

// True for a type whose values in binary form this driver reads as exactly
// what their text gives (a result with a column of any other type comes in
// text form): the integers, float8, numeric, the texts and date.
bool DecodedInBinary(Oid type);
// The integer of an int2, int4 or int8 `value` of `length` bytes.
// REQUIRES: length is that of the type.
int64_t BinaryInteger(Oid type, const char* value, int length);
// The double of a float8 `value`. REQUIRES: length is 8.
double BinaryFloat8(const char* value, int length);
// The double of a float8 or numeric `value`, exactly as RealOf reads its
// text (the numeric's text made in *scratch).
double BinaryReal(Oid type, const char* value, int length, std::string* scratch);
// Appends to *out the text that the server gives in text form (in this
// driver's session: DateStyle ISO, extra_float_digits 1) for `value` of
// `type` in binary form. REQUIRES: DecodedInBinary(type).
void AppendBinaryText(Oid type, const char* value, int length, std::string* out);

// One statement as it goes to the server: a prepared statement's name or a
// text, and the parameters' values (nullptr: NULL); with `lengths` and
// `formats` (nullptr: every one text) the parameters in binary form
// (format 1) have their lengths. Its results come in `result_format` (0
// text, 1 binary).
struct Wire {
  const char* name = nullptr;
  const char* sql = nullptr;
  int n = 0;
  const char* const* values = nullptr;
  const int* lengths = nullptr;
  const int* formats = nullptr;
  int result_format = 0;

  // Names exactly one of a prepared statement and a text, and has a value
  // for each of its parameters.
  bool WellFormed() const {
    return (name == nullptr) != (sql == nullptr) && n >= 0 && (n == 0 || values != nullptr);
  }
};

// ---- The pipeline and its savepoint guard (pipeline.cc)

// libpq's pipeline mode on one connection.
//
// Writes whose outcome nobody waits for are sent at once in pipeline mode,
// and their results are read with those of the next statement that must
// wait for its own: one round trip for both. Should one of them fail, the
// server has failed the transaction; the failure is reported by that next
// statement and by every later one until the transaction ends.
//
// The state is one phase (phase()):
//   kIdle       out of pipeline mode, nothing unread, no failure kept;
//   kPipelined  in pipeline mode: what was sent may wait unread (the
//               queued writes, the queries ahead, a caller's own
//               statements);
//   kFailed     out of pipeline mode, nothing unread, and a queued write
//               or a query ahead has failed the transaction: its failure
//               stays until ForgetFailure.
// Its transitions, the only ones (Move checks each):
//   from        event     to          when
//   kIdle       kEnter    kPipelined  Send enters pipeline mode
//   kPipelined  kSynced   kIdle       Exchange has read everything sent
//   kIdle       kFail     kFailed     a queued write or a query ahead failed
//   kFailed     kFail     kFailed     (read after the one that failed)
//   kIdle       kForget   kIdle       ForgetFailure: the transaction ended
//   kPipelined  kForget   kPipelined
//   kFailed     kForget   kIdle
// Beside the phase: the queued writes whose results wait unread (each with
// the rows it sent), and the queries ahead. Every operation that reads
// results (Exchange, and Drain, Run and Guarded through it) leaves
// kPipelined for kIdle or kFailed. Each operation ends with the whole state
// checked (CheckInvariants, by assert). Every failure is returned, and kept
// by the connection's PgErrors too.
class Pipeline {
 public:
  enum class Phase { kIdle, kPipelined, kFailed };

  Pipeline(PGconn* conn, PgErrors* errors) : conn_(conn), errors_(errors) {}

  Phase phase() const { return phase_; }
  // The failure of a queued write that has failed the transaction; OK
  // when none has.
  Status QueuedFailure() {
    if (phase_ != Phase::kFailed) return Status::Ok();
    return errors_->Set(failed_);
  }
  bool Failed() const { return phase_ == Phase::kFailed; }
  // The transaction ended: a failure of before no longer counts.
  void ForgetFailure() {
    failed_ = Status::Ok();
    Move(Event::kForget);
    assert(CheckInvariants());
  }

  // Sends `w` into the pipeline, entering it when needed; its result waits
  // to be read by Exchange. Fails when it cannot be sent. REQUIRES:
  // w.WellFormed(), and no queued write has failed (Failed() is false).
  Status Send(const Wire& w);
  // Sends the preparing of `sql` as the statement `name`, as Send does.
  // REQUIRES: the pipeline has been entered (a Send came first).
  Status SendPrepare(const char* name, const char* sql);
  // Queues a write (see BulkStatement::SendLater): sends it and defers its
  // result, and the report of its failure, to the next Exchange; the
  // kMaxQueued-th queued write drains the pipeline at once. `rows`, when
  // not negative, is the number of rows it sends: a write that the server
  // reports writing any other number of them fails, as a failed write
  // does (the transaction can then only be rolled back), the message
  // naming it by `what`. Fails when a queued write has failed or `w` could
  // not be sent. REQUIRES: w.WellFormed().
  Status Later(const Wire& w, int64_t rows = -1, std::string what = {});
  // A write's result `r` against the rows it sent (see Later): false,
  // with the failure kept, when the server wrote another number of them.
  bool WroteAll(PGresult* r, int64_t rows, const std::string& what);
  // Ends the pipeline: reads the queued writes' results, then the results
  // of the `own` statements sent after them (kept in *results, one each,
  // nullptr for a statement that gave none). Fails when a queued write
  // failed; the own statements were then not run. REQUIRES: own is 0, or
  // the own statements were sent (the pipeline has been entered) and
  // results is not nullptr.
  Status Exchange(int own, std::vector<PGresult*>* results);
  // Reads what waits in the pipeline. Fails when a queued write failed.
  Status Drain() {
    if (phase_ != Phase::kPipelined) return QueuedFailure();
    return Exchange(0, nullptr);
  }
  // Runs one statement and waits for it, in the same round trip as the
  // queued writes: its result into *result, the caller's to clear, or
  // nullptr on failure. REQUIRES: w.WellFormed().
  Status Run(const Wire& w, PGresult** result);

  // Runs `statement` under a savepoint, in one round trip with the queued
  // writes: the savepoint, the statement (prepared first as
  // `statement.name` from `prepare`, unless that is nullptr) and the
  // savepoint's release go out together. When the statement fails, or its
  // preparing does, the transaction goes back to the savepoint and goes
  // on; kFailed leaves the transaction as a failed queued write or a lost
  // connection left it. *guard tells which; the status is OK on kRan
  // only, and is otherwise the failure (for kStatementFailed, the
  // statement's). On kRan, *result is the statement's result, the
  // caller's to clear. REQUIRES: a transaction is open, no queued write
  // has failed (Failed() is false), statement.WellFormed(), a `prepare`
  // only with a statement.name, and result and guard are not nullptr.
  // Guards do not nest: the savepoint is released or rolled back to
  // before the call returns.
  enum class Guard { kRan, kFailed, kStatementFailed, kPrepareRefused };
  Status Guarded(const Wire& statement, const char* prepare, PGresult** result, Guard* guard);

  // Sends `w`, a query whose result `owner` takes later (Collect), after
  // what waits, and asks the server to send what it has once it has run
  // it; nothing waits for it. Fails when it cannot be sent. REQUIRES:
  // w.WellFormed(), a transaction is open, and `owner` has no query ahead.
  Status Ahead(const Wire& w, const void* owner);
  // The result of owner's query sent ahead into *result, the caller's to
  // clear, or nullptr on failure: reads the results sent before it, and
  // leaves the writes queued after it to be read later. Fails as Run
  // does: when a queued write before it failed, or the query did.
  // REQUIRES: `owner` has a query ahead.
  Status Collect(const void* owner, PGresult** result);
  // Forgets owner's query sent ahead, if any: its result is dropped when
  // it is read.
  void Forget(const void* owner);

  // The whole state holds together: the phase, the failure kept, the
  // queued writes and the queries ahead (see above). Only asserts call it.
  bool CheckInvariants() const;

 private:
  enum class Event { kEnter, kSynced, kFail, kForget };
  // Takes the transition from the phase on `event`. REQUIRES: the table
  // above has one.
  void Move(Event event);
  // Checks the whole state when the operation that made it ends.
  struct Checked {
    const Pipeline* pipeline;
    ~Checked() { assert(pipeline->CheckInvariants()); }
  };
  // A query sent ahead: its owner (nullptr once forgotten), how many of
  // the queued writes were sent before it, and its result once read.
  struct AheadQuery {
    const void* owner = nullptr;
    int before = 0;
    bool read = false;
    PGresult* result = nullptr;
  };
  // Reads the results of one statement sent: the first into *keep when
  // keep is not nullptr and *keep is, the others dropped. False when it
  // failed; the failure is captured (PgErrors) when `capture`.
  bool ReadOne(PGresult** keep, bool capture = true);
  // Reads the results of the queued write sent first of those unread, and
  // checks the rows it wrote (WroteAll). False when it failed.
  bool ReadQueued();
  // Reads the results of the queries ahead among the first `end` that
  // were sent after `q` queued writes; false when one of them failed (its
  // failure captured).
  bool ReadAheadsAt(int q, size_t end);
  // Drops the queries ahead that were forgotten and whose results are read.
  void DropForgottenAheads();
  // Keeps the failure captured as the transaction's, which every later
  // statement reports; `in_write`: it was a queued write's, and says so.
  // REQUIRES: the phase is not kPipelined.
  const Status& TransactionFailed(bool in_write);

  // Runs `sql` after what waits.
  Status Exec(const char* sql);
  // Undoes the guarded statement; the failure it undid is forgotten. Only
  // Guarded calls it, once the results of what it sent have been read.
  void BackToSavepoint() {
    if (Exec("ROLLBACK TO SAVEPOINT quirv_pass").ok() &&
        Exec("RELEASE SAVEPOINT quirv_pass").ok()) {
      errors_->ForgetFirstFailure();
    }
  }

  // Results that may wait unread: past this many queued writes the
  // pipeline is read, so that the server never blocks on writing results
  // while this side writes more.
  static constexpr int kMaxQueued = 64;

  PGconn* conn_;
  PgErrors* errors_;
  Phase phase_ = Phase::kIdle;
  Status failed_;                   // in kFailed, the failure that failed the transaction
  int queued_ = 0;                  // the queued writes whose results wait unread
  std::vector<AheadQuery> aheads_;  // in the order they were sent
  // The rows each queued write sent, and what it is, in the order sent.
  struct Expected {
    int64_t rows;
    std::string what;
  };
  std::deque<Expected> expected_;
};

// ---- Statements and their results (statement.cc)

// The rows that a write's result says it wrote (the count of its command
// tag); -1 for any other result.
int64_t WrittenRows(PGresult* result);

// A statement of the connection. Only a bounded statement is prepared on
// the server when it is made (as qsID); the others go out as text when they
// run. The first Step runs it: within a transaction, a pass-through
// statement under the pipeline's savepoint guard (RunGuarded), and the query
// of a scan statement under the cursor qcID, fetched in growing batches;
// anything else, and everything outside a transaction, whole. Reset
// closes the cursor, if one is open and the transaction still can.
//
// Results come in text form, or in binary form where each value reads as
// exactly what its text gives (ResultFormat, Took): every call of ResultRow
// gives the same either way.
//
// The state is one phase:
//   kIdle       not run since made or Reset: no result;
//   kAhead      a bounded query sent ahead (SendAhead), its result not
//               taken;
//   kRead       run: its rows are those of its one result (none when it
//               failed);
//   kCursor     run under its cursor, which may give more rows;
//   kCursorEnd  run under its cursor, which gave its last rows (it stays
//               open until Reset).
// Its transitions, the only ones (Move checks each):
//   from        event       to          when
//   kIdle       kSendAhead  kAhead      SendAhead sent it
//   kIdle       kRun        kRead       the first Step ran it whole, or
//                                       failed before its cursor opened
//   kAhead      kTake       kRead       the first Step took its result
//   kIdle       kDeclare    kCursor     the first Step opened its cursor
//   kCursor     kLastFetch  kCursorEnd  a fetch gave no row
//   any         kReset      kIdle       Reset
// Each operation ends with the whole state checked (CheckInvariants, by
// assert).
class PgStatement final : public Statement {
 public:
  PgStatement(PgConnection* conn, std::string sql, StatementKind kind, int id, bool prepared);
  ~PgStatement() override;

  void BindNull(int index) override { Slot(index).reset(); }
  void BindInt(int index, int64_t value) override { Slot(index) = std::to_string(value); }
  void BindReal(int index, double value) override { Slot(index) = RealText(value); }
  void BindText(int index, std::string_view value) override { Slot(index) = std::string(value); }

  Status Step(bool* row) override;
  void Reset() override;
  int64_t Changes() const override { return changes_; }
  // A bounded query inside a transaction goes ahead (Pipeline::Ahead).
  Status SendAhead(bool* sent) override;
  // Runs the operator's statement under the savepoint guard, its rows read
  // whole; *row as for Step. REQUIRES: a transaction is open.
  Status RunGuarded(bool* row);
  bool ReadOnly() const override { return read_only_; }

  // The phase and what goes with it hold together (see above). Only
  // asserts call it.
  bool CheckInvariants() const;

  int ColumnCount() const override { return result_ ? PQnfields(result_) : 0; }
  std::string_view ColumnName(int column) const override {
    const char* n = result_ ? PQfname(result_, column) : nullptr;
    return n != nullptr ? n : "";
  }
  bool IsNull(int column) const override {
    return result_ == nullptr || row_ < 0 || PQgetisnull(result_, row_, column) != 0;
  }
  ColumnKind KindOf(int column) const override;
  int64_t ColumnInt(int column) const override {
    if (IsNull(column)) return 0;
    const Oid type = types_[static_cast<size_t>(column)];
    if (binary_result_ && KindOfType(type) == ColumnKind::kInteger) {
      return BinaryInteger(type, Value(column), Length(column));
    }
    return IntegerOf(Cell(column));
  }
  double ColumnReal(int column) const override {
    if (IsNull(column)) return 0;
    const Oid type = types_[static_cast<size_t>(column)];
    if (binary_result_ && (type == kFloat8Oid || type == kNumericOid)) {
      return BinaryReal(type, Value(column), Length(column), &number_);
    }
    return RealOf(Cell(column));
  }
  std::string_view ColumnText(int column) const override {
    if (IsNull(column)) return {};
    return Cell(column);
  }
  void Columns(int first, int count, ColumnData* out) const override;

 private:
  // The kind of value of a column of type `type`.
  static ColumnKind KindOfType(Oid type) {
    switch (type) {
      case kInt8Oid:
      case kInt2Oid:
      case kInt4Oid:
        return ColumnKind::kInteger;
      case kFloat4Oid:
      case kFloat8Oid:
      case kNumericOid:
        return ColumnKind::kReal;
      default:
        return ColumnKind::kText;
    }
  }
  // Columns of a result in binary form.
  void BinaryColumns(int first, int count, ColumnData* out) const;
  const char* Value(int column) const { return PQgetvalue(result_, row_, column); }
  int Length(int column) const { return PQgetlength(result_, row_, column); }
  // The text of a column of the current row, a NUL after it, as the server
  // gives it in text form: from a result in binary form, the texts' bytes
  // as they are and the text of any other value made from it. REQUIRES: it
  // is not NULL.
  std::string_view Cell(int column) const {
    const Oid type = types_[static_cast<size_t>(column)];
    if (binary_result_ && type != kTextOid && type != kVarcharOid && type != kBpcharOid) {
      std::string& text = texts_[static_cast<size_t>(column)];
      text.clear();
      AppendBinaryText(type, Value(column), Length(column), &text);
      return text;
    }
    return std::string_view(Value(column), static_cast<size_t>(Length(column)));
  }
  // Takes the result just read into result_: its rows, its columns' types
  // and its form; a first result in text form whose columns are all of
  // types decoded in binary form makes the later ones of the statement
  // come in binary form where they can (Binary).
  void Took();
  // The form in which the statement's next results are asked for: binary
  // once Took found it can be, for a bounded prepared statement (its
  // columns' types are those of the statement prepared) and for the
  // fetches of a cursor after its first (those of the cursor's query).
  int ResultFormat() const { return binary_ ? 1 : 0; }
  std::optional<std::string>& Slot(int index) {
    assert(index >= 1);
    if (params_.size() < static_cast<size_t>(index)) params_.resize(static_cast<size_t>(index));
    return params_[static_cast<size_t>(index - 1)];
  }
  const std::vector<const char*>& Values();
  // Runs the statement, or `sql` with the statement's parameters, its
  // result into *result.
  Status Execute(const std::string& sql, PGresult** result);
  // Fetches the next rows of the cursor. REQUIRES: the phase is kCursor.
  Status Fetch();
  void Clear() {
    if (result_ != nullptr) PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    rows_ = 0;
    types_.clear();
    binary_result_ = false;
  }

  enum class Phase { kIdle, kAhead, kRead, kCursor, kCursorEnd };
  enum class Event { kSendAhead, kRun, kTake, kDeclare, kLastFetch, kReset };
  // Takes the transition from the phase on `event`. REQUIRES: the table
  // above has one.
  void Move(Event event);
  // Checks the whole state when the operation that made it ends.
  struct Checked {
    const PgStatement* statement;
    ~Checked() { assert(statement->CheckInvariants()); }
  };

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
  // The types of result_'s columns, and whether it came in binary form.
  std::vector<Oid> types_;
  bool binary_result_ = false;
  // The results asked for from now on come in binary form (ResultFormat).
  bool binary_ = false;
  // Per column, the text made from a value in binary form (Cell), and the
  // text a numeric's double is read from (apart: a text given out stays).
  mutable std::vector<std::string> texts_;
  mutable std::string number_;
  Phase phase_ = Phase::kIdle;
  // The rows a write wrote when it last ran (Changes).
  int64_t changes_ = -1;
  // A scan under a cursor fetches kFirstFetch rows, then twice as many each
  // time up to kLastFetch: a short scan costs little, a long one few round
  // trips, and the rows held at a time stay bounded.
  static constexpr int kFirstFetch = 32;
  static constexpr int kLastFetch = 2048;
  int fetch_size_ = kFirstFetch;
};

// ---- Batched writes (bulk.cc)

// Rows written in one statement: each parameter is a column, sent as an
// array of the rows' values (unnest() makes them rows again on the server).
// A column of integers, float8 or texts goes as an array in binary form
// while each value of the batch goes into it as exactly the value that its
// text would give the server; a batch with any other value in that column
// (a NaN, an integer out of the element's range, a real for an integer, a
// text with a NUL), and every column of another type, goes as the array's
// text.
class PgBulkStatement final : public BulkStatement {
 public:
  // `single`, when not empty, names the statement that adds one row from
  // its values as they are, for a batch of one row. `elements` are the
  // arrays' element types, one per column (0: a type sent as text).
  // `what` names the write in a failure ("delete of MLQ").
  PgBulkStatement(PgConnection* conn, std::string name, std::string single,
                  std::vector<Oid> elements, std::string what)
      : conn_(conn),
        name_(std::move(name)),
        single_(std::move(single)),
        what_(std::move(what)),
        elements_(std::move(elements)),
        row_(elements_.size()),
        first_(elements_.size()),
        arrays_(elements_.size()),
        binary_(elements_.size()) {
    Start();
  }
  ~PgBulkStatement() override;

  void BindNull(int index) override { Slot(index).kind = Bound::kNull; }
  void BindInt(int index, int64_t value) override {
    Bound& b = Slot(index);
    b.kind = Bound::kInt;
    b.integer = value;
  }
  void BindReal(int index, double value) override {
    Bound& b = Slot(index);
    b.kind = Bound::kReal;
    b.real = value;
  }
  void BindText(int index, std::string_view value) override {
    Bound& b = Slot(index);
    b.kind = Bound::kText;
    b.text.assign(value);
  }

  void AppendRow() override;
  Status Send() override;
  Status SendLater() override;
  // Forgets the rows not sent.
  void Reset() override { Start(); }

 private:
  // A value bound, as it was bound.
  struct Bound {
    enum Kind { kNull, kInt, kReal, kText };
    Kind kind = kNull;
    int64_t integer = 0;
    double real = 0;
    std::string text;
  };
  Bound& Slot(int index) {
    assert(index >= 1 && static_cast<size_t>(index) <= row_.size());
    return row_[static_cast<size_t>(index - 1)];
  }
  void Start();
  // Appends the values of `row` to the arrays, and empties them.
  void Encode(std::vector<Bound>& row);
  // Appends `v` to column c's array in text form.
  void EncodeText(size_t c, const Bound& v);
  // Appends `v` to column c's array in binary form; false, with nothing
  // appended, when the value is not one it takes exactly.
  bool EncodeBinary(size_t c, const Bound& v);
  // Makes column c's array in binary form, with the rows so far, its text.
  void ToText(size_t c);
  // The statement with every appended row, as it goes to the server.
  Wire Finish();

  PgConnection* conn_;
  std::string name_;
  std::string single_;
  std::string what_;
  std::vector<Oid> elements_;
  std::vector<Bound> row_;
  // The first row appended, kept as it is while it is the only one (when
  // there is a one-row statement).
  std::vector<Bound> first_;
  bool first_kept_ = false;
  // Per column, its array: its text ("{...") or, while binary_[c], its
  // binary form (the header's room, then the elements).
  std::vector<std::string> arrays_;
  std::vector<char> binary_;
  std::vector<std::string> texts_;  // a one-row batch's values
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
  size_t rows_ = 0;
};

// ---- The dialect (dialect.cc)

// PostgreSQL's SQL.
class PgDialect final : public Dialect {
 public:
  std::string_view Name() const override { return "PostgreSQL"; }
  std::string_view ConcatOperator() const override { return "||"; }
  std::string Placeholder(int index) const override { return "$" + std::to_string(index); }
  std::string KeyExpr(const FieldInfo& field, std::string_view expr) const override;
  std::string ColumnType(const FieldInfo& field) const override;
  std::string IdColumnDefinition(std::string_view name) const override;
  bool IndexesEndWithRowIdentity() const override { return false; }
  bool GrantsByColumn() const override { return true; }
  // A batch of 500 rows is one statement of a few tens of kilobytes: the
  // round trips stop mattering long before the server's limits do.
  int StreamBatchRows() const override { return 500; }
  int DeleteBatchRows() const override { return 500; }
  // Unquoted names are folded to lower case by the server.
  std::string CatalogName(std::string_view name) const override;
  std::string TableExistsQuery() const override;
  std::string ViewExistsQuery() const override;
  std::string TableColumnsQuery() const override;
  std::string IndexDefinitionQuery() const override;
  std::string StoreTextUncompressed(std::string_view table, std::string_view column) const override;
  std::string RoomForRewrites(std::string_view table, int fill_percent) const override;
  std::string WriteGuardsQuery() const override;
  bool TakesEveryValue(const FieldInfo& field, std::string_view type) const override;

 protected:
  std::string CheckCondition(const FieldInfo& field, int format) const override;
};

// ---- The connection (connection.cc; PrepareBulk in bulk.cc)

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

  Status Prepare(std::string_view sql, StatementKind kind,
                 std::unique_ptr<Statement>* statement) override;
  Status PrepareBulk(BulkKind kind, std::string_view table, const std::vector<FieldInfo>& fields,
                     std::string_view id_column,
                     std::unique_ptr<BulkStatement>* statement) override;

  // Lets go of a prepared statement, when the transaction still can.
  void Deallocate(const std::string& name);

  Status Execute(std::string_view sql) override;
  Status Begin() override;
  Status Commit() override;
  Status Rollback() override;
  bool InTransaction() const override;
  bool TransactionFailed() const override;
  Status LockTable(std::string_view table) override;
  Status LockTableForReading(std::string_view table) override;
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
  const char* TemplateName(const std::string& text, bool* fresh);
  void TemplatePrepared(const std::string& text, bool ok);

 private:
  // The class of the run lock among the database's advisory locks: a
  // number of Quirv's own, which no other lock of the runtime uses.
  static constexpr int kRunLockClass = 74180915;
  // How often a run waiting for another one tries the lock again.
  static constexpr int kLockPollMs = 50;

  // LOCK TABLE `table` IN `mode` MODE; a lock_timeout names the table.
  // REQUIRES: a transaction is open.
  Status TakeLock(std::string_view table, std::string_view mode);
  // Prepares `sql` on the server as `name`, after what waits in the
  // pipeline.
  Status PrepareNamed(const std::string& name, const std::string& sql);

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

}  // namespace quirv::pg

#endif  // QUIRV_PLATFORM_DRIVERS_POSTGRES_INTERNAL_H_
