#include "platform/file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/errors.h"
#include "platform/operator.h"
#include "platform/session.h"
#include "platform/stored_value.h"
#include "platform/text_comparisons.h"

namespace quirv {
namespace {

constexpr const char* kIdColumn = "ID";

// Records the values bound to it, in the form a held row keeps them: a
// streamed add waits so for its batch, and a sequence keeps its start so.
class Capture final : public RowlessStatement {
 public:
  explicit Capture(std::vector<HeldValue>* out) : out_(out) {}
  void BindNull(int) override { out_->push_back({HeldValue::kNull, 0, 0, {}}); }
  void BindInt(int, int64_t v) override { out_->push_back({HeldValue::kInt, v, 0, {}}); }
  void BindReal(int, double v) override { out_->push_back({HeldValue::kReal, 0, v, {}}); }
  void BindText(int, std::string_view v) override {
    out_->push_back({HeldValue::kText, 0, 0, std::string(v)});
  }
  StepResult Step() override { return StepResult::kDone; }
  void Reset() override {}

 private:
  std::vector<HeldValue>* out_;
};

// Binds a held value as parameter `index`.
void BindHeld(Statement& st, int index, const HeldValue& v) {
  switch (v.kind) {
    case HeldValue::kNull: st.BindNull(index); break;
    case HeldValue::kInt: st.BindInt(index, v.i); break;
    case HeldValue::kReal: st.BindReal(index, v.d); break;
    case HeldValue::kText:
    case HeldValue::kBlob: st.BindText(index, v.s); break;
  }
}

// A row held in memory read back through the statement interface, so that
// it fills the buffer exactly as one read from the database.
class StoredRow final : public Statement {
 public:
  explicit StoredRow(const std::vector<HeldValue>* cells) : cells_(cells) {}
  void BindNull(int) override {}
  void BindInt(int, int64_t) override {}
  void BindReal(int, double) override {}
  void BindText(int, std::string_view) override {}
  StepResult Step() override { return StepResult::kDone; }
  void Reset() override {}
  int ColumnCount() const override { return static_cast<int>(cells_->size()); }
  std::string_view ColumnName(int) const override { return {}; }
  bool IsNull(int c) const override { return At(c).kind == HeldValue::kNull; }
  ColumnKind KindOf(int c) const override {
    switch (At(c).kind) {
      case HeldValue::kNull: return ColumnKind::kNull;
      case HeldValue::kInt: return ColumnKind::kInteger;
      case HeldValue::kReal: return ColumnKind::kReal;
      case HeldValue::kBlob: return ColumnKind::kBlob;
      default: return ColumnKind::kText;
    }
  }
  int64_t ColumnInt(int c) const override {
    const HeldValue& x = At(c);
    return x.kind == HeldValue::kReal ? static_cast<int64_t>(x.d) : x.i;
  }
  double ColumnReal(int c) const override {
    const HeldValue& x = At(c);
    return x.kind == HeldValue::kInt ? static_cast<double>(x.i) : x.d;
  }
  std::string_view ColumnText(int c) const override { return At(c).s; }

 private:
  const HeldValue& At(int c) const { return (*cells_)[static_cast<size_t>(c)]; }
  const std::vector<HeldValue>* cells_;
};

// Copies the current row of `st` into `row`, reusing its storage.
void HoldRow(const Statement& st, std::vector<HeldValue>* row) {
  const int n = st.ColumnCount();
  row->resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    HeldValue& v = (*row)[static_cast<size_t>(c)];
    switch (st.KindOf(c)) {
      case ColumnKind::kNull: v.kind = HeldValue::kNull; break;
      case ColumnKind::kInteger: v.kind = HeldValue::kInt; v.i = st.ColumnInt(c); break;
      case ColumnKind::kReal: v.kind = HeldValue::kReal; v.d = st.ColumnReal(c); break;
      case ColumnKind::kText: v.kind = HeldValue::kText; v.s.assign(st.ColumnText(c)); break;
      case ColumnKind::kBlob: v.kind = HeldValue::kBlob; v.s.assign(st.ColumnText(c)); break;
    }
  }
}

}  // namespace

Key::Key(File* file, std::string name, std::vector<std::string_view> fields)
    : file_(file), name_(std::move(name)) {
  for (std::string_view f : fields) {
    const int i = file->desc().Find(f);
    if (i < 0) {
      // A dictionary mistake; refuse it loudly at start-up.
      std::fprintf(stderr, "key %s names unknown field %.*s\n", name_.c_str(),
                   static_cast<int>(f.size()), f.data());
      std::abort();
    }
    fields_.push_back(i);
  }
  index_ = file->AddKey(this);
}

File::File(const RecordDesc& desc, void* record, std::string table)
    : desc_(desc), record_(record), table_(std::move(table)) {}

File::~File() {
  if (session_ != nullptr) session_->Detach(this);
}

int File::AddKey(Key* key) {
  keys_.push_back(key);
  get_cache_.emplace_back();
  get_by_key_.emplace_back();
  scan_by_key_.emplace_back();
  return static_cast<int>(keys_.size()) - 1;
}

void File::ReleaseSession() {
  active_ = nullptr;
  sequence_ = Sequence::kNone;
  for (auto& s : get_by_key_) s.reset();
  for (auto& s : scan_by_key_) s.reset();
  scan_file_order_.reset();
  insert_.reset();
  update_.reset();
  delete_.reset();
  count_.reset();
  pass_through_.reset();
  bulk_insert_ = Bulked();
  bulk_update_ = Bulked();
  bulk_delete_ = Bulked();
  pending_update_ids_.clear();
  pending_updates_.clear();
  pending_update_at_.clear();
  pending_deletes_.clear();
  ForgetCache();
  cache_epoch_ = 0;
  pending_.clear();
  pending_rows_ = 0;
  session_ = nullptr;
  open_ = false;
  streamed_ = false;
  current_id_ = 0;
}

bool File::Ready() {
  if (!open_ || session_ == nullptr) {
    SetError(kFileNotOpen);
    return false;
  }
  return true;
}

void File::DriverFailed() {
  Connection& c = session_->connection();
  SetDriverError(c.LastErrorCode(), c.LastError());
}

std::string File::ColumnList() const {
  std::string s = kIdColumn;
  for (const FieldInfo& f : desc_.fields()) {
    s += ", ";
    s += f.name;
  }
  return s;
}

std::string File::KeyField(int field, std::string_view expr) const {
  return session_->connection().KeyExpr(desc_.fields()[static_cast<size_t>(field)], expr);
}

std::string File::KeyOrder(const Key& key) const {
  std::string s;
  for (int i : key.fields()) {
    s += KeyField(i, desc_.fields()[static_cast<size_t>(i)].name);
    s += ", ";
  }
  s += kIdColumn;
  return s;
}

Statement* File::Prepared(std::unique_ptr<Statement>& slot,
                          const std::string& sql, StatementKind kind) {
  if (!slot) {
    slot = session_->connection().Prepare(sql, kind);
    if (!slot) {
      DriverFailed();
      return nullptr;
    }
    session_->Attach(this);
  }
  return slot.get();
}

void File::Open(int mode) {
  Session* session = Session::Current();
  if (session == nullptr) {
    SetError(kFileNotOpen, "File Not Open: no database session");
    return;
  }
  if (open_ && session_ == session) {
    ClearError();
    return;
  }
  if (open_) {
    // Open on another session: that session must forget this file.
    if (session_ != nullptr) session_->Detach(this);
    ReleaseSession();
  }
  Connection& c = session->connection();
  const std::optional<bool> exists = c.TableExists(table_);
  if (!exists) {
    SetDriverError(c.LastErrorCode(), c.LastError());
    return;
  }
  if (!*exists) {
    SetError(kFileNotFound, std::string(ErrorText(kFileNotFound)) + " (" + table_ + ")");
    return;
  }
  const std::vector<std::string> columns = c.TableColumns(table_);
  for (const FieldInfo& f : desc_.fields()) {
    bool found = false;
    for (const std::string& col : columns) found = found || col == f.name;
    if (!found) {
      SetError(kFileNotFound, std::string(ErrorText(kFileNotFound)) + " (" +
                                  table_ + "." + std::string(f.name) + ")");
      return;
    }
  }
  const int share = mode & 0xF0;
  if (share == kDenyWrite || share == kDenyAll) {
    if (!session->LockForWriting() || !c.LockTable(table_)) {
      SetDriverError(c.LastErrorCode(), c.LastError());
      return;
    }
  }
  session_ = session;
  // The session tells the file when it closes, even before the file has
  // prepared a statement on it.
  session_->Attach(this);
  mode_ = mode;
  open_ = true;
  streamed_ = false;
  current_id_ = 0;
  sequence_ = Sequence::kNone;
  active_ = nullptr;
  ClearError();
}

void File::Close() {
  if (!open_) {
    ClearError();
    return;
  }
  Flush();
  if (session_ != nullptr) session_->Detach(this);
  ReleaseSession();
  ClearError();
}

void File::Stream() {
  if (!Ready()) return;
  streamed_ = true;
  ClearError();
}

void File::Flush() {
  if (!Ready()) return;
  if (!FlushStream()) return;
  streamed_ = false;
  ClearError();
}

// Sends the streamed adds that wait in the buffer as multi-row inserts.
bool File::FlushPending() {
  if (!open_ || session_ == nullptr) return true;
  return FlushStream();
}

void File::DiscardPending() {
  pending_.clear();
  pending_rows_ = 0;
  pending_deletes_.clear();
  pending_update_ids_.clear();
  pending_updates_.clear();
  pending_update_at_.clear();
}

BulkStatement* File::Bulk(Connection::BulkKind kind) {
  Bulked& b = kind == Connection::BulkKind::kAdd      ? bulk_insert_
              : kind == Connection::BulkKind::kUpdate ? bulk_update_
                                                      : bulk_delete_;
  if (!b.asked) {
    b.asked = true;
    b.statement = session_->connection().PrepareBulk(kind, table_, desc_.fields(), kIdColumn);
    if (b.statement) session_->Attach(this);
  }
  return b.statement.get();
}

// Sends the rows appended to `bulk` (nullptr: it did not prepare) and
// reports the driver's error when that fails.
bool File::SendBulk(BulkStatement* bulk) {
  if (bulk != nullptr && bulk->StepLater()) return true;
  DriverFailed();
  return false;
}

// Rewrites wait in the file like adds, when the driver has a statement for
// many at once; a record rewritten twice is sent once, with its last
// values. They reach the table after the deletes that wait (a rewritten
// record deleted afterwards is gone either way) and before the adds.
bool File::FlushUpdates() {
  if (pending_update_ids_.empty()) return true;
  BulkStatement* bulk = Bulk(Connection::BulkKind::kUpdate);
  const size_t fields = desc_.size();
  for (size_t row = 0; row < pending_update_ids_.size(); ++row) {
    bulk->BindInt(1, pending_update_ids_[row]);
    int n = 2;
    for (size_t k = row * fields; k < (row + 1) * fields; ++k) {
      BindHeld(*bulk, n++, pending_updates_[k]);
    }
    bulk->AppendRow();
  }
  pending_update_ids_.clear();
  pending_updates_.clear();
  pending_update_at_.clear();
  return SendBulk(bulk);
}

// Deletes and adds wait in the file as values, and go out in one statement
// that takes them all, which the driver may send without waiting.
bool File::FlushDeletes() {
  if (pending_deletes_.empty()) return true;
  BulkStatement* bulk = Bulk(Connection::BulkKind::kDelete);
  if (bulk != nullptr) {
    for (int64_t id : pending_deletes_) {
      bulk->BindInt(1, id);
      bulk->AppendRow();
    }
  }
  pending_deletes_.clear();
  return SendBulk(bulk);
}

bool File::FlushStream() {
  if (!FlushDeletes()) return false;
  if (!FlushUpdates()) return false;
  if (pending_rows_ == 0) return true;
  const size_t fields = desc_.size();
  BulkStatement* bulk = Bulk(Connection::BulkKind::kAdd);
  if (bulk != nullptr) {
    for (size_t row = 0; row < pending_rows_; ++row) {
      int n = 1;
      for (size_t k = row * fields; k < (row + 1) * fields; ++k) BindHeld(*bulk, n++, pending_[k]);
      bulk->AppendRow();
    }
  }
  pending_.clear();
  pending_rows_ = 0;
  return SendBulk(bulk);
}

void File::Clear() { ClearRecord(desc_, record_); }
void File::ClearToLowest() { ClearRecordToLowest(desc_, record_); }
void File::ClearToHighest() { ClearRecordToHighest(desc_, record_); }

bool File::BindField(Statement& st, int index, size_t field, bool in_place) {
  FieldRef f = desc_.At(record_, field);
  switch (f.type()) {
    case FieldType::kCText:
    case FieldType::kText:
      if (in_place) {
        st.BindTextInPlace(index, f.info().get_text(f.address()));
      } else {
        st.BindText(index, f.info().get_text(f.address()));
      }
      return true;
    case FieldType::kReal: {
      const double v = f.as<double>();
      if (!std::isfinite(v)) {
        SetError(kInvalidValue, std::string(ErrorText(kInvalidValue)) + " (" +
                                    table_ + "." + std::string(f.info().name) + ")");
        return false;
      }
      st.BindReal(index, v == 0 ? 0.0 : v);  // no negative zero in the table
      return true;
    }
    case FieldType::kLong:
      st.BindInt(index, f.as<int32_t>());
      return true;
    case FieldType::kShort:
      st.BindInt(index, f.as<int16_t>());
      return true;
    case FieldType::kByte:
      st.BindInt(index, f.as<uint8_t>());
      return true;
    case FieldType::kDate: {
      const Date d = f.as<Date>();
      if (d.is_zero()) {
        st.BindNull(index);
      } else {
        st.BindText(index, d.iso());
      }
      return true;
    }
    case FieldType::kTime: {
      const Time t = f.as<Time>();
      if (t.is_zero()) {
        st.BindNull(index);
      } else {
        st.BindText(index, t.text());
      }
      return true;
    }
    case FieldType::kDecimal:
      st.BindReal(index, f.as<Decimal14_2>().ToReal());
      return true;
  }
  return true;
}

bool File::BindFields(Statement& st, int first) {
  // The statement runs to its end before the buffer can change.
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (!BindField(st, first + static_cast<int>(i), i, true)) return false;
  }
  return true;
}

void File::BindKeyFields(Statement& st, const Key& key, int first, bool in_place) {
  int n = first;
  for (int i : key.fields()) BindField(st, n++, static_cast<size_t>(i), in_place);
}

void File::ReadField(Statement& st, int column, size_t field) {
  const FieldInfo& info = desc_.fields()[field];
  StoredValueProblem problem;
  if (StoreValue(info, info.locate(record_), ColumnValue(st, column), &problem)) return;
  RefuseRow(info, problem);
}

// A row whose value the record cannot hold exactly ends the program: the
// steps of the process take any error of a read for "not found" or for the
// end of a walk, and going on would change data on a wrong reading.
void File::RefuseRow(const FieldInfo& field, const StoredValueProblem& problem) {
  const std::string text = InvalidStoredValueText(table_, field.name, current_id_, problem);
  SetError(kInvalidStoredValue, text);
  StopPrompt(text);
  Halt(kHaltedAtPrompt);
}

void File::ReadRow(Statement& st, int first_column) {
  current_id_ = st.ColumnInt(first_column);
  for (size_t i = 0; i < desc_.size(); ++i) {
    ReadField(st, first_column + 1 + static_cast<int>(i), i);
  }
}

void File::ReadMappedRow(Statement& st) {
  ClearRecord(desc_, record_);
  current_id_ = pass_id_column_ >= 0 ? st.ColumnInt(pass_id_column_) : 0;
  for (size_t c = 0; c < pass_columns_.size(); ++c) {
    if (pass_columns_[c] >= 0) {
      ReadField(st, static_cast<int>(c), static_cast<size_t>(pass_columns_[c]));
    }
  }
}

void File::ResetSequence() {
  if (sequence_ == Sequence::kKey || sequence_ == Sequence::kFileOrder) {
    last_consumed_ = consumed_;
  }
  consumed_ = 0;
  if (active_ != nullptr) active_->Reset();
  active_ = nullptr;
  sequence_ = Sequence::kEnded;
  pass_pending_row_ = false;
  batch_len_ = 0;
  batch_pos_ = 0;
  batch_exhausted_ = false;
  batch_dirty_ = false;
  redeliver_from_ = 0;
}

bool File::CacheUsable() {
  Connection& c = session_->connection();
  if (!c.InTransaction()) return false;
  if (cache_epoch_ != session_->epoch()) {
    ForgetCache();
    cache_epoch_ = session_->epoch();
  }
  return true;
}

void File::ForgetCache() {
  for (auto& m : get_cache_) m.clear();
}

std::string File::CacheKey(const Key& key) const {
  std::string k;
  for (int i : key.fields()) {
    FieldRef f = desc_.At(record_, static_cast<size_t>(i));
    // Equal keys give equal texts: trailing spaces do not count.
    k += f.is_text() ? std::string(Clip(f.info().get_text(f.address()))) : f.GetText();
    k += '\x1f';
  }
  return k;
}

void File::Get(const Key& key) {
  if (!Ready()) return;
  if (!FlushStream()) return;
  constexpr size_t kCacheLimit = 50000;
  const bool cache = CacheUsable();
  std::string cache_key;
  auto& cached = get_cache_[static_cast<size_t>(key.index())];
  if (cache) {
    cache_key = CacheKey(key);
    auto hit = cached.find(cache_key);
    if (hit != cached.end()) {
      if (!hit->second.found) {
        SetError(kRecordNotFound);
        return;
      }
      StoredRow row(&hit->second.row);
      ReadRow(row, 0);
      ClearError();
      return;
    }
    if (cached.size() >= kCacheLimit) cached.clear();
  }
  auto& slot = get_by_key_[static_cast<size_t>(key.index())];
  if (!slot) {
    std::string sql = "SELECT " + ColumnList() + " FROM " + table_ + " WHERE ";
    const Connection& c = session_->connection();
    int n = 1;
    for (int i : key.fields()) {
      if (n > 1) sql += " AND ";
      sql += KeyField(i, desc_.fields()[static_cast<size_t>(i)].name);
      sql += " = " + KeyField(i, c.Placeholder(n++));
    }
    sql += " ORDER BY " + KeyOrder(key) + " LIMIT 1";
    if (Prepared(slot, sql) == nullptr) return;
  }
  Statement& st = *slot;
  st.Reset();
  BindKeyFields(st, key, 1, true);
  const StepResult r = st.Step();
  if (r == StepResult::kRow) {
    if (cache) {
      CachedGet entry;
      entry.found = true;
      HoldRow(st, &entry.row);
      cached.emplace(cache_key, std::move(entry));
    }
    ReadRow(st, 0);
    st.Reset();
    ClearError();
  } else if (r == StepResult::kDone) {
    st.Reset();
    if (cache) cached.emplace(cache_key, CachedGet{});
    SetError(kRecordNotFound);
  } else {
    DriverFailed();
    st.Reset();
  }
}

void File::StartRow(const Key& key, Row* row) {
  // The key fields of the buffer, before every row identity.
  row->assign(desc_.size() + 1, HeldValue());
  (*row)[0].kind = HeldValue::kInt;
  (*row)[0].i = std::numeric_limits<int64_t>::min();
  std::vector<HeldValue> bound;
  Capture capture(&bound);
  BindKeyFields(capture, key, 1, false);
  for (size_t k = 0; k < bound.size(); ++k) {
    (*row)[static_cast<size_t>(key.fields()[k]) + 1] = std::move(bound[k]);
  }
}

// The order of the key's index, as the database keeps it: texts without
// their trailing spaces, byte by byte, a shorter one first; then numbers;
// then the row identity. Empty when two values cannot be compared here
// (of other kinds), so that the caller asks the database instead.
std::optional<int> File::CompareInKeyOrder(const Key& key, const Row& a, const Row& b) const {
  auto compare = [](const HeldValue& x, const HeldValue& y) -> std::optional<int> {
    if (x.kind != y.kind) return std::nullopt;
    switch (x.kind) {
      case HeldValue::kText: {
        const std::string_view u = Clip(x.s);
        const std::string_view v = Clip(y.s);
        const int c = u.compare(v);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
      case HeldValue::kInt:
        return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
      default:
        return std::nullopt;
    }
  };
  for (int f : key.fields()) {
    const size_t i = static_cast<size_t>(f) + 1;
    const std::optional<int> c = compare(a[i], b[i]);
    if (!c || *c != 0) return c;
  }
  return compare(a[0], b[0]);
}

// A new walk over the key of the last one may go on from the rows that
// walk read ahead, when they are still what the table holds: read in this
// transaction, and since then no pass-through statement that writes, no
// add, and no change to a row but the ones read last. The new walk begins
// at the first row not below the buffer's key; the rows before it in the
// batch are passed over, and rows already read are read again when they
// belong to the new walk and were neither rewritten nor deleted.
bool File::Resume(const Key& key) {
  if (sequence_ != Sequence::kKey || seq_key_ != &key || batch_len_ == 0 || batch_dirty_ ||
      batch_epoch_ != session_->epoch() || !session_->connection().InTransaction()) {
    return false;
  }
  Row from;
  StartRow(key, &from);
  auto below = [&](const Row& row) -> std::optional<bool> {
    const std::optional<int> c = CompareInKeyOrder(key, row, from);
    if (!c) return std::nullopt;
    return *c < 0;
  };
  size_t j = batch_pos_;
  while (j > redeliver_from_) {
    const std::optional<bool> b = below(batch_[j - 1]);
    if (!b) return false;
    if (*b) break;
    --j;
  }
  if (j == redeliver_from_) {
    // Nothing is known below the first row that may be read again but its
    // lower bound: the row before it, or where the batch was read from.
    const std::optional<bool> b = below(j > 0 ? batch_[j - 1] : start_);
    if (!b || !*b) return false;
  }
  while (j < batch_len_) {
    const std::optional<bool> b = below(batch_[j]);
    if (!b) return false;
    if (!*b) break;
    ++j;
  }
  // Past the batch the database must say what follows: the walk is set
  // afresh.
  if (j == batch_len_ && !batch_exhausted_) return false;
  batch_pos_ = j;
  resumed_ = true;
  last_consumed_ = consumed_;
  consumed_ = 0;
  current_id_ = 0;
  ClearError();
  return true;
}

void File::Set(const Key& key) {
  if (!Ready()) return;
  if (Resume(key)) return;
  if (!FlushStream()) return;
  ResetSequence();
  auto& slot = scan_by_key_[static_cast<size_t>(key.index())];
  if (!slot) {
    const Connection& c = session_->connection();
    std::string lhs = "(" + KeyOrder(key) + ")";
    std::string rhs = "(";
    int n = 1;
    for (int i : key.fields()) {
      rhs += KeyField(i, c.Placeholder(n++));
      rhs += ", ";
    }
    rhs += c.Placeholder(n) + ")";
    std::string sql = "SELECT " + ColumnList() + " FROM " + table_ + " WHERE " + lhs +
                      " > " + rhs + " ORDER BY " + KeyOrder(key) + " LIMIT " +
                      c.Placeholder(n + 1);
    if (Prepared(slot, sql) == nullptr) return;
  }
  StartRow(key, &start_);
  redeliver_from_ = 0;
  // The row after the last one that belongs is read too: it ends the walk.
  // Walks that went on from the rows read ahead by the walk before them
  // read larger batches: keep to that size.
  const size_t walk = std::clamp<size_t>(last_consumed_ + 1, 4, 512);
  batch_size_ = resumed_ && seq_key_ == &key ? std::max(walk, batch_size_) : walk;
  resumed_ = false;
  active_ = slot.get();
  seq_key_ = &key;
  sequence_ = Sequence::kKey;
  batch_exhausted_ = false;
  current_id_ = 0;
  ClearError();
}

void File::Set() {
  if (!Ready()) return;
  if (!FlushStream()) return;
  ResetSequence();
  const Connection& c = session_->connection();
  std::string sql = "SELECT " + ColumnList() + " FROM " + table_ + " WHERE " +
                    kIdColumn + " > " + c.Placeholder(1) + " ORDER BY " + kIdColumn +
                    " LIMIT " + c.Placeholder(2);
  Statement* st = Prepared(scan_file_order_, sql);
  if (st == nullptr) return;
  start_.assign(desc_.size() + 1, HeldValue());
  start_[0].kind = HeldValue::kInt;
  start_[0].i = std::numeric_limits<int64_t>::min();
  active_ = st;
  seq_key_ = nullptr;
  sequence_ = Sequence::kFileOrder;
  batch_size_ = 32;
  batch_exhausted_ = false;
  current_id_ = 0;
  ClearError();
}

void File::BindPosition(Statement& st, const Row& row) {
  int n = 1;
  if (seq_key_ != nullptr) {
    for (int i : seq_key_->fields()) BindHeld(st, n++, row[static_cast<size_t>(i) + 1]);
  }
  st.BindInt(n++, row[0].kind == HeldValue::kInt ? row[0].i : static_cast<int64_t>(row[0].d));
  st.BindInt(n, static_cast<int64_t>(batch_size_));
}

// Reads the next batch, starting after the last row read (or after the
// start of the sequence). False when the driver failed.
bool File::FillBatch() {
  // The file's own waiting writes reach the table before it is read.
  if (!FlushStream()) return false;
  Statement& st = *active_;
  const Row& from = batch_pos_ > 0 ? batch_[batch_pos_ - 1] : start_;
  // The position is bound before the batch is overwritten.
  st.Reset();
  BindPosition(st, from);
  if (batch_pos_ > 0) start_ = batch_[batch_pos_ - 1];
  batch_len_ = 0;
  batch_pos_ = 0;
  for (;;) {
    const StepResult r = st.Step();
    if (r == StepResult::kError) {
      DriverFailed();
      st.Reset();
      return false;
    }
    if (r == StepResult::kDone) break;
    if (batch_.size() <= batch_len_) batch_.emplace_back();
    HoldRow(st, &batch_[batch_len_++]);
  }
  st.Reset();
  batch_exhausted_ = batch_len_ < batch_size_;
  batch_epoch_ = session_->epoch();
  batch_dirty_ = false;
  redeliver_from_ = 0;
  if (batch_size_ < 512) batch_size_ *= 2;
  return true;
}

void File::Next() {
  if (!Ready()) return;
  if (sequence_ == Sequence::kNone) Set();
  if (active_ == nullptr) {
    SetError(kRecordNotAvailable);
    return;
  }
  if (sequence_ == Sequence::kKey || sequence_ == Sequence::kFileOrder) {
    // A pass-through statement may have changed the rows read ahead: read
    // them again from the last row read.
    if (batch_pos_ < batch_len_ && batch_epoch_ != session_->epoch()) {
      batch_len_ = batch_pos_;
      batch_exhausted_ = false;
    }
    if (batch_pos_ >= batch_len_) {
      if (batch_exhausted_ || !FillBatch() || batch_len_ == 0) {
        if (ErrorCode() != kDriverError) SetError(kRecordNotAvailable);
        current_id_ = 0;
        ResetSequence();
        return;
      }
    }
    StoredRow row(&batch_[batch_pos_++]);
    ++consumed_;
    ReadRow(row, 0);
    ClearError();
    return;
  }
  if (sequence_ == Sequence::kPassThrough && pass_pending_row_) {
    pass_pending_row_ = false;
    ReadMappedRow(*active_);
    ClearError();
    return;
  }
  const StepResult r = active_->Step();
  if (r == StepResult::kRow) {
    ReadMappedRow(*active_);
    ClearError();
    return;
  }
  if (r == StepResult::kError) {
    DriverFailed();
  } else {
    SetError(kRecordNotAvailable);
  }
  current_id_ = 0;
  ResetSequence();
}

void File::Add() {
  if (!Ready()) return;
  ForgetCache();
  batch_dirty_ = true;
  if (streamed_ && session_->connection().StreamBatchRows() > 0) {
    // Kept for the next batch; the whole batch is checked when it is sent.
    const size_t before = pending_.size();
    Capture capture(&pending_);
    if (!BindFields(capture, 1)) {
      pending_.resize(before);
      return;
    }
    ++pending_rows_;
    if (pending_rows_ >= static_cast<size_t>(session_->connection().StreamBatchRows())) {
      FlushStream();
      return;
    }
    ClearError();
    return;
  }
  if (!insert_) {
    const Connection& c = session_->connection();
    std::string cols;
    std::string vals;
    for (size_t i = 0; i < desc_.size(); ++i) {
      if (i > 0) {
        cols += ", ";
        vals += ", ";
      }
      cols += desc_.fields()[i].name;
      vals += c.Placeholder(static_cast<int>(i) + 1);
    }
    if (Prepared(insert_, "INSERT INTO " + table_ + " (" + cols + ") VALUES (" +
                              vals + ")") == nullptr) {
      return;
    }
  }
  Statement& st = *insert_;
  st.Reset();
  if (!BindFields(st, 1)) return;
  RunWrite(st);
}

// The record about to be rewritten (`rewrite`) or deleted: when it is the
// row the walk read last, with its key fields as they were, the rows read
// ahead still hold, but it may not be read again from them. Any other row
// may lie ahead in them.
void File::WritingCurrent(bool rewrite) {
  if (sequence_ != Sequence::kKey || batch_pos_ == 0) {
    batch_dirty_ = true;
    return;
  }
  const Row& last = batch_[batch_pos_ - 1];
  bool same = last[0].kind == HeldValue::kInt && last[0].i == current_id_;
  if (same && rewrite) {
    Row now;
    StartRow(*seq_key_, &now);
    now[0] = last[0];
    const std::optional<int> c = CompareInKeyOrder(*seq_key_, now, last);
    same = c && *c == 0;
  }
  if (same) {
    redeliver_from_ = batch_pos_;
  } else {
    batch_dirty_ = true;
  }
}

// Runs a bound write statement to its end and reports its outcome.
bool File::RunWrite(Statement& st) {
  const bool ok = st.Step() != StepResult::kError;
  if (!ok) DriverFailed();
  st.Reset();
  if (ok) ClearError();
  return ok;
}

void File::Put() {
  if (!Ready()) return;
  ForgetCache();
  if (current_id_ == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  WritingCurrent(true);
  if (Bulk(Connection::BulkKind::kUpdate) != nullptr) {
    std::vector<HeldValue> values;
    Capture capture(&values);
    if (!BindFields(capture, 1)) return;
    const auto [at, added] = pending_update_at_.emplace(current_id_, pending_update_ids_.size());
    if (added) {
      pending_update_ids_.push_back(current_id_);
      for (HeldValue& v : values) pending_updates_.push_back(std::move(v));
    } else {
      std::move(values.begin(), values.end(),
                pending_updates_.begin() + static_cast<long>(at->second * desc_.size()));
    }
    if (pending_update_ids_.size() >=
        static_cast<size_t>(session_->connection().DeleteBatchRows())) {
      FlushStream();
    } else {
      ClearError();
    }
    return;
  }
  if (!update_) {
    const Connection& c = session_->connection();
    std::string sets;
    for (size_t i = 0; i < desc_.size(); ++i) {
      if (i > 0) sets += ", ";
      sets += std::string(desc_.fields()[i].name) + " = " +
              c.Placeholder(static_cast<int>(i) + 1);
    }
    if (Prepared(update_, "UPDATE " + table_ + " SET " + sets + " WHERE " +
                              kIdColumn + " = " +
                              c.Placeholder(static_cast<int>(desc_.size()) + 1)) ==
        nullptr) {
      return;
    }
  }
  Statement& st = *update_;
  st.Reset();
  if (!BindFields(st, 1)) return;
  st.BindInt(static_cast<int>(desc_.size()) + 1, current_id_);
  RunWrite(st);
}

void File::Delete() {
  if (!Ready()) return;
  ForgetCache();
  if (current_id_ == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  WritingCurrent(false);
  const Connection& c = session_->connection();
  if (c.DeleteBatchRows() > 0) {
    // Sent with the next batch; the row is gone for every later read.
    pending_deletes_.push_back(current_id_);
    current_id_ = 0;
    if (pending_deletes_.size() >= static_cast<size_t>(c.DeleteBatchRows())) {
      FlushDeletes();
    } else {
      ClearError();
    }
    return;
  }
  Statement* st = Prepared(delete_, "DELETE FROM " + table_ + " WHERE " +
                                        kIdColumn + " = " + c.Placeholder(1));
  if (st == nullptr) return;
  st->Reset();
  st->BindInt(1, current_id_);
  if (RunWrite(*st)) current_id_ = 0;
}



int32_t File::Records() {
  if (!Ready()) return -1;
  if (!FlushStream()) return -1;
  Statement* st = Prepared(count_, "SELECT COUNT(*) FROM " + table_);
  if (st == nullptr) return -1;
  st->Reset();
  if (st->Step() != StepResult::kRow) {
    DriverFailed();
    st->Reset();
    return -1;
  }
  const int64_t n = st->ColumnInt(0);
  st->Reset();
  ClearError();
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                  : static_cast<int32_t>(n);
}

void File::Send(std::string_view sql) {
  if (!Ready()) return;
  ResetSequence();
  current_id_ = 0;
  pass_through_.reset();
  // Writes that wait in any file reach the tables before a statement can
  // read them.
  if (!session_->FlushFiles()) {
    sequence_ = Sequence::kEnded;
    return;
  }
  // Texts compare with trailing spaces not significant on every database.
  pass_through_ = session_->connection().Prepare(
      CompareTextsByKeyRule(sql, desc_, table_, session_->connection()),
      StatementKind::kPassThrough);
  if (!pass_through_) {
    DriverFailed();
    sequence_ = Sequence::kEnded;
    return;
  }
  session_->Attach(this);
  Statement& st = *pass_through_;
  // A statement that may change tables makes every file read them afresh.
  if (!st.ReadOnly()) session_->Touch();
  const StepResult r = st.Step();
  if (r == StepResult::kError) {
    DriverFailed();
    pass_through_.reset();
    sequence_ = Sequence::kEnded;
    return;
  }
  pass_columns_.assign(static_cast<size_t>(st.ColumnCount()), -1);
  pass_id_column_ = -1;
  for (int c = 0; c < st.ColumnCount(); ++c) {
    const std::string_view name = st.ColumnName(c);
    if (name.size() == 2 && (name[0] == 'I' || name[0] == 'i') &&
        (name[1] == 'D' || name[1] == 'd')) {
      pass_id_column_ = c;
      continue;
    }
    pass_columns_[static_cast<size_t>(c)] = desc_.Find(name);
  }
  active_ = &st;
  sequence_ = Sequence::kPassThrough;
  pass_pending_row_ = r == StepResult::kRow;
  if (!pass_pending_row_) {
    active_ = nullptr;
    sequence_ = Sequence::kEnded;
  }
  ClearError();
}

}  // namespace quirv
