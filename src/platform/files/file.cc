#include "platform/files/file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/drivers/catalog.h"
#include "platform/drivers/text_comparisons.h"
#include "platform/errors.h"
#include "platform/files/deferrals.h"
#include "platform/files/held_row.h"
#include "platform/files/row_cursor.h"
#include "platform/files/statement_reads.h"
#include "platform/files/stored_value.h"
#include "platform/files/table_statements.h"
#include "platform/session/operator.h"
#include "platform/values/names.h"
#include "platform/values/text.h"

namespace quirv {

// The file's state: the record and its keys, what lasts while it is open,
// for one sequence and for one transaction, the cursors that Next reads,
// and the one owner of everything it defers (deferrals.h).
class File::Rep final : public RecordReader {
 public:
  Rep(File* self, const RecordDesc& desc, void* record, std::string table)
      : self_(self),
        desc_(desc),
        record_(record),
        table_(std::move(table)),
        sql_(desc, table_),
        deferrals_(desc, table_, sql_),
        key_cursor_(&deferrals_),
        file_order_cursor_(&deferrals_) {}

  int AddKey(Key* key) {
    keys_.push_back(key);
    deferrals_.AddKey();
    open_state_.get_by_key.emplace_back();
    return static_cast<int>(keys_.size()) - 1;
  }

  void Open(int mode);
  void Close();
  void Stream();
  void Flush();
  void Get(const Key& key);
  void Set(const Key& key);
  void Set();
  void Next();
  void Add();
  void Put();
  void Delete();
  int32_t Records();
  void Send(std::string_view sql);
  bool FlushPending();
  void DiscardPending() { (void)deferrals_.On<Event::kRollback>(); }
  void ReleaseSession();

  // RecordReader.
  void ReadHeld(const HeldRow& row) override { ReadHeldRow(row); }
  void ReadColumns(const ResultRow& row, const std::vector<int>& fields, int id_column) override;

  File* self_;
  const RecordDesc& desc_;
  void* record_;
  std::string table_;
  std::vector<Key*> keys_;
  bool open_ = false;

 private:
  bool Ready();  // open, with a session; sets an error otherwise
  Session& session() const { return *open_state_.session; }
  Connection& db() const { return open_state_.session->connection(); }
  void DriverFailed() { SetError(db().LastStatus()); }
  // The statement in `slot`, prepared first from the text that `sql()`
  // builds when the slot is empty; nullptr, with the error set, when it
  // does not prepare.
  template <class BuildSql>
  Statement* Prepared(std::unique_ptr<Statement>& slot, BuildSql sql);
  bool KeysAsRead();
  bool RunWrite(Statement& st);
  // Ends the sequence under way: Next reads nothing until another starts.
  void EndSequence() {
    if (seq_.cursor != nullptr) seq_.cursor->End();
    seq_.cursor = nullptr;
    seq_.started = true;
  }
  // The sequence `cursor` begins; no record is current.
  void StartSequence(RowCursor* cursor) {
    seq_.cursor = cursor;
    seq_.started = true;
    seq_.current_id = 0;
  }

  // The record buffer as parameters, and result rows into it.
  bool BindField(Parameters& p, int index, size_t field, bool in_place);
  bool BindFields(Parameters& p, int first);
  void BindKeyFields(Parameters& p, const Key& key, int first, bool in_place);
  void KeyPosition(const std::vector<int>& fields, HeldRow* row);
  void ReadRow(const ResultRow& row);
  void ReadHeldRow(const HeldRow& row);
  void ReadField(size_t field, const StoredValue& value);
  [[noreturn]] void RefuseRow(const FieldInfo& field, const StoredValueProblem& problem);

  TableStatements sql_;

  // While the file is open on a session: the session, the mode, whether
  // writes are streamed, and the statements prepared on its connection.
  struct PerOpen {
    Session* session = nullptr;
    int mode = 0;
    bool streamed = false;
    std::vector<std::unique_ptr<Statement>> get_by_key;
    std::unique_ptr<Statement> insert;
    std::unique_ptr<Statement> update;
    // The rewrite of the fields that are in none of the file's keys, for a
    // row whose key fields stay exactly as they are.
    std::unique_ptr<Statement> update_unkeyed;
    std::unique_ptr<Statement> remove;
    std::unique_ptr<Statement> count;
    void Reset() {
      session = nullptr;
      mode = 0;
      streamed = false;
      for (auto& s : get_by_key) s.reset();
      insert.reset();
      update.reset();
      update_unkeyed.reset();
      remove.reset();
      count.reset();
    }
  } open_state_;

  // For one sequence, from the Set or Send that starts it: the cursor that
  // Next reads (nullptr: none; before any sequence started, Next starts a
  // walk in file order), the record last read (its row identity, 0 when
  // there is none), and the row that the walk took last while the buffer
  // may still hold it as read (its identity, 0: none, and the session's
  // epoch then).
  struct PerSequence {
    RowCursor* cursor = nullptr;
    bool started = false;
    int64_t current_id = 0;
    int64_t as_read_id = 0;
    uint64_t as_read_epoch = 0;
    void Reset() { *this = PerSequence(); }
  } seq_;

  // For the transaction under way: the session's epoch when the file took
  // the table's write lock (nothing else writes to the table until it
  // ends).
  struct PerTransaction {
    std::optional<uint64_t> locked_at;
    void Reset() { locked_at.reset(); }
  } txn_;

  // Rows of key fields made from the buffer, kept for their storage.
  HeldRow position_;
  HeldRow bound_;
  // The fields that are in none of the file's keys (made once).
  std::vector<bool> unkeyed_;

  Deferrals deferrals_;
  KeyWalkCursor key_cursor_;
  FileOrderCursor file_order_cursor_;
  PassThroughCursor pass_cursor_;
  AnsweredCursor answered_cursor_;
};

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
  index_ = file->rep_->AddKey(this);
}

File::File(const RecordDesc& desc, void* record, std::string table)
    : rep_(std::make_unique<Rep>(this, desc, record, std::move(table))) {}

File::~File() { ReleaseSession(); }

const RecordDesc& File::desc() const { return rep_->desc_; }
const std::string& File::table() const { return rep_->table_; }
void* File::record() const { return rep_->record_; }
const std::vector<Key*>& File::keys() const { return rep_->keys_; }
bool File::is_open() const { return rep_->open_; }
void File::Open(int mode) { rep_->Open(mode); }
void File::Close() { rep_->Close(); }
void File::Stream() { rep_->Stream(); }
void File::Flush() { rep_->Flush(); }
void File::Clear() { ClearRecord(rep_->desc_, rep_->record_); }
void File::ClearToLowest() { ClearRecordToLowest(rep_->desc_, rep_->record_); }
void File::ClearToHighest() { ClearRecordToHighest(rep_->desc_, rep_->record_); }
void File::Get(const Key& key) { rep_->Get(key); }
void File::Set(const Key& key) { rep_->Set(key); }
void File::Set() { rep_->Set(); }
void File::Next() { rep_->Next(); }
void File::Add() { rep_->Add(); }
void File::Put() { rep_->Put(); }
void File::Delete() { rep_->Delete(); }
int32_t File::Records() { return rep_->Records(); }
void File::Send(std::string_view sql) { rep_->Send(sql); }
bool File::FlushPending() { return rep_->FlushPending(); }
bool File::WorksOn(std::string_view table) const { return SameName(table, rep_->table_); }
void File::DiscardPending() { rep_->DiscardPending(); }
void File::ReleaseSession() { rep_->ReleaseSession(); }

void File::Rep::ReleaseSession() {
  // The writes that wait belong to the transaction under way, as writes
  // sent at once would: the release event sends them (a run of deletes
  // unless the transaction has ended). A failure is this operation's error,
  // and the session's commit rolls back and reports it.
  const Status failure = deferrals_.Release();
  if (open_state_.session != nullptr) {
    if (!failure.ok()) {
      SetError(failure);
      open_state_.session->WriteLost(failure);
    }
    open_state_.session->Detach(self_);
  }
  EndSequence();
  pass_cursor_.Release();
  open_state_.Reset();
  seq_.Reset();
  txn_.Reset();
  open_ = false;
}

bool File::Rep::Ready() {
  if (!open_ || open_state_.session == nullptr) {
    SetError(kFileNotOpen);
    return false;
  }
  return true;
}

template <class BuildSql>
Statement* File::Rep::Prepared(std::unique_ptr<Statement>& slot, BuildSql sql) {
  if (!slot) {
    slot = db().Prepare(sql(), StatementKind::kBounded);
    if (!slot) {
      DriverFailed();
      return nullptr;
    }
  }
  return slot.get();
}

void File::Rep::Open(int mode) {
  Session* session = Session::Current();
  if (session == nullptr) {
    SetError(kFileNotOpen, "File Not Open: no database session");
    return;
  }
  if (open_ && open_state_.session == session) {
    ClearError();
    return;
  }
  // Open on another session: that session must forget this file, and a
  // failure of the writes that waited in it is reported here.
  if (open_) {
    ClearError();
    ReleaseSession();
    if (ErrorCode() != 0) return;
  }
  Connection& c = session->connection();
  bool exists = false;
  if (const Status s = TableExists(c, table_, &exists); !s) {
    SetError(s);
    return;
  }
  if (!exists) {
    SetError(kFileNotFound, std::string(ErrorText(kFileNotFound)) + " (" + table_ + ")");
    return;
  }
  std::vector<std::string> columns;
  if (const Status s = TableColumns(c, table_, &columns); !s) {
    SetError(s);
    return;
  }
  for (const FieldInfo& f : desc_.fields()) {
    bool found = false;
    for (const std::string& col : columns) found = found || col == f.name;
    if (!found) {
      SetError(kFileNotFound, std::string(ErrorText(kFileNotFound)) + " (" + table_ + "." +
                                  std::string(f.name) + ")");
      return;
    }
  }
  DeferredWrites deferrable;
  if (const Status s = DeferrableWrites(c, table_, desc_, &deferrable); !s) {
    SetError(s);
    return;
  }
  const int share = mode & 0xF0;
  if (share == kDenyWrite || share == kDenyAll) {
    Status s = session->LockForWriting();
    if (s) s = c.LockTable(table_);
    if (!s) {
      SetError(s);
      return;
    }
    txn_.locked_at = session->epoch();
  } else {
    txn_.Reset();
  }
  open_state_.session = session;
  // The session tells the file when it closes, even before the file has
  // prepared a statement on it.
  open_state_.session->Attach(self_);
  deferrals_.Use(session, deferrable);
  open_state_.mode = mode;
  open_ = true;
  open_state_.streamed = false;
  seq_.Reset();
  ClearError();
}

void File::Rep::Close() {
  if (!open_) {
    ClearError();
    return;
  }
  // The release sends what waits.
  ReleaseSession();
  ClearError();
}

void File::Rep::Stream() {
  if (!Ready()) return;
  open_state_.streamed = true;
  ClearError();
}

void File::Rep::Flush() {
  if (!Ready()) return;
  if (!deferrals_.On<Event::kFlush>()) return;
  open_state_.streamed = false;
  ClearError();
}

bool File::Rep::FlushPending() {
  if (!open_ || open_state_.session == nullptr) return true;
  return deferrals_.On<Event::kFlush>();
}

bool File::Rep::BindField(Parameters& p, int index, size_t field, bool in_place) {
  FieldRef f = desc_.At(record_, field);
  switch (f.type()) {
    case FieldType::kCText:
    case FieldType::kText:
      if (in_place) {
        p.BindTextInPlace(index, f.info().get_text(f.address()));
      } else {
        p.BindText(index, f.info().get_text(f.address()));
      }
      return true;
    case FieldType::kReal: {
      const double v = f.as<double>();
      if (!std::isfinite(v)) {
        SetError(kInvalidValue, std::string(ErrorText(kInvalidValue)) + " (" + table_ + "." +
                                    std::string(f.info().name) + ")");
        return false;
      }
      p.BindReal(index, v == 0 ? 0.0 : v);  // no negative zero in the table
      return true;
    }
    case FieldType::kLong:
      p.BindInt(index, f.as<int32_t>());
      return true;
    case FieldType::kShort:
      p.BindInt(index, f.as<int16_t>());
      return true;
    case FieldType::kByte:
      p.BindInt(index, f.as<uint8_t>());
      return true;
    case FieldType::kDate: {
      const Date d = f.as<Date>();
      if (d.is_zero()) {
        p.BindNull(index);
      } else {
        p.BindText(index, d.iso());
      }
      return true;
    }
    case FieldType::kTime: {
      const Time t = f.as<Time>();
      if (t.is_zero()) {
        p.BindNull(index);
      } else {
        p.BindText(index, t.text());
      }
      return true;
    }
    case FieldType::kDecimal:
      p.BindReal(index, f.as<Decimal14_2>().ToReal());
      return true;
  }
  return true;
}

bool File::Rep::BindFields(Parameters& p, int first) {
  // The statement runs to its end before the buffer can change.
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (!BindField(p, first + static_cast<int>(i), i, true)) return false;
  }
  return true;
}

void File::Rep::BindKeyFields(Parameters& p, const Key& key, int first, bool in_place) {
  int n = first;
  for (int i : key.fields()) BindField(p, n++, static_cast<size_t>(i), in_place);
}

// The buffer's key fields as a walk's position: a row of the record's
// shape, the identity below every other.
void File::Rep::KeyPosition(const std::vector<int>& fields, HeldRow* row) {
  row->resize(desc_.size() + 1);
  for (HeldValue& v : *row) v.kind = HeldValue::kNull;
  (*row)[0].kind = HeldValue::kInt;
  (*row)[0].i = std::numeric_limits<int64_t>::min();
  bound_.clear();
  HeldParameters capture(&bound_);
  int n = 1;
  for (int i : fields) BindField(capture, n++, static_cast<size_t>(i), false);
  for (size_t k = 0; k < bound_.size(); ++k) {
    std::swap((*row)[static_cast<size_t>(fields[k]) + 1], bound_[k]);
  }
}

namespace {

// A held value in the form a read stores it.
StoredValue Held(const HeldValue& v) {
  switch (v.kind) {
    case HeldValue::kNull:
      return StoredValue::Null();
    case HeldValue::kInt:
      return StoredValue::Integer(v.i);
    case HeldValue::kReal:
      return StoredValue::Real(v.d);
    case HeldValue::kText:
      return StoredValue::Text(v.s);
    case HeldValue::kBlob:
      return StoredValue::Blob(v.s);
  }
  return StoredValue::Null();
}

}  // namespace

void File::Rep::ReadField(size_t field, const StoredValue& value) {
  const FieldInfo& info = desc_.fields()[field];
  if (StoreValue(info, info.locate(record_), value)) return;
  StoredValueProblem problem;
  HoldsExactly(info, value, &problem);
  RefuseRow(info, problem);
}

// A row whose value the record cannot hold exactly ends the program: the
// steps of the process take any error of a read for "not found" or for the
// end of a walk, and going on would change data on a wrong reading.
void File::Rep::RefuseRow(const FieldInfo& field, const StoredValueProblem& problem) {
  const std::string text = InvalidStoredValueText(table_, field.name, seq_.current_id, problem);
  SetError(kInvalidStoredValue, text);
  FinalStopPrompt(text);
}

// A row of the file's own statements: ID, then every field.
void File::Rep::ReadRow(const ResultRow& row) {
  seq_.current_id = row.ColumnInt(0);
  for (size_t i = 0; i < desc_.size(); ++i) ReadField(i, ColumnValue(row, 1 + static_cast<int>(i)));
}

// A row held by the walk, the get cache or a read ahead, of the same shape.
void File::Rep::ReadHeldRow(const HeldRow& row) {
  seq_.current_id = row[0].kind == HeldValue::kReal ? static_cast<int64_t>(row[0].d) : row[0].i;
  for (size_t i = 0; i < desc_.size(); ++i) ReadField(i, Held(row[i + 1]));
}

// A row of a pass-through statement, columns matched to fields by name.
void File::Rep::ReadColumns(const ResultRow& row, const std::vector<int>& fields, int id_column) {
  ClearRecord(desc_, record_);
  seq_.current_id = id_column >= 0 ? row.ColumnInt(id_column) : 0;
  for (size_t c = 0; c < fields.size(); ++c) {
    if (fields[c] >= 0) {
      ReadField(static_cast<size_t>(fields[c]), ColumnValue(row, static_cast<int>(c)));
    }
  }
}

void File::Rep::Get(const Key& key) {
  if (!Ready()) return;
  if (!deferrals_.On<Event::kGet>()) return;
  const bool cache = deferrals_.CacheUsable();
  std::string cache_key;
  if (cache) {
    cache_key = GetCache::KeyText(desc_, record_, key.fields());
    if (const GetCache::Entry* hit = deferrals_.Cached(key.index(), cache_key)) {
      if (!hit->found) {
        SetError(kRecordNotFound);
        return;
      }
      ReadHeldRow(hit->row);
      ClearError();
      return;
    }
  }
  Statement* st = Prepared(open_state_.get_by_key[static_cast<size_t>(key.index())],
                           [&] { return sql_.GetByKey(db().dialect(), key.fields()); });
  if (st == nullptr) return;
  st->Reset();
  BindKeyFields(*st, key, 1, true);
  const StepResult r = st->Step();
  if (r == StepResult::kRow) {
    if (cache) {
      GetCache::Entry entry;
      entry.found = true;
      HoldRow(*st, &entry.row);
      deferrals_.RememberGet(key.index(), std::move(cache_key), std::move(entry));
    }
    ReadRow(*st);
    st->Reset();
    ClearError();
  } else if (r == StepResult::kDone) {
    st->Reset();
    if (cache) deferrals_.RememberGet(key.index(), std::move(cache_key), GetCache::Entry{});
    SetError(kRecordNotFound);
  } else {
    DriverFailed();
    st->Reset();
  }
}

void File::Rep::Set(const Key& key) {
  if (!Ready()) return;
  if (!deferrals_.On<Event::kResumeWalk>()) return;
  KeyPosition(key.fields(), &position_);
  if (seq_.cursor == &key_cursor_ && deferrals_.ResumeWalk(key.index(), position_)) {
    seq_.current_id = 0;
    ClearError();
    return;
  }
  if (!deferrals_.On<Event::kStartWalk>()) return;
  EndSequence();
  if (!deferrals_.StartKeyWalk(key.index(), key.fields(), position_)) {
    DriverFailed();
    return;
  }
  StartSequence(&key_cursor_);
  ClearError();
}

void File::Rep::Set() {
  if (!Ready()) return;
  if (!deferrals_.On<Event::kStartWalk>()) return;
  EndSequence();
  if (!deferrals_.StartFileOrderWalk()) {
    DriverFailed();
    return;
  }
  StartSequence(&file_order_cursor_);
  ClearError();
}

void File::Rep::Next() {
  if (!Ready()) return;
  if (!seq_.started) Set();
  if (seq_.cursor == nullptr) {
    SetError(kRecordNotAvailable);
    return;
  }
  if (!seq_.cursor->Next(*this)) {
    seq_.current_id = 0;
    EndSequence();
    return;
  }
  seq_.as_read_id = seq_.current_id;
  seq_.as_read_epoch = session().epoch();
  ClearError();
}

// Runs a bound write statement to its end and reports its outcome.
bool File::Rep::RunWrite(Statement& st) {
  const bool ok = st.Step() != StepResult::kError;
  if (!ok) DriverFailed();
  st.Reset();
  if (ok) ClearError();
  return ok;
}

void File::Rep::Add() {
  if (!Ready()) return;
  if (!deferrals_.BeforeAdd(record_)) return;
  if (deferrals_.AddsWait(open_state_.streamed)) {
    // Kept for the next batch; the whole batch is checked when it is sent.
    if (!BindFields(deferrals_.StartAdd(), 1)) {
      deferrals_.CancelAdd();
      return;
    }
    // A full batch goes out now; once it is sent, no earlier error stays.
    if (deferrals_.EndAdd()) ClearError();
    return;
  }
  if (!deferrals_.On<Event::kWriteAtOnce>()) return;
  Statement* st = Prepared(open_state_.insert, [&] { return sql_.Insert(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  if (!BindFields(*st, 1)) return;
  RunWrite(*st);
}

void File::Rep::Put() {
  if (!Ready()) return;
  if (seq_.current_id == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  const bool keys_as_read = KeysAsRead();
  seq_.as_read_id = 0;
  // The record rewritten: when it is the row the walk took last, with its
  // key fields as they were, the rows read ahead still hold, but it may not
  // be read again from them. Any other row may lie ahead in them.
  Happening what;
  what.row = seq_.current_id;
  what.last_taken_kept = keys_as_read;
  if (!keys_as_read && deferrals_.IsLastTaken(seq_.current_id)) {
    KeyPosition(deferrals_.WalkKeyFields(), &position_);
    what.last_taken_kept = deferrals_.SameKeyAsLast(position_);
  }
  if (!deferrals_.On<Event::kPut>(what)) return;
  if (deferrals_.RewritesWait()) {
    HeldRow values;
    HeldParameters capture(&values);
    if (!BindFields(capture, 1)) return;
    if (deferrals_.QueueRewrite(seq_.current_id, std::move(values))) ClearError();
    return;
  }
  if (!deferrals_.On<Event::kWriteAtOnce>()) return;
  if (keys_as_read) {
    // The key fields' columns are left as they are: their index entries
    // are not written again.
    Statement* st =
        Prepared(open_state_.update_unkeyed, [&] { return sql_.Update(db().dialect(), unkeyed_); });
    if (st == nullptr) return;
    st->Reset();
    int n = 1;
    for (size_t i = 0; i < desc_.size(); ++i) {
      if (unkeyed_[i] && !BindField(*st, n++, i, true)) return;
    }
    st->BindInt(n, seq_.current_id);
    RunWrite(*st);
    return;
  }
  Statement* st = Prepared(open_state_.update, [&] { return sql_.Update(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  if (!BindFields(*st, 1)) return;
  st->BindInt(static_cast<int>(desc_.size()) + 1, seq_.current_id);
  RunWrite(*st);
}

// True when the buffer holds the row that the walk took last, not written
// since, and every field of the file's keys holds exactly what the table
// holds (the same kind and value: a rewrite would store it unchanged).
bool File::Rep::KeysAsRead() {
  if (seq_.current_id == 0 || seq_.current_id != seq_.as_read_id ||
      seq_.as_read_epoch != open_state_.session->epoch() || seq_.cursor != &key_cursor_ ||
      !deferrals_.IsLastTaken(seq_.current_id)) {
    return false;
  }
  if (unkeyed_.empty()) {
    unkeyed_.assign(desc_.size(), true);
    for (const Key* k : keys_) {
      for (int f : k->fields()) unkeyed_[static_cast<size_t>(f)] = false;
    }
  }
  if (std::find(unkeyed_.begin(), unkeyed_.end(), true) == unkeyed_.end()) return false;
  // Each key field bound against the value the row holds.
  class SameAsHeld final : public Parameters {
   public:
    explicit SameAsHeld(const HeldValue* was) : was_(was) {}
    void BindNull(int) override { same_ = same_ && was_->kind == HeldValue::kNull; }
    void BindInt(int, int64_t v) override {
      same_ = same_ && was_->kind == HeldValue::kInt && was_->i == v;
    }
    void BindReal(int, double v) override {
      same_ = same_ && was_->kind == HeldValue::kReal && std::memcmp(&was_->d, &v, sizeof v) == 0;
    }
    void BindText(int, std::string_view v) override {
      same_ = same_ && was_->kind == HeldValue::kText && was_->s == v;
    }
    bool same() const { return same_; }

   private:
    const HeldValue* was_;
    bool same_ = true;
  };
  const HeldRow& held = deferrals_.LastTaken();
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (unkeyed_[i]) continue;
    SameAsHeld check(&held[i + 1]);
    // A value the field cannot bind is reported by the whole rewrite.
    if (!BindField(check, 1, i, true) || !check.same()) return false;
  }
  return true;
}

void File::Rep::Delete() {
  if (!Ready()) return;
  if (seq_.current_id == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  // A row of the statement answered last is one that no later statement of
  // the stream finds; any other may be.
  const bool answered =
      seq_.cursor == &answered_cursor_ && answered_cursor_.GaveLast(seq_.current_id);
  switch (deferrals_.Delete(seq_.current_id, seq_.cursor == &key_cursor_, answered)) {
    case Deferrals::DeleteWay::kFailed:
      return;
    case Deferrals::DeleteWay::kQueueFailed:
      seq_.current_id = 0;
      return;
    case Deferrals::DeleteWay::kQueued:
    case Deferrals::DeleteWay::kJoined:
      seq_.current_id = 0;
      ClearError();
      return;
    case Deferrals::DeleteWay::kNow:
      break;
  }
  if (!deferrals_.On<Event::kWriteAtOnce>()) return;
  Statement* st = Prepared(open_state_.remove, [&] { return sql_.Delete(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  st->BindInt(1, seq_.current_id);
  if (RunWrite(*st)) seq_.current_id = 0;
}

int32_t File::Rep::Records() {
  if (!Ready()) return -1;
  if (!deferrals_.On<Event::kCount>()) return -1;
  Statement* st = Prepared(open_state_.count, [&] { return sql_.Count(); });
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

void File::Rep::Send(std::string_view sql) {
  if (!Ready()) return;
  EndSequence();
  seq_.current_id = 0;
  pass_cursor_.Release();
  // Writes that wait in any file reach the tables before a statement can
  // read them. When the statement plainly reads only this file's table,
  // only the writes to it do, and of this file's adds only those that it
  // could find (all of them, or none, so that they keep their order). A
  // statement that continues a stream of repeated reads is answered from
  // the rows read ahead (a round trip saved on a server, a statement's own
  // search on SQLite): while the file holds the table's write lock in the
  // transaction, and no other file of the session works on the table.
  const std::optional<TableRead> read = ReadOfOwnTable(sql, desc_, table_);
  if (read) {
    const bool locked = txn_.locked_at == session().epoch() && db().InTransaction();
    switch (deferrals_.AnswerFromReadAhead(
        *read, sql, locked, session().OthersWorkOn(table_, self_), answered_cursor_.rows())) {
      case Deferrals::Answer::kAnswered:
        StartSequence(&answered_cursor_);
        ClearError();
        return;
      case Deferrals::Answer::kFailed:
        return;
      case Deferrals::Answer::kNo:
        break;
    }
    if (!session().FlushMembersTo(table_, self_)) return;
    Happening what;
    what.read = &*read;
    if (!deferrals_.On<Event::kOwnRead>(what)) return;
  } else {
    if (!deferrals_.On<Event::kOtherStatement>()) return;
    if (!session().FlushMembers()) return;
  }
  // Texts compare with trailing spaces not significant on every database.
  std::unique_ptr<Statement> st = db().Prepare(
      CompareTextsByKeyRule(sql, desc_, table_, db().dialect()), StatementKind::kPassThrough);
  if (!st) {
    DriverFailed();
    return;
  }
  // A statement that may change tables makes every file read them afresh.
  if (!st->ReadOnly()) session().Touch();
  const StepResult r = st->Step();
  if (r == StepResult::kError) {
    DriverFailed();
    return;
  }
  pass_cursor_.Start(&db(), std::move(st), r, desc_);
  if (pass_cursor_.has_row()) StartSequence(&pass_cursor_);
  ClearError();
}

}  // namespace quirv
