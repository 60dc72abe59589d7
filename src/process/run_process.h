// The host's protocol around one call of QUIRV, as every host follows it:
// the quirv command, a Windows host, the tests.
//
//   1. the request is checked: every value fits the global and the stored
//      fields it goes to;
//   2. the payroll globals are set, GLO:DRIVERPEGAR to the session's
//      concatenation operator;
//   3. the session becomes the thread's current one and the operator is
//      installed;
//   4. the transaction begins (it takes the payroll tables for writing);
//   5. every table of the dictionary is checked to be there, with all its
//      columns, and NVN is locked against writing by others;
//   6. the period control record of the payroll is read into CPR:RECORD;
//      it must carry exactly the key asked for; the rerun guard, when the
//      request asks for it, looks for a standing run of the period whose
//      work a rerun loses (standing_run.h); the journal starts, and its
//      tables must be there too;
//   7. QUIRV is called;
//   8. NVN, which QUIRV leaves open through its manager, is closed, and
//      the run's journal is written (process/journal.h);
//   9. the transaction is committed (rolled back for a dry run; a dry run
//      with a preview calls it first, with the run's journal written in the
//      transaction).
//
// A refusal at steps 1 to 6 rolls back and changes nothing. An operator who
// ends the program at a stop prompt ends it there (Halt), with nothing
// written.
#ifndef QUIRV_PROCESS_RUN_PROCESS_H_
#define QUIRV_PROCESS_RUN_PROCESS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/session/operator.h"
#include "platform/session/session.h"
#include "platform/status.h"
#include "process/quirv.h"
#include "process/run.h"
#include "process/run_request.h"
#include "process/standing_run.h"

namespace quirv::process {

struct RunOutcome {
  // Success: the run was committed (or rolled back, for a dry run). A
  // failure's message is a sentence for the operator.
  Status status;
  // QUIRV was called: a failure is then the commit's.
  bool called = false;
  // The run's number in the journal; 0 when it was not journaled (a dry
  // run, a run without journal, a run that changed nothing).
  int64_t run = 0;
  // With the guard, `rerun` or `rerun_over`: the standing run of the
  // period whose work this run loses (or, refused, would lose), when there
  // is one; `standing.run.run` is 0 otherwise.
  StandingRun standing;
  // Then what a rerun does to that run's work: "a rerun would purge its
  // novelties and write no net of ...".
  std::string standing_loss;
  // The guard refused the run: nothing was changed; `status` says why.
  bool rerun_refused = false;
  // The run's counts, exceptions and prompts (run.h), as they stood when
  // it returned.
  RunResults results;
};

// The check of the request alone: refuses a value that a global or a stored
// field would keep cut, and a payroll type or class with a space before or
// after it. `quirv check` refuses its flags by it too.
Status CheckRunRequest(const RunRequest& request);

// For a host that reports a run from where RunProcess's outcome does not
// reach (a halt hook, while the run is still under way; a host across C
// linkage): the results of the run under way in this process or, when none
// is, of the last one that RunProcess finished. A run ended at a stop
// prompt is still under way: its results as they stood then.
QUIRV_EXPORT const RunResults& LastRunResults();
// The number of the run that RunProcess journaled last in this process; 0
// while a run is under way, and when the last one journaled none (a dry
// run, a run without journal, a run that failed or changed nothing).
QUIRV_EXPORT int64_t LastRunNumber();

// The whole protocol, for one run (run.h) that it makes and that lives as
// long as the call. REQUIRES: `session` has no transaction open. The
// operator that was installed before is installed again when it returns.
RunOutcome RunProcess(Session& session, const RunRequest& request, Operator& op);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_PROCESS_H_
