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
#include "platform/files/delete_run.h"
#include "platform/files/get_cache.h"
#include "platform/files/held_row.h"
#include "platform/files/key_walk.h"
#include "platform/files/repeated_read.h"
#include "platform/files/statement_reads.h"
#include "platform/files/stored_value.h"
#include "platform/files/table_statements.h"
#include "platform/files/write_queue.h"
#include "platform/session/operator.h"
#include "platform/values/names.h"
#include "platform/values/text.h"

namespace quirv {

// The file's state: which session it works on, the sequence that Next
// reads, the statements it prepared and the helpers that own the rest.
class File::Rep {
 public:
  Rep(File* self, const RecordDesc& desc, void* record, std::string table)
      : self_(self),
        desc_(desc),
        record_(record),
        table_(std::move(table)),
        sql_(desc, table_),
        queue_(desc, table_),
        run_(sql_) {}

  int AddKey(Key* key) {
    keys_.push_back(key);
    cache_.AddKey();
    get_by_key_.emplace_back();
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
  int64_t current_id() const { return current_id_; }
  void Send(std::string_view sql);
  bool FlushPending();
  bool Repeats(const TableRead& read, std::string_view sql);
  void DiscardPending() {
    queue_.Discard();
    run_.Discard();
  }
  void ReleaseSession();

  File* self_;
  const RecordDesc& desc_;
  void* record_;
  std::string table_;
  std::vector<Key*> keys_;
  bool open_ = false;

 private:
  bool Ready();  // open, with a session; sets an error otherwise
  Connection& db() const { return session_->connection(); }
  void DriverFailed() { SetError(db().LastStatus()); }
  // The statement in `slot`, prepared first from the text that `sql()`
  // builds when the slot is empty; nullptr, with the error set, when it
  // does not prepare.
  template <class BuildSql>
  Statement* Prepared(std::unique_ptr<Statement>& slot, BuildSql sql);
  bool FlushQueue();
  bool SendRun();
  bool KeysAsRead();
  bool RunWrite(Statement& st);
  void EndSequence();

  // The record buffer as parameters, and result rows into it.
  bool BindField(Parameters& p, int index, size_t field, bool in_place);
  bool BindFields(Parameters& p, int first);
  void BindKeyFields(Parameters& p, const Key& key, int first, bool in_place);
  void KeyPosition(const std::vector<int>& fields, HeldRow* row);
  void ReadRow(const ResultRow& row);
  void ReadHeldRow(const HeldRow& row);
  void ReadMappedRow(const ResultRow& row);
  void ReadField(size_t field, const StoredValue& value);
  [[noreturn]] void RefuseRow(const FieldInfo& field, const StoredValueProblem& problem);
  void WritingCurrent(bool rewrite);

  TableStatements sql_;
  Session* session_ = nullptr;
  bool streamed_ = false;
  int mode_ = 0;
  // The record last read: its row identity, 0 when there is none.
  int64_t current_id_ = 0;
  // Rows of key fields made from the buffer, kept for their storage.
  HeldRow position_;
  HeldRow bound_;

  // The sequence that Next reads.
  enum class Sequence { kNone, kKey, kFileOrder, kPassThrough, kRepeated, kEnded };
  Sequence sequence_ = Sequence::kNone;
  KeyWalk walk_;
  GetCache cache_;
  WriteQueue queue_;
  // Deletes of rows that the walk took one after another, where the
  // dialect sends each delete at once.
  DeleteRun run_;

  // The last pass-through statement and the mapping of its result columns
  // onto the record: the field of each column (-1: none), and the column of
  // the row identity (-1: none).
  std::unique_ptr<Statement> pass_through_;
  std::vector<int> pass_columns_;
  int pass_id_column_ = -1;
  // The column names that pass_columns_ and pass_id_column_ were made for:
  // a statement sent again with the same columns (a purge per employee)
  // keeps them.
  std::vector<std::string> pass_names_;
  bool pass_pending_row_ = false;
  // Pass-through statements answered from rows read ahead, and the rows of
  // the one sent last, which Next reads (kRepeated): the row identity of
  // the one read last.
  RepeatedRead repeats_;
  std::vector<HeldRow> answer_;
  size_t answer_pos_ = 0;
  int64_t answered_id_ = 0;
  // The epoch of the session when the file took the table's write lock
  // for the transaction (nothing else writes to the table until it ends).
  std::optional<uint64_t> locked_at_;

  // Prepared statements, reused for the whole time the file is open.
  std::vector<std::unique_ptr<Statement>> get_by_key_;
  std::unique_ptr<Statement> insert_;
  std::unique_ptr<Statement> update_;
  // The rewrite of the fields that are in none of the file's keys
  // (unkeyed_[i]), for a row whose key fields stay exactly as they are.
  std::unique_ptr<Statement> update_unkeyed_;
  std::vector<bool> unkeyed_;
  // The row that the walk took last, while the buffer may still hold it as
  // read: its identity (0: none) and the session's epoch then.
  int64_t as_read_id_ = 0;
  uint64_t as_read_epoch_ = 0;
  std::unique_ptr<Statement> delete_;
  std::unique_ptr<Statement> count_;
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
int64_t File::CurrentId() const { return rep_->current_id(); }
void File::Send(std::string_view sql) { rep_->Send(sql); }
bool File::FlushPending() { return rep_->FlushPending(); }
bool File::WorksOn(std::string_view table) const { return SameName(table, rep_->table_); }
void File::DiscardPending() { rep_->DiscardPending(); }
void File::ReleaseSession() { rep_->ReleaseSession(); }

void File::Rep::ReleaseSession() {
  if (session_ != nullptr) {
    // A run of deletes belongs to the transaction under way, as a delete
    // sent at once would: it is sent unless the transaction has ended.
    if (!run_.empty() && db().InTransaction()) {
      Status ignored;
      (void)run_.Send(&ignored);
    }
    session_->Detach(self_);
  }
  sequence_ = Sequence::kNone;
  walk_.Release();
  for (auto& s : get_by_key_) s.reset();
  insert_.reset();
  update_.reset();
  update_unkeyed_.reset();
  delete_.reset();
  count_.reset();
  pass_through_.reset();
  repeats_.Forget();
  queue_.Use(nullptr);
  run_.Use(nullptr);
  cache_.Reset();
  session_ = nullptr;
  open_ = false;
  streamed_ = false;
  current_id_ = 0;
}

bool File::Rep::Ready() {
  if (!open_ || session_ == nullptr) {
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

// The writes that wait in the file reach the table; false, with the
// driver's error set, when they fail.
bool File::Rep::FlushQueue() {
  if (!SendRun()) return false;
  if (queue_.Flush()) return true;
  DriverFailed();
  return false;
}

// The run of deletes goes out before anything else the file does; false,
// with the error of the first delete that failed, when one did.
bool File::Rep::SendRun() {
  run_.Interrupted();
  if (run_.empty()) return true;
  Status failure;
  if (run_.Send(&failure)) return true;
  SetError(failure);
  return false;
}

void File::Rep::Open(int mode) {
  Session* session = Session::Current();
  if (session == nullptr) {
    SetError(kFileNotOpen, "File Not Open: no database session");
    return;
  }
  if (open_ && session_ == session) {
    ClearError();
    return;
  }
  // Open on another session: that session must forget this file.
  if (open_) ReleaseSession();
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
  const int share = mode & 0xF0;
  if (share == kDenyWrite || share == kDenyAll) {
    Status s = session->LockForWriting();
    if (s) s = c.LockTable(table_);
    if (!s) {
      SetError(s);
      return;
    }
    locked_at_ = session->epoch();
  } else {
    locked_at_.reset();
  }
  session_ = session;
  // The session tells the file when it closes, even before the file has
  // prepared a statement on it.
  session_->Attach(self_);
  queue_.Use(&c);
  run_.Use(&c);
  mode_ = mode;
  open_ = true;
  streamed_ = false;
  current_id_ = 0;
  sequence_ = Sequence::kNone;
  ClearError();
}

void File::Rep::Close() {
  if (!open_) {
    ClearError();
    return;
  }
  Flush();
  ReleaseSession();
  ClearError();
}

void File::Rep::Stream() {
  if (!Ready()) return;
  streamed_ = true;
  ClearError();
}

void File::Rep::Flush() {
  if (!Ready()) return;
  if (!FlushQueue()) return;
  streamed_ = false;
  ClearError();
}

bool File::Rep::FlushPending() {
  if (!open_ || session_ == nullptr) return true;
  return FlushQueue();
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
  const std::string text = InvalidStoredValueText(table_, field.name, current_id_, problem);
  SetError(kInvalidStoredValue, text);
  FinalStopPrompt(text);
}

// A row of the file's own statements: ID, then every field.
void File::Rep::ReadRow(const ResultRow& row) {
  current_id_ = row.ColumnInt(0);
  for (size_t i = 0; i < desc_.size(); ++i) ReadField(i, ColumnValue(row, 1 + static_cast<int>(i)));
}

// A row held by the walk or the get cache, of the same shape.
void File::Rep::ReadHeldRow(const HeldRow& row) {
  current_id_ = row[0].kind == HeldValue::kReal ? static_cast<int64_t>(row[0].d) : row[0].i;
  for (size_t i = 0; i < desc_.size(); ++i) ReadField(i, Held(row[i + 1]));
}

// A row of a pass-through statement, columns matched to fields by name.
void File::Rep::ReadMappedRow(const ResultRow& row) {
  ClearRecord(desc_, record_);
  current_id_ = pass_id_column_ >= 0 ? row.ColumnInt(pass_id_column_) : 0;
  for (size_t c = 0; c < pass_columns_.size(); ++c) {
    if (pass_columns_[c] >= 0) {
      ReadField(static_cast<size_t>(pass_columns_[c]), ColumnValue(row, static_cast<int>(c)));
    }
  }
}

void File::Rep::EndSequence() {
  walk_.End();
  if (pass_through_) pass_through_->Reset();
  sequence_ = Sequence::kEnded;
  pass_pending_row_ = false;
  answer_pos_ = answer_.size();
}

void File::Rep::Get(const Key& key) {
  if (!Ready()) return;
  if (!FlushQueue()) return;
  const bool cache = cache_.Usable(session_->epoch(), db().InTransaction());
  std::string cache_key;
  if (cache) {
    cache_key = GetCache::KeyText(desc_, record_, key.fields());
    if (const GetCache::Entry* hit = cache_.Find(key.index(), cache_key)) {
      if (!hit->found) {
        SetError(kRecordNotFound);
        return;
      }
      ReadHeldRow(hit->row);
      ClearError();
      return;
    }
  }
  Statement* st = Prepared(get_by_key_[static_cast<size_t>(key.index())],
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
      cache_.Remember(key.index(), std::move(cache_key), std::move(entry));
    }
    ReadRow(*st);
    st->Reset();
    ClearError();
  } else if (r == StepResult::kDone) {
    st->Reset();
    if (cache) cache_.Remember(key.index(), std::move(cache_key), GetCache::Entry{});
    SetError(kRecordNotFound);
  } else {
    DriverFailed();
    st->Reset();
  }
}

void File::Rep::Set(const Key& key) {
  if (!Ready()) return;
  if (!SendRun()) return;
  KeyPosition(key.fields(), &position_);
  if (walk_.Resume(key.index(), position_, session_->epoch(), db().InTransaction())) {
    current_id_ = 0;
    ClearError();
    return;
  }
  if (!FlushQueue()) return;
  EndSequence();
  if (!walk_.StartKey(db(), sql_, key.index(), key.fields(), position_)) {
    DriverFailed();
    return;
  }
  sequence_ = Sequence::kKey;
  current_id_ = 0;
  ClearError();
}

void File::Rep::Set() {
  if (!Ready()) return;
  if (!FlushQueue()) return;
  EndSequence();
  if (!walk_.StartFileOrder(db(), sql_, desc_.size() + 1)) {
    DriverFailed();
    return;
  }
  sequence_ = Sequence::kFileOrder;
  current_id_ = 0;
  ClearError();
}

void File::Rep::Next() {
  if (!Ready()) return;
  if (sequence_ == Sequence::kNone) Set();
  if (sequence_ == Sequence::kKey || sequence_ == Sequence::kFileOrder) {
    // A run of deletes ends at a row taken and not deleted.
    if (!run_.empty() && !run_.JoinedLast() && !SendRun()) {
      current_id_ = 0;
      EndSequence();
      return;
    }
    // The file's own waiting writes reach the table before it is read,
    // unless they are all of rows the walk has taken (deletes, and rewrites
    // that keep the key), with nothing else changed since the rows were read
    // ahead: the rows after them read the same either way, and the writes go
    // on waiting for a full batch.
    if (walk_.NeedsRead(session_->epoch())) {
      const bool taken_only = !walk_.changed() && walk_.epoch() == session_->epoch();
      bool read = taken_only ? SendRun() : FlushQueue();
      if (read && !walk_.Read(session_->epoch())) {
        DriverFailed();
        read = false;
      }
      if (!read) {
        current_id_ = 0;
        EndSequence();
        return;
      }
    }
    const HeldRow* row = walk_.Take();
    if (row == nullptr) {
      // A run of deletes ends with its walk.
      if (SendRun()) SetError(kRecordNotAvailable);
      current_id_ = 0;
      EndSequence();
      return;
    }
    run_.Taken();
    ReadHeldRow(*row);
    as_read_id_ = current_id_;
    as_read_epoch_ = session_->epoch();
    ClearError();
    return;
  }
  if (sequence_ == Sequence::kRepeated) {
    if (answer_pos_ < answer_.size()) {
      ReadHeldRow(answer_[answer_pos_++]);
      answered_id_ = current_id_;
      ClearError();
      return;
    }
    SetError(kRecordNotAvailable);
    current_id_ = 0;
    EndSequence();
    return;
  }
  if (sequence_ != Sequence::kPassThrough) {
    SetError(kRecordNotAvailable);
    return;
  }
  if (pass_pending_row_) {
    pass_pending_row_ = false;
    ReadMappedRow(*pass_through_);
    ClearError();
    return;
  }
  const StepResult r = pass_through_->Step();
  if (r == StepResult::kRow) {
    ReadMappedRow(*pass_through_);
    ClearError();
    return;
  }
  if (r == StepResult::kError) {
    DriverFailed();
  } else {
    SetError(kRecordNotAvailable);
  }
  current_id_ = 0;
  EndSequence();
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
  if (!SendRun()) return;
  cache_.Forget();
  walk_.Changed();
  if (repeats_.active()) {
    const FieldRef f = desc_.At(record_, repeats_.field());
    repeats_.Writing(f.info().get_text(f.address()));
  }
  if (streamed_ && queue_.BatchesAdds()) {
    // Kept for the next batch; the whole batch is checked when it is sent.
    if (!BindFields(queue_.StartAdd(), 1)) {
      queue_.CancelAdd();
      return;
    }
    // A full batch goes out now; once it is sent, no earlier error stays.
    if (queue_.EndAdd()) {
      if (FlushQueue()) ClearError();
      return;
    }
    ClearError();
    return;
  }
  Statement* st = Prepared(insert_, [&] { return sql_.Insert(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  if (!BindFields(*st, 1)) return;
  RunWrite(*st);
}

// The record about to be rewritten (`rewrite`) or deleted: when it is the
// row the walk took last, with its key fields as they were, the rows read
// ahead still hold, but it may not be read again from them. Any other row
// may lie ahead in them.
void File::Rep::WritingCurrent(bool rewrite) {
  if (!walk_.IsLastTaken(current_id_)) {
    walk_.Changed();
    return;
  }
  if (rewrite) {
    KeyPosition(walk_.key_fields(), &position_);
    if (!walk_.SameKeyAsLast(position_)) {
      walk_.Changed();
      return;
    }
  }
  walk_.LastTakenWritten();
}

void File::Rep::Put() {
  if (!Ready()) return;
  if (!SendRun()) return;
  cache_.Forget();
  if (current_id_ == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  const bool keys_as_read = KeysAsRead();
  as_read_id_ = 0;
  // A row whose key fields stay exactly as read keeps its place in the walk.
  if (keys_as_read) {
    walk_.LastTakenWritten();
  } else {
    WritingCurrent(true);
  }
  repeats_.Stop();
  if (queue_.BatchesRewrites()) {
    HeldRow values;
    HeldParameters capture(&values);
    if (!BindFields(capture, 1)) return;
    if (queue_.QueueRewrite(current_id_, std::move(values))) {
      if (FlushQueue()) ClearError();
    } else {
      ClearError();
    }
    return;
  }
  if (keys_as_read) {
    // The key fields' columns are left as they are: their index entries
    // are not written again.
    Statement* st =
        Prepared(update_unkeyed_, [&] { return sql_.Update(db().dialect(), unkeyed_); });
    if (st == nullptr) return;
    st->Reset();
    int n = 1;
    for (size_t i = 0; i < desc_.size(); ++i) {
      if (unkeyed_[i] && !BindField(*st, n++, i, true)) return;
    }
    st->BindInt(n, current_id_);
    RunWrite(*st);
    return;
  }
  Statement* st = Prepared(update_, [&] { return sql_.Update(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  if (!BindFields(*st, 1)) return;
  st->BindInt(static_cast<int>(desc_.size()) + 1, current_id_);
  RunWrite(*st);
}

// True when the buffer holds the row that the walk took last, not written
// since, and every field of the file's keys holds exactly what the table
// holds (the same kind and value: a rewrite would store it unchanged).
bool File::Rep::KeysAsRead() {
  if (current_id_ == 0 || current_id_ != as_read_id_ || as_read_epoch_ != session_->epoch() ||
      sequence_ != Sequence::kKey || !walk_.IsLastTaken(current_id_)) {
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
  const HeldRow& held = walk_.LastTaken();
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
  cache_.Forget();
  if (current_id_ == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  // The row that the walk just took, with nothing done on the file since,
  // from rows read ahead among which no change of the file put a row.
  const bool joins = sequence_ == Sequence::kKey && walk_.IsLastTaken(current_id_) &&
                     !walk_.changed() && run_.MayJoin(walk_.key()) && db().InTransaction();
  WritingCurrent(false);
  // A row of the statement answered last is one that no later statement of
  // the stream finds; any other may be.
  if (!(sequence_ == Sequence::kRepeated && current_id_ == answered_id_)) repeats_.Stop();
  if (queue_.BatchesDeletes()) {
    // Sent with the next batch; the row is gone for every later read.
    const bool full = queue_.QueueDelete(current_id_);
    current_id_ = 0;
    if (!full) {
      ClearError();
    } else if (!queue_.FlushDeletes()) {
      DriverFailed();
    } else {
      ClearError();
    }
    return;
  }
  if (joins) {
    // Sent with the rows the walk takes next and deletes too, or before
    // anything else the file does; the row is gone for every later read.
    run_.Join(walk_.key(), walk_.key_fields(), walk_.LastTaken());
    current_id_ = 0;
    ClearError();
    return;
  }
  if (!SendRun()) return;
  Statement* st = Prepared(delete_, [&] { return sql_.Delete(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  st->BindInt(1, current_id_);
  if (RunWrite(*st)) current_id_ = 0;
}

int32_t File::Rep::Records() {
  if (!Ready()) return -1;
  if (!FlushQueue()) return -1;
  Statement* st = Prepared(count_, [&] { return sql_.Count(); });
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

// A statement that continues a stream of repeated reads is answered from
// the rows read ahead (a round trip saved on a server, a statement's own
// search on SQLite): while the file holds the table's write lock in the
// transaction, and no other file of the session works on the table.
bool File::Rep::Repeats(const TableRead& read, std::string_view sql) {
  if (locked_at_ != session_->epoch() || !db().InTransaction() ||
      session_->OthersWorkOn(table_, self_)) {
    repeats_.Forget();
    return false;
  }
  bool started = false;
  if (!repeats_.Answers(read, sql, session_->epoch(), &started)) return false;
  // The rows read ahead are read after the file's own waiting writes;
  // later ones are of rows that no later statement of the stream finds.
  if (started && !FlushQueue()) {
    repeats_.Stop();
    return true;
  }
  // Should reading ahead fail, the statement runs as it is written and
  // reports what it meets.
  if (!repeats_.Rows(db(), sql_, desc_, table_, &answer_)) return false;
  answer_pos_ = 0;
  answered_id_ = 0;
  sequence_ = Sequence::kRepeated;
  ClearError();
  return true;
}

void File::Rep::Send(std::string_view sql) {
  if (!Ready()) return;
  EndSequence();
  current_id_ = 0;
  pass_through_.reset();
  // Writes that wait in any file reach the tables before a statement can
  // read them. When the statement plainly reads only this file's table,
  // only the writes to it do, and of this file's adds only those that it
  // could find (all of them, or none, so that they keep their order).
  const std::optional<TableRead> read = ReadOfOwnTable(sql, desc_, table_);
  if (!read) repeats_.Stop();
  if (read && Repeats(*read, sql)) return;
  if (read) {
    if (!session_->FlushMembersTo(table_, self_) || !SendRun()) return;
    if (!queue_.FlushForRead(*read)) {
      DriverFailed();
      return;
    }
  } else if (!session_->FlushMembers()) {
    return;
  }
  // Texts compare with trailing spaces not significant on every database.
  pass_through_ = db().Prepare(CompareTextsByKeyRule(sql, desc_, table_, db().dialect()),
                               StatementKind::kPassThrough);
  if (!pass_through_) {
    DriverFailed();
    return;
  }
  Statement& st = *pass_through_;
  // A statement that may change tables makes every file read them afresh.
  if (!st.ReadOnly()) session_->Touch();
  const StepResult r = st.Step();
  if (r == StepResult::kError) {
    DriverFailed();
    pass_through_.reset();
    return;
  }
  const int columns = st.ColumnCount();
  bool same_columns = pass_names_.size() == static_cast<size_t>(columns);
  for (int c = 0; same_columns && c < columns; ++c) {
    same_columns = st.ColumnName(c) == pass_names_[static_cast<size_t>(c)];
  }
  if (!same_columns) {
    pass_names_.assign(static_cast<size_t>(columns), std::string());
    pass_columns_.assign(static_cast<size_t>(columns), -1);
    pass_id_column_ = -1;
    for (int c = 0; c < columns; ++c) {
      const std::string_view name = st.ColumnName(c);
      pass_names_[static_cast<size_t>(c)] = name;
      if (SameName(name, kIdColumn)) {
        pass_id_column_ = c;
        continue;
      }
      pass_columns_[static_cast<size_t>(c)] = desc_.Find(name);
    }
  }
  pass_pending_row_ = r == StepResult::kRow;
  if (pass_pending_row_) sequence_ = Sequence::kPassThrough;
  ClearError();
}

}  // namespace quirv
