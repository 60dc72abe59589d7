#include "process/run.h"

#include <atomic>
#include <cassert>
#include <utility>

#include "data/dictionary.h"

namespace quirv::process {
namespace {
// The process's one place of the run under way.
std::atomic<Run*> g_under_way{nullptr};

DeleteReason Reason(LineDeleted why) {
  return why == LineDeleted::kUnknownConcept ? DeleteReason::kUnknownConcept
                                             : DeleteReason::kNotPositive;
}
}  // namespace

Run::Run(const RunRequest* request) : request_(request), thread_(std::this_thread::get_id()) {}

Run::~Run() {
  if (!claimed_) return;
  Run* self = this;
  g_under_way.compare_exchange_strong(self, nullptr);
}

bool Run::Claim() {
  assert(!claimed_);
  Run* none = nullptr;
  claimed_ = g_under_way.compare_exchange_strong(none, this);
  return claimed_;
}

const Run* Run::UnderWay() { return g_under_way.load(); }

Run* Run::UnderWayHere() {
  Run* run = g_under_way.load();
  return run != nullptr && run->thread_ == std::this_thread::get_id() ? run : nullptr;
}

bool Run::TakeUp() {
  if (taken_up_) return false;
  taken_up_ = true;
  return true;
}

void Run::Leave() {
  assert(taken_up_);
  taken_up_ = false;
}

Status Run::BeginJournal(Session& session, int64_t rerun_of) {
  assert(request_ != nullptr);
  return journal::Capture::Begin(session, *request_, rerun_of, &journal_);
}

Status Run::FinishJournal(int64_t* run) {
  *run = 0;
  if (!journal_) return Status::Ok();
  const Status s = journal_->Finish(results_.counts, results_.prompts, results_.exceptions,
                                    results_.vacations, run);
  journal_.reset();
  return s;
}

void Run::DistributionMode(bool distribution) {
  if (journal_) journal_->DistributionMode(distribution);
}

void Run::LineWritten(int64_t& count) {
  // A line whose delete or rewrite the database skipped stays as it was:
  // its counts and journal say the line was kept.
  if (::MLQ.WriteSkipped()) {
    if (journal_) journal_->WriteSkipped();
    results_.counts.lines.kept += 1;
  } else {
    count += 1;
  }
}

void Run::DeleteLine(LineDeleted why) {
  if (journal_) journal_->LineGone(Reason(why));
  ::MLQ.Delete();
  RunCounts::Lines& lines = results_.counts.lines;
  LineWritten(why == LineDeleted::kUnknownConcept ? lines.deleted_unknown_concept
                                                  : lines.deleted_not_positive);
}

void Run::NetLine(double rounded, bool earning) {
  if (journal_) journal_->LineGone(DeleteReason::kNetted);
  ::MLQ.Delete();
  LineWritten(results_.counts.lines.netted);
  if (journal_) journal_->LineNetted(rounded, earning);
}

void Run::RescalingLine() {
  if (journal_) journal_->LineRescaling();
}

void Run::PutRescaledLine() {
  ::MLQ.Put();
  if (journal_) journal_->LineRescaled();
  LineWritten(results_.counts.lines.rescaled);
}

void Run::PurgeNovelty() {
  if (journal_) journal_->NoveltyPurged();
  ::NVN.Delete();
  if (journal_ && ::NVN.WriteSkipped()) journal_->WriteSkipped();
}

void Run::LineNoveltyWritten() {
  if (journal_) journal_->LineNoveltyAdded();
  results_.counts.lines.novelties += 1;
}

void Run::NetNoveltyWritten() {
  if (journal_) journal_->NetNoveltyAdded();
  results_.counts.employees.net_novelties += 1;
}

void Run::TotalsWritten() {
  if (journal_) journal_->TotalsAdded();
}

void Run::Exception(RunException exception) { results_.exceptions.push_back(std::move(exception)); }

void Run::Shown(RunPrompt prompt) { results_.prompts.push_back(std::move(prompt)); }

}  // namespace quirv::process
