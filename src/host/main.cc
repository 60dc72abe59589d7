// quirv: the command-line host of the Quirv payroll module.
#include <CLI/CLI.hpp>

#include "host/demo.h"
#include "host/host_run.h"

int main(int argc, char** argv) {
  CLI::App app{"Quirv: turns a payroll period's liquidation lines into payroll novelties"};
  app.require_subcommand(1);

  std::string init_db;
  auto* init = app.add_subcommand("init", "Create the payroll schema in a database");
  init->add_option("--db", init_db, "SQLite file (created when missing)")->required();

  quirv::host::DemoRequest demo;
  auto* demo_cmd = app.add_subcommand("demo", "Fill a new database with a synthetic demo payroll");
  demo_cmd->add_option("--db", demo.db, "SQLite file (created when missing)")->required();
  demo_cmd->add_option("--employees", demo.employees, "Employees of the demo payroll");
  demo_cmd->add_option("--lines", demo.lines, "Liquidation lines of the demo payroll");
  demo_cmd->add_option("--seed", demo.seed, "Seed of the random data");

  quirv::host::RunRequest run;
  auto* run_cmd = app.add_subcommand("run", "Run the novelty process for one payroll and period");
  run_cmd->add_option("--db", run.db, "SQLite file of the payroll")->required();
  run_cmd->add_option("--type", run.type, "Payroll type (GLO:TIPO_NOM)")->required();
  run_cmd->add_option("--class", run.klass, "Payroll class (GLO:CLASE_NOM)")->required();
  run_cmd->add_option("--year", run.year, "Year of the period (GLO:ANO)")->required();
  run_cmd->add_option("--month", run.month, "Month of the period (GLO:MES)")->required();
  run_cmd->add_option("--period", run.period, "Payroll period (GLO:PRD)")->required();
  run_cmd->add_option("--dispatch", run.dispatch, "Dispatch number (GLO:ENVIO)")->required();
  run_cmd->add_option("--concept", run.concept_code, "Process concept (GLO:STRING)")->required();
  run_cmd->add_option("--user", run.user, "User who runs the process (GLO:USUARIO)")->required();
  run_cmd->add_flag("--batch", run.batch, "No questions: message boxes count as answered, stop prompts end the run");
  run_cmd->add_flag("--dry-run", run.dry_run, "Run the whole process, then roll it back");
  run_cmd->add_flag("--json", run.json, "Print the outcome as one JSON object");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : quirv::host::kExitUsage;
  }
  if (*init) return quirv::host::InitCommand(init_db);
  if (*demo_cmd) return quirv::host::DemoCommand(demo);
  return quirv::host::RunCommand(run);
}
