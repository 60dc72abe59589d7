#include "platform/drivers/postgres/internal.h"
#include "platform/drivers/sql_reader.h"
#include "platform/drivers/sql_template.h"
#include "platform/values/names.h"

namespace quirv::pg {
namespace {

// What a statement's text says of it, read as PostgreSQL reads it: the
// first word (after comments and opening parentheses), upper-cased, and
// whether it locks or writes (a locking clause FOR UPDATE, FOR NO KEY
// UPDATE, FOR SHARE or FOR KEY SHARE, or an INTO) as words of the
// statement, not of its literals, quoted names or comments. A text that
// is not plainly readable counts as one that writes.
struct Sniffed {
  std::string first_word;
  bool locks_or_writes = false;
};

// True when `t` is the word `upper` (written in capitals), in any case.
bool IsWord(std::string_view sql, const SqlToken& t, std::string_view upper) {
  if (t.kind != SqlTokenKind::kName || t.end - t.begin != upper.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i) {
    char c = sql[t.begin + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

Sniffed Sniff(std::string_view sql) {
  Sniffed s;
  SqlReader reader(sql, SqlSyntax::kPostgres);
  SqlToken t;
  bool first = true;
  bool after_for = false;  // the word before was FOR
  while (reader.Next(&t)) {
    if (t.kind == SqlTokenKind::kComment) continue;
    if (t.kind == SqlTokenKind::kUnreadable) {
      s.locks_or_writes = true;
      break;
    }
    if (first) {
      if (t.kind == SqlTokenKind::kOperator && t.Text(sql) == "(") continue;
      first = false;
      if (t.kind == SqlTokenKind::kName) s.first_word = UpperName(t.Text(sql));
    }
    if (after_for && (IsWord(sql, t, "UPDATE") || IsWord(sql, t, "SHARE") || IsWord(sql, t, "NO") ||
                      IsWord(sql, t, "KEY"))) {
      s.locks_or_writes = true;
    }
    if (IsWord(sql, t, "INTO")) s.locks_or_writes = true;
    after_for = IsWord(sql, t, "FOR");
  }
  return s;
}

// A statement that yields rows: it may run under a cursor.
bool IsQuery(const Sniffed& s) {
  return s.first_word == "SELECT" || s.first_word == "WITH" || s.first_word == "VALUES" ||
         s.first_word == "TABLE";
}

// A SELECT that neither locks nor writes.
bool IsPlainSelect(const Sniffed& s) { return s.first_word == "SELECT" && !s.locks_or_writes; }

}  // namespace

int64_t WrittenRows(PGresult* result) {
  if (result == nullptr || PQresultStatus(result) != PGRES_COMMAND_OK) return -1;
  // The command tag's count: "DELETE 3", "UPDATE 0", "INSERT 0 1"; empty
  // for a command that writes no rows.
  const std::string_view n = PQcmdTuples(result);
  if (n.empty()) return -1;
  int64_t v = 0;
  for (const char c : n) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

PgStatement::PgStatement(PgConnection* conn, std::string sql, StatementKind kind, int id,
                         bool prepared)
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

PgStatement::~PgStatement() {
  Reset();
  if (prepared_) conn_->Deallocate(name_);
}

ColumnKind PgStatement::KindOf(int column) const {
  if (IsNull(column)) return ColumnKind::kNull;
  return KindOfType(types_[static_cast<size_t>(column)]);
}

// As KindOf and the column's own call give it, without a virtual call per
// column, and with a call of libpq for each fact of a value only: its
// NULL, its bytes, and their length where the type does not fix it.
void PgStatement::Columns(int first, int count, ColumnData* out) const {
  if (binary_result_) {
    BinaryColumns(first, count, out);
    return;
  }
  for (int k = 0; k < count; ++k) {
    const int c = first + k;
    ColumnData& d = out[k];
    if (PQgetisnull(result_, row_, c) != 0) {
      d.kind = ColumnKind::kNull;
      continue;
    }
    switch (d.kind = KindOfType(types_[static_cast<size_t>(c)])) {
      case ColumnKind::kNull:
        break;
      case ColumnKind::kInteger:
        d.integer = IntegerOf(Cell(c));
        break;
      case ColumnKind::kReal:
        d.real = RealOf(Cell(c));
        break;
      case ColumnKind::kText:
      case ColumnKind::kBlob:
        d.bytes = Cell(c);
        break;
    }
  }
}

// In binary form no value of a type other than a text's is empty: an empty
// one is a NULL, and only an empty text needs libpq's word for it.
void PgStatement::BinaryColumns(int first, int count, ColumnData* out) const {
  for (int k = 0; k < count; ++k) {
    const int c = first + k;
    ColumnData& d = out[k];
    const Oid type = types_[static_cast<size_t>(c)];
    const int length = Length(c);
    const bool text = type == kTextOid || type == kVarcharOid || type == kBpcharOid;
    if (length == 0 && (!text || PQgetisnull(result_, row_, c) != 0)) {
      d.kind = ColumnKind::kNull;
      continue;
    }
    d.kind = KindOfType(type);
    switch (type) {
      case kInt8Oid:
      case kInt4Oid:
      case kInt2Oid:
        d.integer = BinaryInteger(type, Value(c), length);
        break;
      case kFloat8Oid:
        d.real = BinaryFloat8(Value(c), length);
        break;
      case kNumericOid:
        d.real = BinaryReal(type, Value(c), length, &number_);
        break;
      default:
        d.bytes = text ? std::string_view(Value(c), static_cast<size_t>(length)) : Cell(c);
        break;
    }
  }
}

void PgStatement::Took() {
  const bool tuples = PQresultStatus(result_) == PGRES_TUPLES_OK;
  rows_ = tuples ? PQntuples(result_) : 0;
  binary_result_ = tuples && PQbinaryTuples(result_) == 1;
  const int n = PQnfields(result_);
  types_.resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) types_[static_cast<size_t>(c)] = PQftype(result_, c);
  if (texts_.size() < types_.size()) texts_.resize(types_.size());
  const bool may = (kind_ == StatementKind::kBounded && prepared_) || phase_ == Phase::kCursor;
  if (tuples && !binary_result_ && !binary_ && may && n > 0) {
    binary_ = true;
    for (const Oid t : types_) binary_ = binary_ && DecodedInBinary(t);
  }
}

const std::vector<const char*>& PgStatement::Values() {
  values_.resize(params_.size());
  for (size_t i = 0; i < params_.size(); ++i) {
    values_[i] = params_[i] ? params_[i]->c_str() : nullptr;
  }
  return values_;
}

Status PgStatement::Execute(const std::string& sql, PGresult** result) {
  const std::vector<const char*>& values = Values();
  Wire w;
  w.n = static_cast<int>(values.size());
  w.values = values.data();
  if (prepared_ && sql.empty()) {
    w.name = name_.c_str();
    w.result_format = ResultFormat();
  } else {
    w.sql = sql.c_str();
  }
  return conn_->pipeline().Run(w, result);
}

void PgStatement::Move(Event event) {
  using P = Phase;
  using E = Event;
  // The table of the header, row by row.
  static constexpr Transition<P, E> kTransitions[] = {
      // clang-format off
      {P::kIdle,      E::kSendAhead, P::kAhead},
      {P::kIdle,      E::kRun,       P::kRead},
      {P::kAhead,     E::kTake,      P::kRead},
      {P::kIdle,      E::kDeclare,   P::kCursor},
      {P::kCursor,    E::kLastFetch, P::kCursorEnd},
      {P::kIdle,      E::kReset,     P::kIdle},
      {P::kAhead,     E::kReset,     P::kIdle},
      {P::kRead,      E::kReset,     P::kIdle},
      {P::kCursor,    E::kReset,     P::kIdle},
      {P::kCursorEnd, E::kReset,     P::kIdle},
      // clang-format on
  };
  [[maybe_unused]] const bool moved = NextPhase(kTransitions, &phase_, event);
  assert(moved && "no transition of the statement from its phase on this event");
}

bool PgStatement::CheckInvariants() const {
  // The current row is one of the rows held, or none.
  if (row_ < -1 || (row_ >= rows_ && row_ != -1) || rows_ < 0) return false;
  if (result_ == nullptr && rows_ != 0) return false;
  if (result_ != nullptr && PQresultStatus(result_) == PGRES_TUPLES_OK &&
      rows_ != PQntuples(result_)) {
    return false;
  }
  // The columns' types are the result's, and a result in binary form has
  // only types decoded in binary form, asked for by a statement that may.
  if (result_ == nullptr ? !types_.empty() || binary_result_
                         : types_.size() != static_cast<size_t>(PQnfields(result_))) {
    return false;
  }
  if (texts_.size() < types_.size() || (binary_result_ && !binary_)) return false;
  for (const Oid t : types_) {
    if (binary_result_ && !DecodedInBinary(t)) return false;
  }
  if (binary_ && !(kind_ == StatementKind::kBounded
                       ? prepared_
                       : phase_ == Phase::kCursor || phase_ == Phase::kCursorEnd)) {
    return false;
  }
  // Only a statement run whole tells the rows it wrote.
  if (changes_ != -1 && phase_ != Phase::kRead) return false;
  switch (phase_) {
    case Phase::kIdle:
      return result_ == nullptr && row_ == -1;
    case Phase::kAhead:
      return result_ == nullptr && kind_ == StatementKind::kBounded && is_query_ && prepared_;
    case Phase::kRead:
      return true;
    case Phase::kCursor:
      return kind_ != StatementKind::kBounded && is_query_;
    case Phase::kCursorEnd:
      return kind_ != StatementKind::kBounded && is_query_ && rows_ == 0;
  }
  return false;
}

Status PgStatement::Fetch() {
  assert(phase_ == Phase::kCursor);
  Clear();
  const std::string fetch =
      "FETCH " + std::to_string(fetch_size_) + " FROM qc" + std::to_string(id_);
  if (fetch_size_ < kLastFetch) fetch_size_ *= 2;
  Wire w;
  w.sql = fetch.c_str();
  w.result_format = ResultFormat();
  if (Status s = conn_->pipeline().Run(w, &result_); !s) return s;
  Took();
  if (rows_ == 0) Move(Event::kLastFetch);
  return Status::Ok();
}

Status PgStatement::Step(bool* row) {
  const Checked checked{this};
  *row = false;
  if (phase_ == Phase::kIdle || phase_ == Phase::kAhead) {
    changes_ = -1;
    Clear();
    const bool in_tx = conn_->InTransaction();
    if (kind_ == StatementKind::kPassThrough && in_tx) {
      Move(Event::kRun);
      return RunGuarded(row);
    }
    if (phase_ == Phase::kAhead) {
      Move(Event::kTake);
      if (Status s = conn_->pipeline().Collect(this, &result_); !s) return s;
      Took();
    } else if (kind_ != StatementKind::kBounded && is_query_ && in_tx) {
      const std::string declare =
          "DECLARE qc" + std::to_string(id_) + " NO SCROLL CURSOR FOR " + sql_;
      PGresult* r = nullptr;
      if (Status s = Execute(declare, &r); !s) {
        Move(Event::kRun);
        return s;
      }
      PQclear(r);
      Move(Event::kDeclare);
      fetch_size_ = kFirstFetch;
      if (Status s = Fetch(); !s) return s;
    } else {
      Move(Event::kRun);
      if (Status s = Execute(prepared_ ? std::string() : sql_, &result_); !s) return s;
      Took();
      changes_ = WrittenRows(result_);
    }
  }
  if (row_ + 1 < rows_) {
    ++row_;
    *row = true;
    return Status::Ok();
  }
  if (phase_ == Phase::kCursor) {
    if (Status s = Fetch(); !s) return s;
    if (rows_ > 0) {
      row_ = 0;
      *row = true;
    }
  }
  return Status::Ok();
}

// The operator's statement under a savepoint (Pipeline::Guarded), its
// rows read whole. A statement written with its values as literals runs as
// a template prepared once, with the values as parameters; should the
// template not prepare, the statement runs as it was written.
Status PgStatement::RunGuarded(bool* row) {
  assert(conn_->InTransaction());
  assert(phase_ == Phase::kRead && result_ == nullptr);
  *row = false;
  Pipeline& pipeline = conn_->pipeline();
  if (Status s = pipeline.QueuedFailure(); !s) return s;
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
    Pipeline::Guard g = Pipeline::Guard::kFailed;
    Status s = pipeline.Guarded(statement, fresh ? tpl->text.c_str() : nullptr, &result, &g);
    if (g == Pipeline::Guard::kPrepareRefused) {
      conn_->TemplatePrepared(tpl->text, false);
      continue;  // the text as it was written
    }
    if (fresh && g != Pipeline::Guard::kFailed) conn_->TemplatePrepared(tpl->text, true);
    if (!s) return s;
    result_ = result;
    Took();
    if (row_ + 1 < rows_) {
      ++row_;
      *row = true;
    }
    return Status::Ok();
  }
}

Status PgStatement::SendAhead(bool* sent) {
  const Checked checked{this};
  *sent = false;
  assert(phase_ == Phase::kIdle);
  if (kind_ != StatementKind::kBounded || !is_query_ || !prepared_ || !conn_->InTransaction() ||
      conn_->pipeline().Failed()) {
    return Status::Ok();
  }
  Clear();
  const std::vector<const char*>& values = Values();
  Wire w;
  w.n = static_cast<int>(values.size());
  w.values = values.data();
  w.name = name_.c_str();
  w.result_format = ResultFormat();
  if (Status s = conn_->pipeline().Ahead(w, this); !s) return s;
  Move(Event::kSendAhead);
  *sent = true;
  return Status::Ok();
}

void PgStatement::Reset() {
  const Checked checked{this};
  if (phase_ == Phase::kAhead) conn_->pipeline().Forget(this);
  Clear();
  if (phase_ == Phase::kCursor || phase_ == Phase::kCursorEnd) {
    if (conn_->pipeline().Drain().ok() && PQtransactionStatus(conn_->raw()) == PQTRANS_INTRANS) {
      PQclear(PQexec(conn_->raw(), ("CLOSE qc" + std::to_string(id_)).c_str()));
    }
  }
  Move(Event::kReset);
  changes_ = -1;
  // A cursor's first fetch comes in text form again: the query's text may
  // give other types when it runs again.
  if (kind_ != StatementKind::kBounded) binary_ = false;
}

}  // namespace quirv::pg
