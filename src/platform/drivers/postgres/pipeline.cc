#include <algorithm>

#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {

void Pipeline::Move(Event event) {
  using P = Phase;
  using E = Event;
  // The table of the header, row by row.
  static constexpr Transition<P, E> kTransitions[] = {
      // clang-format off
      {P::kIdle,      E::kEnter,  P::kPipelined},
      {P::kPipelined, E::kSynced, P::kIdle},
      {P::kIdle,      E::kFail,   P::kFailed},
      {P::kFailed,    E::kFail,   P::kFailed},
      {P::kIdle,      E::kForget, P::kIdle},
      {P::kPipelined, E::kForget, P::kPipelined},
      {P::kFailed,    E::kForget, P::kIdle},
      // clang-format on
  };
  [[maybe_unused]] const bool moved = NextPhase(kTransitions, &phase_, event);
  assert(moved && "no transition of the pipeline from its phase on this event");
}

bool Pipeline::CheckInvariants() const {
  // The failure is kept in kFailed only.
  if ((phase_ == Phase::kFailed) == failed_.ok()) return false;
  // Pipeline mode is the phase's: left only once everything was read.
  if (phase_ == Phase::kPipelined && PQpipelineStatus(conn_) == PQ_PIPELINE_OFF) return false;
  // One expected row count per queued write; the pipeline is read before
  // there are kMaxQueued of them; none outside pipeline mode.
  if (queued_ < 0 || queued_ >= kMaxQueued) return false;
  if (expected_.size() != static_cast<size_t>(queued_)) return false;
  if (phase_ != Phase::kPipelined && queued_ != 0) return false;
  for (size_t i = 0; i < aheads_.size(); ++i) {
    const AheadQuery& a = aheads_[i];
    // A query ahead unread was sent after queued writes still unread, in
    // pipeline mode; a read one waits for its owner; a forgotten one
    // waits only to be read.
    if (!a.read && (phase_ != Phase::kPipelined || a.before < 0 || a.before > queued_)) {
      return false;
    }
    if (a.read && a.owner == nullptr) return false;
    if (!a.read && a.result != nullptr) return false;
    for (size_t j = i + 1; j < aheads_.size(); ++j) {
      if (a.owner != nullptr && aheads_[j].owner == a.owner) return false;
    }
    // In the order sent.
    if (i > 0 && !aheads_[i - 1].read && !a.read && aheads_[i - 1].before > a.before) return false;
  }
  return true;
}

Status Pipeline::Send(const Wire& w) {
  const Checked checked{this};
  assert(w.WellFormed());
  assert(phase_ != Phase::kFailed);
  if (phase_ == Phase::kIdle) {
    if (PQenterPipelineMode(conn_) != 1) return errors_->Capture(nullptr);
    Move(Event::kEnter);
  }
  const int sent = w.name != nullptr ? PQsendQueryPrepared(conn_, w.name, w.n, w.values, w.lengths,
                                                           w.formats, w.result_format)
                                     : PQsendQueryParams(conn_, w.sql, w.n, nullptr, w.values,
                                                         w.lengths, w.formats, w.result_format);
  if (sent != 1) return errors_->Capture(nullptr);
  return Status::Ok();
}

Status Pipeline::SendPrepare(const char* name, const char* sql) {
  const Checked checked{this};
  assert(phase_ == Phase::kPipelined);
  if (PQsendPrepare(conn_, name, sql, 0, nullptr) != 1) return errors_->Capture(nullptr);
  return Status::Ok();
}

Status Pipeline::Later(const Wire& w, int64_t rows, std::string what) {
  const Checked checked{this};
  assert(w.WellFormed());
  if (Status s = QueuedFailure(); !s) return s;
  if (Status s = Send(w); !s) return s;
  // Sent now, so that the server works on it while this side goes on; its
  // result is read with the next statement that waits.
  if (PQflush(conn_) != 0) return errors_->Capture(nullptr);
  expected_.push_back(Expected{rows, std::move(what)});
  ++queued_;
  if (queued_ >= kMaxQueued) return Drain();
  return Status::Ok();
}

bool Pipeline::ReadOne(PGresult** keep, bool capture) {
  bool good = true;
  while (PGresult* r = PQgetResult(conn_)) {
    if (good && PQresultStatus(r) == PGRES_FATAL_ERROR) {
      good = false;
      if (capture) errors_->Capture(r);
    }
    if (keep != nullptr && *keep == nullptr) {
      *keep = r;
    } else {
      PQclear(r);
    }
  }
  return good;
}

bool Pipeline::WroteAll(PGresult* r, int64_t rows, const std::string& what) {
  if (rows < 0 || r == nullptr || PQresultStatus(r) != PGRES_COMMAND_OK) return true;
  const int64_t wrote = WrittenRows(r);
  if (wrote == rows) return true;
  // Only where nothing the catalog shows could keep a row from being
  // written does a write wait to go in a batch: a row that it did not
  // write is no outcome the run may take for its own.
  errors_->Set("21000", "the batched " + what + " wrote " + std::to_string(wrote) + " of the " +
                            std::to_string(rows) + " rows it sent");
  return false;
}

bool Pipeline::ReadQueued() {
  Expected e{-1, {}};
  if (!expected_.empty()) {
    e = std::move(expected_.front());
    expected_.pop_front();
  }
  PGresult* first = nullptr;
  const bool good = ReadOne(&first);
  const bool all = !good || WroteAll(first, e.rows, e.what);
  PQclear(first);
  return good && all;
}

bool Pipeline::ReadAheadsAt(int q, size_t end) {
  bool good = true;
  for (size_t i = 0; i < end; ++i) {
    AheadQuery& a = aheads_[i];
    if (a.read || a.before != q) continue;
    a.read = true;
    // A query ahead that failed has failed the transaction, forgotten or
    // not: the failure is the first one's of what was read.
    if (!ReadOne(&a.result) && good) good = false;
    if (a.owner == nullptr) {
      PQclear(a.result);
      a.result = nullptr;
    }
  }
  return good;
}

void Pipeline::DropForgottenAheads() {
  std::vector<AheadQuery> kept;
  for (AheadQuery& a : aheads_) {
    if (a.owner != nullptr || !a.read) kept.push_back(a);
  }
  aheads_ = std::move(kept);
}

const Status& Pipeline::TransactionFailed(bool in_write) {
  if (in_write) {
    errors_->Set(errors_->status().detail(),
                 errors_->status().message() + " (in a batched write; the transaction has failed)");
  }
  failed_ = errors_->status();
  Move(Event::kFail);
  return failed_;
}

Status Pipeline::Exchange(int own, std::vector<PGresult*>* results) {
  const Checked checked{this};
  assert(own >= 0);
  assert(own == 0 || (phase_ == Phase::kPipelined && results != nullptr));
  if (results != nullptr) results->assign(static_cast<size_t>(own), nullptr);
  if (phase_ != Phase::kPipelined) return QueuedFailure();
  bool ok = PQpipelineSync(conn_) == 1;
  if (!ok) errors_->Capture(nullptr);
  bool failed_ahead = false;
  for (int q = 0; q <= queued_; ++q) {
    if (!ReadAheadsAt(q, aheads_.size()) && ok) {
      ok = false;
      failed_ahead = true;
    }
    if (q == queued_) break;
    if (ok) {
      ok = ReadQueued();
    } else {
      ReadOne(nullptr);
      if (!expected_.empty()) expected_.pop_front();
    }
  }
  DropForgottenAheads();
  // The caller's own statements: their failures are the caller's to tell.
  for (int q = 0; q < own; ++q) {
    (void)ReadOne(&(*results)[static_cast<size_t>(q)], /*capture=*/false);
  }
  // The sync point: a few empty reads at most come before it.
  for (int spins = 0; spins < 4; ++spins) {
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) {
      if (PQstatus(conn_) != CONNECTION_OK) break;
      continue;
    }
    const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    if (sync) break;
  }
  PQexitPipelineMode(conn_);
  Move(Event::kSynced);
  const bool failed_queued = !ok && (queued_ > 0 || failed_ahead);
  queued_ = 0;
  expected_.clear();
  if (!ok && PQstatus(conn_) != CONNECTION_OK) errors_->Capture(nullptr);
  if (failed_queued) TransactionFailed(!failed_ahead);
  return ok ? Status::Ok() : errors_->status();
}

Status Pipeline::Ahead(const Wire& w, const void* owner) {
  const Checked checked{this};
  assert(owner != nullptr);
  assert(PQtransactionStatus(conn_) != PQTRANS_IDLE);
  assert(std::none_of(aheads_.begin(), aheads_.end(),
                      [owner](const AheadQuery& a) { return a.owner == owner; }));
  if (Status s = QueuedFailure(); !s) return s;
  if (Status s = Send(w); !s) return s;
  if (PQsendFlushRequest(conn_) != 1 || PQflush(conn_) != 0) return errors_->Capture(nullptr);
  AheadQuery a;
  a.owner = owner;
  a.before = queued_;
  aheads_.push_back(a);
  return Status::Ok();
}

Status Pipeline::Collect(const void* owner, PGresult** result) {
  const Checked checked{this};
  *result = nullptr;
  size_t target = 0;
  while (target < aheads_.size() && aheads_[target].owner != owner) ++target;
  assert(target < aheads_.size());
  bool ok = true, failed_ahead = false;
  if (!aheads_[target].read) {
    // What was sent before it, in the order sent: the queued writes and
    // the queries ahead among them; then the query itself.
    const int before = aheads_[target].before;
    int consumed = 0;
    for (int q = 0; q <= before && ok; ++q) {
      if (!ReadAheadsAt(q, target)) {
        ok = false;
        failed_ahead = true;
      }
      if (!ok || q == before) break;
      ++consumed;
      if (!ReadQueued()) ok = false;
    }
    if (ok) {
      aheads_[target].read = true;
      ReadOne(&aheads_[target].result);
    }
    queued_ -= consumed;
    for (AheadQuery& a : aheads_) {
      if (!a.read) a.before -= consumed;
    }
  }
  PGresult* r = aheads_[target].result;
  aheads_[target].result = nullptr;
  aheads_[target].owner = nullptr;
  DropForgottenAheads();
  if (!ok) {
    // A write or a query sent before it failed the transaction: what
    // waits is read and the failure kept, as when a queued write fails.
    const Status first = errors_->status();
    (void)Exchange(0, nullptr);
    errors_->Set(first);
    return TransactionFailed(!failed_ahead);
  }
  if (Status s = QueuedFailure(); !s) {
    PQclear(r);
    return s;
  }
  if (!Good(r)) {
    // The query failed, and with it the transaction: what was sent after
    // it is read.
    Status s = errors_->Capture(r);
    PQclear(r);
    (void)Exchange(0, nullptr);
    errors_->Set(std::move(s));
    return TransactionFailed(/*in_write=*/false);
  }
  *result = r;
  return Status::Ok();
}

void Pipeline::Forget(const void* owner) {
  const Checked checked{this};
  for (size_t i = 0; i < aheads_.size(); ++i) {
    AheadQuery& a = aheads_[i];
    if (a.owner != owner) continue;
    a.owner = nullptr;
    if (a.read) {
      PQclear(a.result);
      aheads_.erase(aheads_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
}

Status Pipeline::Run(const Wire& w, PGresult** result) {
  const Checked checked{this};
  assert(w.WellFormed());
  *result = nullptr;
  if (Status s = QueuedFailure(); !s) return s;
  PGresult* r = nullptr;
  if (phase_ == Phase::kIdle) {
    r = w.name != nullptr
            ? PQexecPrepared(conn_, w.name, w.n, w.values, w.lengths, w.formats, w.result_format)
            : PQexecParams(conn_, w.sql, w.n, nullptr, w.values, w.lengths, w.formats,
                           w.result_format);
  } else {
    if (Status s = Send(w); !s) return s;
    std::vector<PGresult*> results;
    if (Status s = Exchange(1, &results); !s) {
      PQclear(results[0]);
      return s;
    }
    r = results[0];
  }
  if (!Good(r)) {
    Status s = errors_->Capture(r);
    PQclear(r);
    return s;
  }
  *result = r;
  return Status::Ok();
}

Status Pipeline::Exec(const char* sql) {
  const Checked checked{this};
  if (Status s = Drain(); !s) return s;
  PGresult* r = PQexec(conn_, sql);
  Status s = Good(r) ? Status::Ok() : errors_->Capture(r);
  PQclear(r);
  return s;
}

Status Pipeline::Guarded(const Wire& statement, const char* prepare, PGresult** result,
                         Guard* guard) {
  const Checked checked{this};
  assert(PQtransactionStatus(conn_) != PQTRANS_IDLE);
  assert(phase_ != Phase::kFailed);
  assert(statement.WellFormed());
  assert(prepare == nullptr || statement.name != nullptr);
  assert(result != nullptr && guard != nullptr);
  *guard = Guard::kFailed;
  Wire savepoint;
  savepoint.sql = "SAVEPOINT quirv_pass";
  Wire release;
  release.sql = "RELEASE SAVEPOINT quirv_pass";
  Status sent = Send(savepoint);
  if (sent && prepare != nullptr) sent = SendPrepare(statement.name, prepare);
  if (sent) sent = Send(statement);
  if (sent) sent = Send(release);
  if (!sent) {
    (void)Exchange(0, nullptr);
    return errors_->status();
  }
  // The results of the savepoint, the preparing if any, the statement and
  // the release, in that order.
  const int own = prepare != nullptr ? 4 : 3;
  const size_t at = prepare != nullptr ? 2 : 1;
  std::vector<PGresult*> results;
  Status queued = Exchange(own, &results);
  auto clear_all = [&] {
    for (PGresult*& r : results) {
      PQclear(r);
      r = nullptr;
    }
  };
  if (!queued) {
    clear_all();
    return queued;
  }
  if (prepare != nullptr && !Good(results[1])) {
    // Not kept as the connection's failure: the caller runs the text as
    // it was written instead.
    const char* state = PQresultErrorField(results[1], PG_DIAG_SQLSTATE);
    Status refused = Status::Database(ServerMessage(results[1], conn_), state ? state : "");
    clear_all();
    BackToSavepoint();
    *guard = Guard::kPrepareRefused;
    return refused;
  }
  PGresult* own_result = results[at];
  results[at] = nullptr;
  bool failed = false;
  if (!Good(own_result)) {
    failed = true;
    errors_->Capture(own_result);
  } else {
    for (PGresult* r : results) {
      if (r != nullptr && PQresultStatus(r) == PGRES_FATAL_ERROR) {
        failed = true;
        errors_->Capture(r);
        break;
      }
    }
  }
  clear_all();
  if (failed) {
    PQclear(own_result);
    // The statement's failure is what the caller reports.
    Status why = errors_->status();
    BackToSavepoint();
    errors_->Set(why);
    *guard = Guard::kStatementFailed;
    return why;
  }
  *result = own_result;
  *guard = Guard::kRan;
  return Status::Ok();
}

}  // namespace quirv::pg
