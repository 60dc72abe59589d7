// quirv run: the subcommand, whose flags quirvw takes as well.
#ifndef QUIRV_HOST_COMMANDS_RUN_COMMAND_H_
#define QUIRV_HOST_COMMANDS_RUN_COMMAND_H_

#include <CLI/CLI.hpp>
#include <memory>

#include "host/host_run.h"
#include "host/subcommand.h"

namespace quirv::host {

// What the flags that only a run uses set: a check of the same line takes
// and ignores them.
struct RunOnlyTargets {
  RunRequest* request;
  bool* no_journal;
  CLI::Option** user;  // set to --user's option
};

// Declares the flags that only a run uses: --user, --batch, --dry-run,
// --no-journal. A new flag of the run that a check has no use for belongs
// here, so that `quirv check` takes it from a run line too.
void AddRunOnlyFlags(CLI::App& app, const RunOnlyTargets& targets);

class RunSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override;
  Status Complete() override;
  int Run() override;

  // The run that the flags ask for. REQUIRES: Complete() succeeded.
  const RunRequest& request() const { return request_; }

 private:
  RunRequest request_;
  bool no_journal_ = false;
  CLI::Option* user_ = nullptr;
};

std::unique_ptr<Subcommand> NewRunSubcommand();

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMANDS_RUN_COMMAND_H_
