// quirv trace: the lines that a novelty came from.
#include <limits>

#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/journal_commands.h"

namespace quirv::host {
namespace {

class TraceSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    TraceCommandRequest& r = r_;
    AddDb(app, &r.db, "of the payroll");
    AddWholeNumber(app, "--id", &r.id, 1, std::numeric_limits<int64_t>::max(),
                   "The novelty's NVN.ID");
    app.add_option("--employee", r.employee, "Or every novelty of this employee");
    AddPeriodFlags(app, {&r.type, &r.klass, &r.year, &r.month, &r.period}, PeriodUse::kEmployee);
    app.add_option("--dispatch", r.dispatch, "Only this dispatch (with --employee)");
    app.add_flag("--json", r.json, "Print the trace as one JSON object");
    app.footer(HelpFooter(
        "Exit status: 0 the novelties traced; 1 bad usage, a database that cannot be used, no "
        "run journal, or no novelty that a journaled run wrote as it stands. Nothing is ever "
        "changed.",
        "trace --db payroll.db --employee E1 --type 01 --class 1 --year 2026 --month 12 "
        "--period 1"));
  }
  int Run() override { return TraceCommand(r_); }

 private:
  TraceCommandRequest r_;
};

}  // namespace

std::unique_ptr<Subcommand> NewTraceSubcommand() { return std::make_unique<TraceSubcommand>(); }

}  // namespace quirv::host
