#include "platform/files/file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/drivers/catalog.h"
#include "platform/drivers/text_comparisons.h"
#include "platform/errors.h"
#include "platform/files/file_rep.h"
#include "platform/files/statement_reads.h"
#include "platform/values/names.h"

namespace quirv {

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
bool File::WriteSkipped() const { return rep_->write_skipped_; }
int32_t File::Records() { return rep_->Records(); }
int64_t File::CurrentId() const { return rep_->current_id(); }
std::vector<StoredText> File::TextsAsStored() const { return rep_->TextsAsStored(); }
void File::Send(std::string_view sql) { rep_->Send(sql); }
Status File::FlushPending() { return rep_->FlushPending(); }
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
  write_skipped_ = false;
  if (!open_ || open_state_.session == nullptr) {
    SetError(kFileNotOpen);
    return false;
  }
  return true;
}

template <class BuildSql>
Statement* File::Rep::Prepared(std::unique_ptr<Statement>& slot, BuildSql sql) {
  if (!slot) {
    if (!Succeeded(db().Prepare(sql(), StatementKind::kBounded, &slot))) return nullptr;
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
  if (!Succeeded(TableExists(c, table_, &exists))) return;
  if (!exists) {
    SetError(kFileNotFound, std::string(ErrorText(kFileNotFound)) + " (" + table_ + ")");
    return;
  }
  std::vector<std::string> columns;
  if (!Succeeded(TableColumns(c, table_, &columns))) return;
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
  bool narrow_rewrites = false;
  bool reads_ahead = false;
  if (!Succeeded(DeferrableWrites(c, table_, desc_, &deferrable, &narrow_rewrites, &reads_ahead))) {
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
  deferrals_.Use(session, deferrable, narrow_rewrites, reads_ahead);
  open_state_.mode = mode;
  open_ = true;
  open_state_.streamed = false;
  seq_.Reset();
  ClearError();
}

void File::Rep::Close() {
  // The release sends what waits.
  if (open_) ReleaseSession();
  ClearError();
}

void File::Rep::Stream() {
  if (!Ready()) return;
  open_state_.streamed = true;
  ClearError();
}

void File::Rep::Flush() {
  if (!Ready()) return;
  if (!Succeeded(deferrals_.On<Event::kFlush>())) return;
  open_state_.streamed = false;
  ClearError();
}

Status File::Rep::FlushPending() {
  if (!open_ || open_state_.session == nullptr) return Status::Ok();
  Status s = deferrals_.On<Event::kFlush>();
  (void)Succeeded(s);
  return s;
}

void File::Rep::Get(const Key& key) {
  if (!Ready()) return;
  if (!Succeeded(deferrals_.On<Event::kGet>())) return;
  const bool cache = deferrals_.CacheUsable();
  std::string cache_key;
  if (cache) {
    cache_key = GetCache::KeyText(desc_, record_, key.fields());
    if (const GetCache::Entry* hit = deferrals_.Cached(key.index(), cache_key)) {
      if (!hit->found) {
        SetError(kRecordNotFound);
        return;
      }
      io_.ReadHeld(hit->row);
      seq_.current_id = io_.read_id();
      ClearError();
      return;
    }
  }
  Statement* st = Prepared(open_state_.get_by_key[static_cast<size_t>(key.index())],
                           [&] { return sql_.GetByKey(db().dialect(), key.fields()); });
  if (st == nullptr) return;
  st->Reset();
  io_.BindKeyFields(*st, key.fields(), 1, true);
  bool row = false;
  const Status s = st->Step(&row);
  if (row) {
    if (cache) {
      GetCache::Entry entry;
      entry.found = true;
      HoldRow(*st, &entry.row);
      deferrals_.RememberGet(key.index(), std::move(cache_key), std::move(entry));
    }
    io_.ReadRow(*st);
    seq_.current_id = io_.read_id();
    st->Reset();
    ClearError();
  } else if (s.ok()) {
    st->Reset();
    if (cache) deferrals_.RememberGet(key.index(), std::move(cache_key), GetCache::Entry{});
    SetError(kRecordNotFound);
  } else {
    SetError(s);
    st->Reset();
  }
}

void File::Rep::Set(const Key& key) {
  if (!Ready()) return;
  if (!Succeeded(deferrals_.On<Event::kResumeWalk>())) return;
  io_.KeyPosition(key.fields(), &position_);
  if (seq_.cursor == &key_cursor_ && deferrals_.ResumeWalk(key.index(), position_)) {
    seq_.current_id = 0;
    ClearError();
    return;
  }
  if (!Succeeded(deferrals_.On<Event::kStartWalk>())) return;
  EndSequence();
  if (!Succeeded(deferrals_.StartKeyWalk(key.index(), key.fields(), position_))) return;
  StartSequence(&key_cursor_);
  ClearError();
}

void File::Rep::Set() {
  if (!Ready()) return;
  if (!Succeeded(deferrals_.On<Event::kStartWalk>())) return;
  EndSequence();
  if (!Succeeded(deferrals_.StartFileOrderWalk())) return;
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
  bool row = false;
  if (const Status s = seq_.cursor->Next(io_, &row); !s || !row) {
    // At the end, or on a failure: the sequence has ended.
    if (s.ok()) {
      SetError(kRecordNotAvailable);
    } else {
      SetError(s);
    }
    seq_.current_id = 0;
    EndSequence();
    return;
  }
  seq_.current_id = io_.read_id();
  seq_.as_read_id = seq_.current_id;
  seq_.as_read_epoch = session().epoch();
  ClearError();
}

// Runs a bound write statement to its end and reports its outcome.
bool File::Rep::RunWrite(Statement& st) {
  bool row = false;
  const Status s = st.Step(&row);
  const bool ok = Succeeded(s);
  write_skipped_ = ok && st.Changes() == 0;
  st.Reset();
  if (ok) ClearError();
  return ok;
}

void File::Rep::Add() {
  if (!Ready()) return;
  io_.ForgetStoredTexts();
  if (!Succeeded(deferrals_.BeforeAdd(record_))) return;
  if (deferrals_.AddsWait(open_state_.streamed)) {
    // Kept for the next batch; the whole batch is checked when it is sent.
    if (!Succeeded(io_.BindFields(deferrals_.StartAdd(), 1))) {
      deferrals_.CancelAdd();
      return;
    }
    // A full batch goes out now; once it is sent, no earlier error stays.
    if (Succeeded(deferrals_.EndAdd())) ClearError();
    return;
  }
  if (!Succeeded(deferrals_.On<Event::kWriteAtOnce>())) return;
  Statement* st = Prepared(open_state_.insert, [&] { return sql_.Insert(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  if (!Succeeded(io_.BindFields(*st, 1))) return;
  RunWrite(*st);
}

void File::Rep::Put() {
  if (!Ready()) return;
  io_.RewriteStarts();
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
    io_.KeyPosition(deferrals_.WalkKeyFields(), &position_);
    what.last_taken_kept = deferrals_.SameKeyAsLast(position_);
  }
  if (!Succeeded(deferrals_.On<Event::kPut>(what))) return;
  if (deferrals_.RewritesWait()) {
    HeldRow values;
    HeldParameters capture(&values);
    if (!Succeeded(io_.BindFields(capture, 1))) return;
    if (Succeeded(deferrals_.QueueRewrite(seq_.current_id, std::move(values)))) ClearError();
    return;
  }
  if (!Succeeded(deferrals_.On<Event::kWriteAtOnce>())) return;
  Statement* st = nullptr;
  int n = static_cast<int>(desc_.size()) + 1;
  if (keys_as_read) {
    // The key fields' columns are left as they are: their index entries
    // are not written again. Where the table allows it, so are the other
    // columns that hold what was read.
    const std::vector<bool>* changed = nullptr;
    if (deferrals_.NarrowsRewrites() && !session().OthersWorkOn(table_, self_)) {
      io_.ChangedFromHeld(unkeyed_, deferrals_.LastTaken(), &changed_);
      if (std::find(changed_.begin(), changed_.end(), true) == changed_.end()) {
        // The row holds the record already.
        ClearError();
        return;
      }
      changed = &changed_;
    }
    const std::vector<bool>* set = nullptr;
    if (!Succeeded(open_state_.rewrites.Unkeyed(db(), sql_, unkeyed_, changed, &st, &set))) return;
    st->Reset();
    if (!Succeeded(io_.BindFieldsWhere(*st, 1, *set, &n))) return;
  } else {
    if (!Succeeded(open_state_.rewrites.EveryField(db(), sql_, &st))) return;
    st->Reset();
    if (!Succeeded(io_.BindFields(*st, 1))) return;
  }
  st->BindInt(n, seq_.current_id);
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
  // Each key field as the row holds it.
  return io_.SameAsHeld(unkeyed_, deferrals_.LastTaken());
}

void File::Rep::Delete() {
  if (!Ready()) return;
  io_.ForgetStoredTexts();
  if (seq_.current_id == 0) {
    SetError(kRecordNotAvailable);
    return;
  }
  // A row of the statement answered last is one that no later statement of
  // the stream finds; any other may be.
  const bool answered =
      seq_.cursor == &answered_cursor_ && answered_cursor_.GaveLast(seq_.current_id);
  Deferrals::DeleteWay way = Deferrals::DeleteWay::kFailed;
  if (const Status s =
          deferrals_.Delete(seq_.current_id, seq_.cursor == &key_cursor_, answered, &way);
      !s) {
    SetError(s);
  }
  switch (way) {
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
  if (!Succeeded(deferrals_.On<Event::kWriteAtOnce>())) return;
  Statement* st = Prepared(open_state_.remove, [&] { return sql_.Delete(db().dialect()); });
  if (st == nullptr) return;
  st->Reset();
  st->BindInt(1, seq_.current_id);
  if (RunWrite(*st)) seq_.current_id = 0;
}

int32_t File::Rep::Records() {
  if (!Ready()) return -1;
  if (!Succeeded(deferrals_.On<Event::kCount>())) return -1;
  Statement* st = Prepared(open_state_.count, [&] { return sql_.Count(); });
  if (st == nullptr) return -1;
  st->Reset();
  bool row = false;
  if (const Status s = st->Step(&row); !row) {
    // A count always gives its row.
    SetError(s);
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
  // What waits goes out first, or the statement is answered from the rows
  // of a stream of repeated reads (a round trip saved on a server, a
  // statement's own search on SQLite): while the file holds the table's
  // write lock in the transaction, and no other file of the session works
  // on the table.
  const std::optional<TableRead> read = ReadOfOwnTable(sql, desc_, table_);
  const bool locked = read && txn_.locked_at == session().epoch() && db().InTransaction();
  bool answered = false;
  if (!Succeeded(deferrals_.BeforeStatement(read ? &*read : nullptr, sql, locked, self_,
                                            answered_cursor_.rows(), &answered))) {
    return;
  }
  if (answered) {
    StartSequence(&answered_cursor_);
    ClearError();
    return;
  }
  // Texts compare with trailing spaces not significant on every database.
  std::unique_ptr<Statement> st;
  if (!Succeeded(db().Prepare(CompareTextsByKeyRule(sql, desc_, table_, db().dialect()),
                              StatementKind::kPassThrough, &st))) {
    return;
  }
  // A statement that may change tables makes every file read them afresh.
  if (!st->ReadOnly()) session().Touch();
  bool row = false;
  if (!Succeeded(st->Step(&row))) return;
  pass_cursor_.Start(std::move(st), row, desc_);
  if (pass_cursor_.has_row()) StartSequence(&pass_cursor_);
  ClearError();
}

}  // namespace quirv
