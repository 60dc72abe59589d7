#include "platform/files/deferrals.h"

namespace quirv {

Status Deferrals::Release() {
  Status failure;
  if (session_ != nullptr) {
    Happening what;
    what.in_transaction = connection_->InTransaction();
    (void)Dispatch<Event::kRelease>(what, &failure);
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

Deferrals::DeleteWay Deferrals::Delete(int64_t id, bool by_key, bool answered) {
  Happening what;
  what.row = id;
  what.answered = answered;
  const bool queued = deferrable_.deletes && queue_.BatchesDeletes();
  // The row that the walk just took, with nothing done on the file since,
  // from rows read ahead among which no change of the file put a row.
  what.joins = !queued && deferrable_.deletes && by_key && walk_.IsLastTaken(id) &&
               !walk_.changed() && run_.MayJoin(walk_.key()) && connection_->InTransaction();
  what.last_taken_kept = walk_.IsLastTaken(id);
  if (!On<Event::kDelete>(what)) return DeleteWay::kFailed;
  if (queued) {
    // Sent with the next batch; the row is gone for every later read.
    if (queue_.QueueDelete(id) && !queue_.FlushDeletes()) {
      SetError(connection_->LastStatus());
      return DeleteWay::kQueueFailed;
    }
    return DeleteWay::kQueued;
  }
  if (what.joins) {
    // Sent with the rows the walk takes next and deletes too, or before
    // anything else the file does; the row is gone for every later read.
    run_.Join(walk_.key(), walk_.key_fields(), walk_.LastTaken());
    CheckInvariants();
    return DeleteWay::kJoined;
  }
  return DeleteWay::kNow;
}

Deferrals::Answer Deferrals::AnswerFromReadAhead(const TableRead& read, std::string_view sql,
                                                 bool locked, bool others,
                                                 std::vector<HeldRow>* rows) {
  Sync();
  if (!locked || others) {
    repeats_.Forget();
    return Answer::kNo;
  }
  bool started = false;
  if (!repeats_.Answers(read, sql, session_->epoch(), &started)) return Answer::kNo;
  // The rows read ahead are read after the file's own waiting writes;
  // later ones are of rows that no later statement of the stream finds.
  if (started && !On<Event::kStreamStart>()) {
    repeats_.Stop();
    return Answer::kFailed;
  }
  // Should reading ahead fail, the statement runs as it is written and
  // reports what it meets.
  if (!repeats_.Rows(*connection_, sql_, desc_, table_, rows)) return Answer::kNo;
  return Answer::kAnswered;
}

}  // namespace quirv
