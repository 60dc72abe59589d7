// One call of the process: everything that a run changes as it goes and
// leaves for its host, in one object. The host's protocol (run_process.h)
// makes it for the call; QUIRV takes it up and its steps reach it through
// one reference (procedure.h). Everything in it begins anew with the
// object: a run starts with no counts, no exceptions, no prompts and no
// journal of an earlier one.
//
// It holds:
//   - the request of the call (none when a host calls QUIRV itself, off
//     the protocol);
//   - the counts of the lines and employees (run_counts.h), the exceptions
//     (run_exceptions.h) and the prompts with their answers
//     (run_prompts.h): its results, which the host reports;
//   - the journal's capture (journal.h), while a journaled run is under
//     way.
//
// The steps report each outcome with one call below, which counts it and
// journals it together.
//
// The application globals are shared by every thread of the process, so
// only one run may be under way at a time: a run takes the process's one
// place of the run under way (Claim) for as long as it is under way.
#ifndef QUIRV_PROCESS_RUN_H_
#define QUIRV_PROCESS_RUN_H_

#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/session/session.h"
#include "platform/status.h"
#include "process/journal.h"
#include "process/quirv.h"
#include "process/run_counts.h"
#include "process/run_vacations.h"
#include "process/run_exceptions.h"
#include "process/run_prompts.h"
#include "process/run_request.h"

namespace quirv::process {

// What a run leaves for its host to report; nothing that the run writes
// or shows depends on it.
struct RunResults {
  RunCounts counts;
  // In the order the run met them.
  std::vector<RunException> exceptions;
  // In the order they were shown.
  std::vector<RunPrompt> prompts;
  // The employees on vacation, in the order the pass visited them.
  std::vector<RunVacation> vacations;
};

// Why a line of the liquidation was deleted.
enum class LineDeleted {
  kUnknownConcept,  // its concept is not in CPT
  kNotPositive,     // its value is not positive
};

class Run {
 public:
  // A call of the process for `request` (nullptr: QUIRV called by a host
  // off the protocol, with no journal). REQUIRES: `request` outlives the
  // run.
  explicit Run(const RunRequest* request = nullptr);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // Gives its place back if it holds it.
  ~Run();

  // Takes the process's place of the run under way for this run. False
  // when another run holds it. REQUIRES: not claimed before.
  bool Claim();
  // The run under way in this process, or nullptr.
  static const Run* UnderWay();
  // The run under way when it was made on the calling thread, or nullptr.
  static Run* UnderWayHere();
  // QUIRV takes the run up: false when it already has (QUIRV called again
  // from within it). Leave when it returns; REQUIRES: taken up.
  bool TakeUp();
  void Leave();

  const RunRequest* request() const { return request_; }
  const RunResults& results() const { return results_; }
  // The results moved out, for the host once the run is over: the run
  // holds none after.
  RunResults TakeResults() { return std::move(results_); }

  // The journal of the run (journal.h). REQUIRES of Begin: a request, and
  // the run's transaction open on `session`. Finish writes it, and *run is
  // its number, 0 when nothing was journaled; the journal is gone after
  // it, written or not.
  Status BeginJournal(Session& session, int64_t rerun_of);
  Status FinishJournal(int64_t* run);

  // The outcomes of the steps, each counted and journaled together.

  // The run's mode: lines rescaled in place (distribution) or netted.
  void DistributionMode(bool distribution);
  // An employee of the payroll walked; one on vacation (no net evaluated);
  // one whose net was evaluated and not positive.
  void EmployeeVisited() { results_.counts.employees.visited += 1; }
  void EmployeeOnVacation(RunVacation who) {
    results_.counts.employees.on_vacation += 1;
    results_.vacations.push_back(std::move(who));
  }
  void NetNotPositive() { results_.counts.employees.net_not_positive += 1; }
  // The run ended at "Concepto No Ubicado" or "No generado - Revise".
  void Ended(RunCounts::End end) { results_.counts.end = end; }
  // The line in MLQ's buffer deleted for `why`; or netted: deleted into
  // the employee's net, its value rounded `rounded`, `earning` its sign.
  // Counted as kept when the database wrote no row for the delete.
  void DeleteLine(LineDeleted why);
  void NetLine(double rounded, bool earning);
  // The line in MLQ's buffer rescaled in place: RescalingLine before its
  // value and hours change, PutRescaledLine to write it, counted as kept
  // when the database wrote no row for it.
  void RescalingLine();
  void PutRescaledLine();
  // The novelty in NVN's buffer purged: deleted, journaled.
  void PurgeNovelty();
  // The novelty in NVN's buffer written for the line in MLQ's buffer, or as
  // the employee's net.
  void LineNoveltyWritten();
  void NetNoveltyWritten();
  // The dispatch totals in TEV's buffer written.
  void TotalsWritten();
  // An employee that the run did not pay as a run without it would.
  void Exception(RunException exception);
  // A message box or prompt shown, with its answer.
  void Shown(RunPrompt prompt);

 private:
  // Counts the line in MLQ's buffer just deleted or rewritten, raising
  // `count`, or `kept` when the database skipped the write.
  void LineWritten(int64_t& count);

  const RunRequest* const request_;
  RunResults results_;
  std::unique_ptr<journal::Capture> journal_;
  // The thread that made the run, and whether QUIRV has taken it up.
  const std::thread::id thread_;
  bool taken_up_ = false;
  bool claimed_ = false;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_H_
