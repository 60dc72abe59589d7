// The commands of the quirv host.
#ifndef QUIRV_HOST_HOST_RUN_H_
#define QUIRV_HOST_HOST_RUN_H_

#include <string>
#include <vector>

#include "host/host_operator.h"

namespace quirv::host {

// Exit statuses of the quirv command.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;    // bad usage, or a database that cannot be used
constexpr int kExitEnded = 2;    // ended at a stop prompt; nothing changed
constexpr int kExitFailed = 3;   // the run could not be committed; nothing changed

struct RunRequest {
  std::string db;
  std::string type, klass, year, month, period, dispatch, concept_code, user;
  bool batch = false;
  bool dry_run = false;
  bool json = false;
};

// quirv init: creates the payroll schema.
int InitCommand(const std::string& db);

// quirv run: sets the globals, loads the period control record, calls QUIRV
// inside one transaction and commits it (or rolls it back for a dry run).
// Without `op` the console operator answers; with it, `op` does, on the
// calling thread, which is the thread that runs QUIRV.
int RunCommand(const RunRequest& request, HostOperator* op = nullptr);

}  // namespace quirv::host

#endif  // QUIRV_HOST_HOST_RUN_H_
