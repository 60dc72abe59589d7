// quirv runs: the journaled runs, and forgetting their journal.
#include <limits>

#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/journal_commands.h"

namespace quirv::host {
namespace {

class RunsSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    RunsRequest& r = r_;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    AddDb(app, &r.db, "of the payroll");
    AddPeriodFlags(app, {&r.type, &r.klass, &r.year, &r.month, &r.period}, PeriodUse::kFilter);
    app.add_flag("--json", r.json, "Print the runs as one JSON object");
    CLI::Option* one = AddWholeNumber(
        app, "--run", &r.run, 1, kMax,
        "Only this run, with the messages and prompts it showed, their answers and its "
        "exceptions");
    CLI::Option* through = AddWholeNumber(
        app, "--forget-through", &r.forget_through, 1, kMax,
        "Forget the journal of every run up to this number: they can no longer be undone");
    through->excludes(one);
    app.add_option("--forget-before", r.forget_before,
                   "Forget the journal of every run started before this date (YYYY-MM-DD)")
        ->excludes(through)
        ->excludes(one);
    app.add_flag("--yes", r.yes, "Forget without asking, also at a terminal (for scripts)");
    app.footer(HelpFooter(
        "Exit status: 0 the runs listed, or their journal forgotten; 1 bad usage, a database "
        "that cannot be used, no run journal, or forgetting refused or not confirmed (nothing "
        "changed). At a terminal --forget-through and --forget-before ask before they forget.",
        "runs --db payroll.db --year 2026 --month 12"));
  }
  int Run() override { return RunsCommand(r_); }

 private:
  RunsRequest r_;
};

}  // namespace

std::unique_ptr<Subcommand> NewRunsSubcommand() { return std::make_unique<RunsSubcommand>(); }

}  // namespace quirv::host
