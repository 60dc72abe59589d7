// quirv report: the payroll register of a journaled run.
#include <limits>

#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/report/report_command.h"

namespace quirv::host {
namespace {

class ReportSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    ReportCommandRequest& r = r_;
    AddDb(app, &r.db, "of the payroll");
    AddWholeNumber(app, "--run", &r.run, 1, std::numeric_limits<int64_t>::max(),
                   "The run's number (quirv runs lists them)")
        ->required();
    AddWholeNumber(app, "--against", &r.against, 1, std::numeric_limits<int64_t>::max(),
                   "Compare with this run (default: the previous journaled run of the payroll "
                   "type and class, of another period)");
    app.add_option("--threshold", r.threshold,
                   "Flag an employee whose net changed by more than this percent (default 10)");
    app.add_flag("--json", r.json, "Print the report as one JSON object");
    app.add_option("--csv", r.csv, "Write the report's tables to this CSV file");
    app.add_option("--html", r.html, "Write the report to this HTML file");
    app.footer(HelpFooter(
        "Exit status: 0 the report is printed or written; 1 bad usage, a database that cannot "
        "be used, a run that is not in the journal or a file that cannot be written. Nothing is "
        "ever changed.",
        "report --db payroll.db --run 3 --html register.html"));
  }
  int Run() override { return ReportCommand(r_); }

 private:
  ReportCommandRequest r_;
};

}  // namespace

std::unique_ptr<Subcommand> NewReportSubcommand() { return std::make_unique<ReportSubcommand>(); }

}  // namespace quirv::host
