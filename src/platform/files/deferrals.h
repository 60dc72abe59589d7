// The one owner of what a data file defers: the delete run, the write
// queue, the get cache, the walk with its rows read ahead and the stream
// of repeated reads. The file tells it of each event (deferral_events.h
// lists them and which helper hears which); it tells the helpers, in a
// fixed order, without a virtual call. A failure of what an event sends
// is the event's: the file then stops the operation and reports it.
//
// Each helper answers the same three calls (DeferringHelper below):
// SendDeferred, ForgetDeferred and Hear; what else it does is asked
// through the owner's operations here.
#ifndef QUIRV_PLATFORM_FILES_DEFERRALS_H_
#define QUIRV_PLATFORM_FILES_DEFERRALS_H_

#include <cassert>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/deferral_events.h"
#include "platform/files/delete_run.h"
#include "platform/files/get_cache.h"
#include "platform/files/held_row.h"
#include "platform/files/held_rows.h"
#include "platform/files/key_walk.h"
#include "platform/files/repeated_read.h"
#include "platform/files/table_statements.h"
#include "platform/files/write_deferral.h"
#include "platform/files/write_queue.h"
#include "platform/records/field.h"
#include "platform/session/session.h"
#include "platform/status.h"

namespace quirv {

template <class H>
concept DeferringHelper = requires(H& h, Event e, const Happening& what) {
  { h.SendDeferred() } -> std::same_as<Status>;
  h.ForgetDeferred();
  { h.Hear(e, what) } -> std::same_as<Status>;
};

static_assert(DeferringHelper<DeleteRun>);
static_assert(DeferringHelper<WriteQueue>);
static_assert(DeferringHelper<GetCache>);
static_assert(DeferringHelper<KeyWalk>);
static_assert(DeferringHelper<RepeatedRead>);

class Deferrals {
 public:
  // `desc` and `sql` must outlive this object.
  Deferrals(const RecordDesc& desc, const std::string& table, const TableStatements& sql)
      : desc_(desc), table_(table), sql_(sql), queue_(desc, table), run_(sql) {}
  Deferrals(const Deferrals&) = delete;
  Deferrals& operator=(const Deferrals&) = delete;

  // One more key of the file (keys are numbered from 0).
  void AddKey() { cache_.AddKey(); }

  // The file opens on `session`. `deferrable` says which of its writes may
  // wait at all (write_deferral.h): an add, rewrite or delete that may not
  // goes out when asked, so that a refusal is reported by its own call.
  // `narrow_rewrites` says whether a rewrite of a row as read may set only
  // the columns that changed (write_deferral.h, JudgeNarrowRewrites).
  // `reads_ahead` says whether rows may be read before they are asked for
  // (JudgeReadsAhead): where not, the walk reads each row when it is
  // taken and never goes on from a row it read, gets are not cached and
  // pass-through statements are not answered from rows read ahead.
  // REQUIRES: the file is not using a session.
  void Use(Session* session, const DeferredWrites& deferrable, bool narrow_rewrites,
           bool reads_ahead) {
    assert(session_ == nullptr);
    session_ = session;
    connection_ = &session->connection();
    deferrable_ = deferrable;
    narrow_rewrites_ = narrow_rewrites;
    reads_ahead_ = reads_ahead;
    walk_.ReadAhead(reads_ahead);
    epoch_ = session->epoch();
    queue_.Use(connection_);
    run_.Use(connection_);
  }
  // The release event, which sends what waits; then every helper lets go
  // of the connection. Returns the failure of what it sent.
  Status Release();

  // The event `E`: every helper hears it as its row of the table says.
  // Fails when what it sent failed.
  template <Event E>
  Status On(const Happening& what = Happening()) {
    Sync();
    Status failure = Dispatch<E>(what);
    CheckInvariants();
    return failure;
  }

  // Debug builds: asserts the invariants of the table on the helpers'
  // state.
  void CheckInvariants() const {
#ifndef NDEBUG
    assert(run_.empty() || queue_.empty());
    assert(run_.empty() || walk_.by_key());
#endif
  }

  // The get cache: usable inside a transaction only.
  bool CacheUsable() const { return reads_ahead_ && connection_->InTransaction(); }
  const GetCache::Entry* Cached(int key, const std::string& text) const {
    return cache_.Find(key, text);
  }
  void RememberGet(int key, std::string text, GetCache::Entry entry) {
    cache_.Remember(key, std::move(text), std::move(entry));
  }

  // The walk.
  Status StartKeyWalk(int key, const std::vector<int>& fields, const HeldRow& start) {
    return walk_.StartKey(*connection_, sql_, key, fields, start);
  }
  Status StartFileOrderWalk() { return walk_.StartFileOrder(*connection_, sql_, desc_.size() + 1); }
  bool ResumeWalk(int key, const HeldRow& start) {
    return walk_.Resume(key, start, session_->epoch(), connection_->InTransaction());
  }
  void EndWalk() { walk_.End(); }
  // The walk's next row into *row, after the events next row, read ahead
  // (or read taken only) as it needs; *taken is false at the end of the
  // walk, and on a failure. The row is valid until the walk reads again.
  Status TakeWalkRow(HeldRowView* row, bool* taken) {
    *taken = false;
    if (Status s = On<Event::kNextRow>(); !s) return s;
    if (walk_.NeedsRead(session_->epoch())) {
      // The file's own waiting writes reach the table before it is read,
      // unless they are all of rows the walk has taken, with nothing else
      // changed since the rows were read ahead.
      const bool taken_only = !walk_.changed() && walk_.epoch() == session_->epoch();
      if (Status s = taken_only ? On<Event::kReadTakenOnly>() : On<Event::kReadAhead>(); !s) {
        return s;
      }
      if (Status s = walk_.Read(session_->epoch()); !s) return s;
    }
    if (!walk_.Take(row)) return On<Event::kWalkEnd>();
    run_.Taken();
    *taken = true;
    return Status::Ok();
  }
  bool IsLastTaken(int64_t id) const { return walk_.IsLastTaken(id); }
  // REQUIRES: IsLastTaken of the row's ID.
  HeldRowView LastTaken() const { return walk_.LastTaken(); }
  const std::vector<int>& WalkKeyFields() const { return walk_.key_fields(); }
  bool SameKeyAsLast(const HeldRow& now) { return walk_.SameKeyAsLast(now); }

  // Adds: the add event (told the text that the repeats compare, read
  // from `record`), then, when streamed adds wait, their queue.
  Status BeforeAdd(void* record) {
    Happening what;
    if (repeats_.active()) {
      const FieldRef f = desc_.At(record, repeats_.field());
      what.text = f.info().get_text(f.address());
    }
    return On<Event::kAdd>(what);
  }
  bool AddsWait(bool streamed) const {
    return streamed && deferrable_.adds && queue_.BatchesAdds();
  }
  Parameters& StartAdd() { return queue_.StartAdd(); }
  void CancelAdd() { queue_.CancelAdd(); }
  // Keeps the add bound; a full batch goes out (the flush event). Fails
  // when sending it failed.
  Status EndAdd() { return queue_.EndAdd() ? On<Event::kFlush>() : Status::Ok(); }

  // A rewrite of the row the walk took last, its key fields as read, may
  // set only the columns whose field changed (none: it is left out).
  bool NarrowsRewrites() const { return narrow_rewrites_; }

  // Rewrites that wait, where the driver has a bulk statement for them.
  bool RewritesWait() { return deferrable_.rewrites && queue_.BatchesRewrites(); }
  // Keeps the rewrite; a full batch goes out (the flush event). Fails when
  // sending it failed.
  Status QueueRewrite(int64_t id, HeldRow values) {
    return queue_.QueueRewrite(id, std::move(values)) ? On<Event::kFlush>() : Status::Ok();
  }

  // A delete of row `id`: the delete event, then where the delete goes.
  // `by_key` tells that the sequence is a walk by key, `answered` that the
  // row is one the repeats answered with. *way tells where it went.
  // On a failure, *way is kQueueFailed when the delete waits no more but
  // the batch it filled failed, or kFailed when the event failed and
  // nothing was done.
  enum class DeleteWay { kQueued, kQueueFailed, kJoined, kNow, kFailed };
  Status Delete(int64_t id, bool by_key, bool answered, DeleteWay* way);

  // A pass-through statement that plainly reads the file's own table
  // (`read`, the text `sql`): answered from the rows of a stream of
  // repeated reads into *rows, when the file holds the table's write lock
  // in the transaction (`locked`) and no other file of the session works
  // on the table (`others`); *answered tells whether it was. Fails when
  // what had to go out first failed.
  Status AnswerFromReadAhead(const TableRead& read, std::string_view sql, bool locked, bool others,
                             std::vector<HeldRow>* rows, bool* answered);
  // A pass-through statement `sql` is to run on the session, the file
  // being the session's member `self`. Writes that wait in any file reach
  // the tables before the statement can read them. When it plainly reads
  // only the file's own table (`read`, nullptr when not), only the writes
  // to it do, and of the file's adds only those that it could find (all of
  // them, or none, so that they keep their order); unless it is answered
  // from rows read ahead first (AnswerFromReadAhead, with `locked`, `rows`
  // and `answered`; `others`: whether another member works on the table).
  // Fails when what had to go out failed.
  Status BeforeStatement(const TableRead* read, std::string_view sql, bool locked,
                         const SessionMember* self, std::vector<HeldRow>* rows, bool* answered);

 private:
  // The helpers hear `E` in the order of the table's columns; the first
  // failure stops it, and is returned.
  template <Event E>
  Status Dispatch(const Happening& what) {
    constexpr EventRules rules = RulesOf(E);
    if (Status s = Apply<rules.run>(E, run_, what); !s) return s;
    if (Status s = Apply<rules.queue>(E, queue_, what); !s) return s;
    if (Status s = Apply<rules.cache>(E, cache_, what); !s) return s;
    if (Status s = Apply<rules.walk>(E, walk_, what); !s) return s;
    return Apply<rules.repeats>(E, repeats_, what);
  }
  template <Rule R, class H>
  static Status Apply(Event e, H& helper, const Happening& what) {
    if constexpr (R == Rule::kSend) {
      return helper.SendDeferred();
    } else if constexpr (R == Rule::kForget) {
      helper.ForgetDeferred();
      return Status::Ok();
    } else if constexpr (R == Rule::kHear) {
      return helper.Hear(e, what);
    } else {
      return Status::Ok();
    }
  }
  // The new epoch event, when the session's epoch moved since the last
  // event.
  void Sync() {
    if (session_ == nullptr || session_->epoch() == epoch_) return;
    epoch_ = session_->epoch();
    // A new epoch sends nothing, so it cannot fail.
    (void)On<Event::kNewEpoch>();
  }

  const RecordDesc& desc_;
  const std::string& table_;
  const TableStatements& sql_;
  Session* session_ = nullptr;
  Connection* connection_ = nullptr;
  DeferredWrites deferrable_;
  bool narrow_rewrites_ = false;
  bool reads_ahead_ = false;
  // The session's epoch at the last event.
  uint64_t epoch_ = 0;

  WriteQueue queue_;
  DeleteRun run_;
  GetCache cache_;
  KeyWalk walk_;
  RepeatedRead repeats_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_DEFERRALS_H_
