// quirv init: creates the payroll schema.
#include "host/command_flags.h"
#include "host/commands/command_table.h"
#include "host/host_run.h"

namespace quirv::host {
namespace {

class InitSubcommand : public Subcommand {
 public:
  void Declare(CLI::App& app) override {
    AddDb(app, &db_, "(an SQLite file is created when missing)");
    app.footer(HelpFooter(
        "Exit status: 0 the schema is ready; 1 bad usage, a database that cannot be opened or a "
        "schema that cannot be made (nothing changed).",
        "init --db payroll.db"));
  }
  int Run() override { return InitCommand(db_); }

 private:
  std::string db_;
};

}  // namespace

std::unique_ptr<Subcommand> NewInitSubcommand() { return std::make_unique<InitSubcommand>(); }

}  // namespace quirv::host
