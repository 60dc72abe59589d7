// quirv demo: a synthetic payroll in a new database.
#include <limits>

#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/demo.h"

namespace quirv::host {
namespace {

class DemoSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    AddDb(app, &r_.db, "(an SQLite file is created when missing)");
    AddWholeNumber(app, "--employees", &r_.employees, 1, 10'000'000,
                   "Employees of the demo payroll");
    AddWholeNumber(app, "--lines", &r_.lines, 0, 100'000'000,
                   "Liquidation lines of the demo payroll");
    AddWholeNumber(app, "--seed", &r_.seed, uint64_t{0}, std::numeric_limits<uint64_t>::max(),
                   "Seed of the random data");
    app.footer(HelpFooter(
        "Exit status: 0 the demo payroll is in; 1 bad usage, a database that cannot be opened or "
        "already holds a payroll (nothing changed).",
        "demo --db demo.db --employees 20 --lines 200"));
  }
  int Run() override { return DemoCommand(r_); }

 private:
  DemoRequest r_;
};

}  // namespace

std::unique_ptr<Subcommand> NewDemoSubcommand() { return std::make_unique<DemoSubcommand>(); }

}  // namespace quirv::host
