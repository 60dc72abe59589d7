// The commands of the quirv host.
#ifndef QUIRV_HOST_HOST_RUN_H_
#define QUIRV_HOST_HOST_RUN_H_

#include <string>
#include <vector>

#include "host/host_operator.h"

#include "process/run_process.h"

namespace quirv::host {

// The exit statuses of the quirv command and of quirvw, every one of them:
// each subcommand's help and the README list those it gives.
constexpr int kExitOk = 0;  // done (a run: QUIRV returned and its changes are committed)
// Nothing done: bad usage, a database that cannot be used, a refusal (a
// rerun that would lose what a standing run did, refused with --batch or
// cancelled by the operator; an undo refused).
constexpr int kExitUsage = 1;
constexpr int kExitEnded = 2;        // run: ended at a stop prompt; nothing changed
constexpr int kExitFailed = 3;       // run: it could not be committed; nothing changed
constexpr int kExitCheckErrors = 4;  // check: at least one error found; nothing changed
// run: ended at "Concepto No Ubicado", the process concept not in CPT;
// nothing was read or written.
constexpr int kExitUnknownConcept = 5;
// run: net mode wrote no novelty ("Envio NN No generado - Revise"); what it
// deleted (purged novelties, lines) is committed and journaled.
constexpr int kExitNotGenerated = 6;
// run with --fail-on-exceptions: completed and committed, with exceptions
// (an employee not paid as a clean run pays).
constexpr int kExitExceptions = 7;

// A run of the command: the protocol's request (the payroll, period,
// dispatch, concept, user, dry run), named in messages by the flags, and
// where and how to run it.
struct RunRequest : process::RunRequest {
  RunRequest() {
    names.type = "--type";
    names.klass = "--class";
    names.year = "--year";
    names.month = "--month";
    names.period = "--period";
    names.dispatch = "--dispatch";
    names.concept_code = "--concept";
    names.user = "--user";
    guard_rerun = true;
  }
  std::string db;
  bool batch = false;
  bool json = false;
  // A run that completed with exceptions exits kExitExceptions.
  bool fail_on_exceptions = false;
  // --report FILE, with --dry-run: the payroll register of the run as it
  // would be written (host/report/report_command.h), in the format of the
  // file's extension; empty: none.
  std::string report;
};

// A run's JSON report names its journal number under "run" (null when not
// journaled).

// quirv init: creates the payroll schema.
int InitCommand(const std::string& db);

// quirv run: the host's protocol (process/run_process.h) on the database
// named, then the run's report. Without `op` the console operator answers;
// with it, `op` does, on the calling thread, which is the thread that runs
// QUIRV.
int RunCommand(const RunRequest& request, HostOperator* op = nullptr);

}  // namespace quirv::host

#endif  // QUIRV_HOST_HOST_RUN_H_
