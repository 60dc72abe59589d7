#include "platform/files/deferrals.h"

namespace quirv {

Status Deferrals::Release() {
  Status failure;
  if (session_ != nullptr) {
    Happening what;
    what.in_transaction = connection_->InTransaction();
    failure = Dispatch<Event::kRelease>(what);
  }
  walk_.Release();
  repeats_.Forget();
  queue_.Use(nullptr);
  run_.Use(nullptr);
  cache_.Forget();
  session_ = nullptr;
  connection_ = nullptr;
  epoch_ = 0;
  return failure;
}

Status Deferrals::Delete(int64_t id, bool by_key, bool answered, DeleteWay* way) {
  Happening what;
  what.row = id;
  what.answered = answered;
  const bool queued = deferrable_.deletes && queue_.BatchesDeletes();
  // The row that the walk just took, with nothing done on the file since,
  // from rows read ahead among which no change of the file put a row.
  what.joins = !queued && deferrable_.deletes && by_key && walk_.IsLastTaken(id) &&
               !walk_.changed() && run_.MayJoin(walk_.key()) && connection_->InTransaction();
  what.last_taken_kept = walk_.IsLastTaken(id);
  if (Status s = On<Event::kDelete>(what); !s) {
    *way = DeleteWay::kFailed;
    return s;
  }
  if (queued) {
    // Sent with the next batch; the row is gone for every later read.
    if (queue_.QueueDelete(id)) {
      if (Status s = queue_.FlushDeletes(); !s) {
        *way = DeleteWay::kQueueFailed;
        return s;
      }
    }
    *way = DeleteWay::kQueued;
    return Status::Ok();
  }
  if (what.joins) {
    // Sent with the rows the walk takes next and deletes too, or before
    // anything else the file does; the row is gone for every later read.
    run_.Join(walk_.key(), walk_.key_fields(), walk_.LastTaken());
    CheckInvariants();
    *way = DeleteWay::kJoined;
    return Status::Ok();
  }
  *way = DeleteWay::kNow;
  return Status::Ok();
}

Status Deferrals::AnswerFromReadAhead(const TableRead& read, std::string_view sql, bool locked,
                                      bool others, std::vector<HeldRow>* rows, bool* answered) {
  *answered = false;
  Sync();
  if (!locked || others || !reads_ahead_) {
    repeats_.Forget();
    return Status::Ok();
  }
  bool started = false;
  if (!repeats_.Answers(read, sql, session_->epoch(), &started)) return Status::Ok();
  // The rows read ahead are read after the file's own waiting writes;
  // later ones are of rows that no later statement of the stream finds.
  if (started) {
    if (Status s = On<Event::kStreamStart>(); !s) {
      repeats_.Stop();
      return s;
    }
  }
  // Should reading ahead fail, the statement runs as it is written and
  // reports what it meets.
  *answered = repeats_.Rows(*connection_, sql_, desc_, table_, rows);
  return Status::Ok();
}

Status Deferrals::BeforeStatement(const TableRead* read, std::string_view sql, bool locked,
                                  const SessionMember* self, std::vector<HeldRow>* rows,
                                  bool* answered) {
  *answered = false;
  if (read == nullptr) {
    if (Status s = On<Event::kOtherStatement>(); !s) return s;
    return session_->FlushMembers();
  }
  const bool others = session_->OthersWorkOn(table_, self);
  if (Status s = AnswerFromReadAhead(*read, sql, locked, others, rows, answered); !s || *answered) {
    return s;
  }
  if (Status s = session_->FlushMembersTo(table_, self); !s) return s;
  Happening what;
  what.read = read;
  return On<Event::kOwnRead>(what);
}

}  // namespace quirv
