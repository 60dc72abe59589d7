// quirv check: what a run of the same line would meet, changing nothing.
#include "host/check/check.h"
#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/commands/run_command.h"

namespace quirv::host {
namespace {

// The heading of the flags that a check takes from a run line and ignores.
const char kRunLineGroup[] = "Flags of a run line, taken and ignored";

class CheckSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    CheckRequest& r = r_;
    AddDb(app, &r.db, "of the payroll (an SQLite file must exist)");
    AddPeriodFlags(app, {&r.type, &r.klass, &r.year, &r.month, &r.period}, PeriodUse::kCheck);
    app.add_option("--concept", r.concept_code,
                   "Process concept: its options and grouping are checked too");
    app.add_option("--dispatch", r.dispatch,
                   "Dispatch number: an existing totals record is reported");
    app.add_flag("--json", r.json, "Print every problem as one JSON object");
    // The rest of a run line, so that `check` goes in front of the line
    // that would run the payroll.
    const size_t own = app.get_options().size();
    AddRunOnlyFlags(app, {&ignored_, &ignored_no_journal_, &ignored_user_});
    const std::vector<CLI::Option*> all = app.get_options();
    for (size_t i = own; i < all.size(); ++i) all[i]->group(kRunLineGroup);
    app.footer(HelpFooter(
        "Exit status: 0 no error found (warnings may be listed); 4 at least one error found; 1 "
        "it could not check (bad usage, a database that cannot be opened, no payroll schema, a "
        "failed read). Nothing is ever changed. The flags that only a run uses are taken and "
        "ignored: put check in front of the run's line.",
        "check --db payroll.db --type 01 --class 1 --year 2026 --month 12 --period 1 "
        "--concept 9000"));
  }
  int Run() override { return CheckCommand(r_); }

 private:
  CheckRequest r_;
  RunRequest ignored_;
  bool ignored_no_journal_ = false;
  CLI::Option* ignored_user_ = nullptr;
};

}  // namespace

std::unique_ptr<Subcommand> NewCheckSubcommand() { return std::make_unique<CheckSubcommand>(); }

}  // namespace quirv::host
