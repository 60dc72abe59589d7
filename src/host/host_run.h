// The commands of the quirv host.
#ifndef QUIRV_HOST_HOST_RUN_H_
#define QUIRV_HOST_HOST_RUN_H_

#include <string>
#include <vector>

#include "host/exit_status.h"
#include "host/host_operator.h"

#include "process/run_process.h"

namespace quirv::host {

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
