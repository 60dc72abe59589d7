// quirv approve: signs a journaled run off.
#include <limits>

#include "host/approve_command.h"
#include "host/command_flags.h"
#include "host/commands/command_table.h"

namespace quirv::host {
namespace {

class ApproveSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    ApproveCommandRequest& r = r_;
    AddDb(app, &r.db, "of the payroll");
    AddWholeNumber(app, "--run", &r.run, 1, std::numeric_limits<int64_t>::max(),
                   "The run's number (quirv runs lists them)")
        ->required();
    user_ = AddUser(app, &r.user, "Who approves it, kept in the journal");
    user_->required();
    app.add_flag("--json", r.json, "Print the outcome as one JSON object");
    app.footer(HelpFooter(
        "Exit status: 0 the run is approved; 1 refused, nothing changed (bad usage, a database "
        "that cannot be used, the user who ran it, a run that is not in the journal, undone or "
        "approved already).",
        "approve --db payroll.db --run 3 --user rosa"));
  }
  Status Complete() override { return DefaultUser(*user_, &r_.user); }
  int Run() override { return ApproveCommand(r_); }

 private:
  ApproveCommandRequest r_;
  CLI::Option* user_ = nullptr;
};

}  // namespace

std::unique_ptr<Subcommand> NewApproveSubcommand() {
  return std::make_unique<ApproveSubcommand>();
}

}  // namespace quirv::host
