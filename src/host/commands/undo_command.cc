// quirv undo: puts back the state before a journaled run.
#include <limits>

#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/journal_commands.h"

namespace quirv::host {
namespace {

class UndoSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    UndoCommandRequest& r = r_;
    AddDb(app, &r.db, "of the payroll");
    AddWholeNumber(app, "--run", &r.run, 1, std::numeric_limits<int64_t>::max(),
                   "The run's number (quirv runs lists them)")
        ->required();
    user_ = AddUser(app, &r.user, "Who undoes it, kept in the journal");
    app.add_flag("--dry-run", r.dry_run, "Show what the undo would do; change nothing");
    app.add_flag("--json", r.json, "Print the outcome as one JSON object");
    app.add_flag("--yes", r.yes, "Undo without asking, also at a terminal (for scripts)");
    app.add_flag("--reopen", r.reopen,
                 "Undo an approved run, taking its approval back (the journal keeps who)");
    app.footer(HelpFooter(
        "Exit status: 0 the run undone (or, with --dry-run, what undoing it would do shown); 1 "
        "bad usage, a database that cannot be used, an undo refused (an approved run without "
        "--reopen among them), failed or not confirmed (nothing changed). At a terminal it "
        "shows what it would do and asks before it acts.",
        "undo --db payroll.db --run 3"));
  }
  Status Complete() override { return DefaultUser(*user_, &r_.user); }
  int Run() override { return UndoCommand(r_); }

 private:
  UndoCommandRequest r_;
  CLI::Option* user_ = nullptr;
};

}  // namespace

std::unique_ptr<Subcommand> NewUndoSubcommand() { return std::make_unique<UndoSubcommand>(); }

}  // namespace quirv::host
