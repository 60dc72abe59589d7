#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "platform/drivers/driver.h"
#include "platform/values/date_time.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {

// How many characters of a line of the flag parser's errors are shown:
// enough for its sentence and the value it quotes, cut when the value is
// longer.
constexpr size_t kErrorLineChars = 160;

// A --db that names no database a payroll can live in: why, or empty.
std::string DbProblem(const std::string& db) {
  if (db.empty()) return "the value is empty: name an SQLite file or a PostgreSQL URI";
  if (db == ":memory:") {
    return "':memory:' is a database that vanishes when the command ends: name a file";
  }
  return "";
}

// The targets --db takes, and the exit statuses, at the end of a
// subcommand's help.
const char kTargets[] =
    "--db names an SQLite file (a path, or a URI file:PATH?mode=rw) or a PostgreSQL database (a "
    "URI postgresql://user@host:port/database, or a keyword string \"host=... dbname=...\").";
const char kInitStatuses[] =
    "Exit status: 0 the schema is ready; 1 bad usage, a database that cannot be opened or a "
    "schema that cannot be made (nothing changed).";
const char kDemoStatuses[] =
    "Exit status: 0 the demo payroll is in; 1 bad usage, a database that cannot be opened or "
    "already holds a payroll (nothing changed).";
const char kRunStatuses[] =
    "Exit status: 0 QUIRV returned, its changes committed (rolled back for --dry-run); 1 nothing "
    "was run (bad usage, a database that cannot be used, no payroll schema, no CPR row, the "
    "write lock or a table locked by another session after the wait); 2 ended at a stop "
    "prompt; 3 the final commit failed. With 1, 2 and 3 nothing changed.";
const char kCheckStatuses[] =
    "Exit status: 0 no error found (warnings may be listed); 4 at least one error found; 1 it "
    "could not check (bad usage, a database that cannot be opened, no payroll schema, a failed "
    "read). Nothing is ever changed.";
const char kReportStatuses[] =
    "Exit status: 0 the report is printed or written; 1 bad usage, a database that cannot be "
    "used, a run that is not in the journal or a file that cannot be written. Nothing is ever "
    "changed.";
const char kApproveStatuses[] =
    "Exit status: 0 the run is approved; 1 refused, nothing changed (bad usage, a database that "
    "cannot be used, the user who ran it, a run that is not in the journal, undone or approved "
    "already).";

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
  CommandLine cl;
  CLI::App app{"Quirv: turns a payroll period's liquidation lines into payroll novelties"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "quirv " QUIRV_VERSION "\n" + DriverVersions(),
                       "Print the version of quirv and of the database libraries linked");
  const std::string db_help = "SQLite file or PostgreSQL connection URI or keyword string";
  const auto db_check = CLI::Validator(DbProblem, "", "database");
  const auto footer = [](const char* statuses) {
    return std::string(kTargets) + "\n" + statuses + "\n";
  };

  std::string help_topic;
  auto* help = app.add_subcommand("help", "List the subcommands, or the flags of one");
  help->add_option("subcommand", help_topic, "The subcommand whose flags to list");

  auto* init = app.add_subcommand("init", "Create the payroll schema in a database");
  init->add_option("--db", cl.init_db, db_help + " (an SQLite file is created when missing)")
      ->required()
      ->check(db_check);
  init->footer(footer(kInitStatuses));

  DemoRequest& demo = cl.demo;
  auto* demo_cmd = app.add_subcommand("demo", "Fill a new database with a synthetic demo payroll");
  demo_cmd->add_option("--db", demo.db, db_help + " (an SQLite file is created when missing)")
      ->required()
      ->check(db_check);
  demo_cmd->footer(footer(kDemoStatuses));
  demo_cmd->add_option("--employees", demo.employees, "Employees of the demo payroll");
  demo_cmd->add_option("--lines", demo.lines, "Liquidation lines of the demo payroll");
  demo_cmd->add_option("--seed", demo.seed, "Seed of the random data");

  RunRequest& run = cl.run;
  auto* run_cmd = app.add_subcommand("run", "Run the novelty process for one payroll and period");
  run_cmd->add_option("--db", run.db, db_help + " of the payroll (an SQLite file must exist)")
      ->required()
      ->check(db_check);
  run_cmd->footer(footer(kRunStatuses));
  run_cmd->add_option("--type", run.type, "Payroll type (GLO:TIPO_NOM)")->required();
  run_cmd->add_option("--class", run.klass, "Payroll class (GLO:CLASE_NOM)")->required();
  run_cmd->add_option("--year", run.year, "Year of the period (GLO:ANO)")->required();
  run_cmd->add_option("--month", run.month, "Month of the period (GLO:MES)")->required();
  run_cmd->add_option("--period", run.period, "Payroll period (GLO:PRD)")->required();
  run_cmd->add_option("--dispatch", run.dispatch, "Dispatch number (GLO:ENVIO)")->required();
  run_cmd->add_option("--concept", run.concept_code, "Process concept (GLO:STRING)")->required();
  run_cmd->add_option("--user", run.user, "User who runs the process (GLO:USUARIO)")->required();
  run_cmd->add_flag("--batch", run.batch,
                    "No questions: message boxes count as answered, stop prompts end the run");
  run_cmd->add_flag("--dry-run", run.dry_run, "Run the whole process, then roll it back");
  run_cmd->add_flag("--json", run.json, "Print the outcome as one JSON object");
  bool no_journal = false;
  run_cmd->add_flag("--no-journal", no_journal,
                    "Keep no journal of the run: it cannot be undone or traced (for sites that "
                    "keep backups of their own)");

  CheckRequest& check = cl.check;
  auto* check_cmd = app.add_subcommand(
      "check", "List every problem a run of the payroll and period would meet; changes nothing");
  check_cmd->add_option("--db", check.db, db_help + " of the payroll (an SQLite file must exist)")
      ->required()
      ->check(db_check);
  check_cmd->footer(footer(kCheckStatuses));
  check_cmd->add_option("--type", check.type, "Payroll type")->required();
  check_cmd->add_option("--class", check.klass, "Payroll class")->required();
  check_cmd->add_option("--year", check.year, "Year of the period")->required();
  check_cmd->add_option("--month", check.month, "Month of the period")->required();
  check_cmd->add_option("--period", check.period, "Payroll period")->required();
  check_cmd->add_option("--concept", check.concept_code,
                        "Process concept: its options and grouping are checked too");
  check_cmd->add_option("--dispatch", check.dispatch,
                        "Dispatch number: an existing totals record is reported");
  check_cmd->add_flag("--json", check.json, "Print every problem as one JSON object");

  RunsRequest& runs = cl.runs;
  auto* runs_cmd = app.add_subcommand("runs", "List the journaled runs, newest first");
  runs_cmd->add_option("--db", runs.db, db_help + " of the payroll")->required();
  runs_cmd->add_option("--type", runs.type, "Only runs of this payroll type");
  runs_cmd->add_option("--class", runs.klass, "Only runs of this payroll class");
  runs_cmd->add_option("--year", runs.year, "Only runs of this year");
  runs_cmd->add_option("--month", runs.month, "Only runs of this month");
  runs_cmd->add_option("--period", runs.period, "Only runs of this period");
  runs_cmd->add_flag("--json", runs.json, "Print the runs as one JSON object");
  auto* one_run = runs_cmd->add_option(
      "--run", runs.run,
      "Only this run, with the messages and prompts it showed, their answers and its exceptions");
  auto* through = runs_cmd->add_option(
      "--forget-through", runs.forget_through,
      "Forget the journal of every run up to this number: they can no longer be undone");
  through->excludes(one_run);
  runs_cmd
      ->add_option("--forget-before", runs.forget_before,
                   "Forget the journal of every run started before this date (YYYY-MM-DD)")
      ->excludes(through)
      ->excludes(one_run);

  UndoCommandRequest& undo = cl.undo;
  auto* undo_cmd = app.add_subcommand("undo", "Put back the state before a journaled run");
  undo_cmd->add_option("--db", undo.db, db_help + " of the payroll")->required();
  undo_cmd->add_option("--run", undo.run, "The run's number (quirv runs lists them)")->required();
  undo_cmd->add_option("--user", undo.user, "Who undoes it, kept in the journal")->required();
  undo_cmd->add_flag("--dry-run", undo.dry_run, "Show what the undo would do; change nothing");
  undo_cmd->add_flag("--json", undo.json, "Print the outcome as one JSON object");
  undo_cmd->add_flag("--reopen", undo.reopen,
                     "Undo an approved run, taking its approval back (the journal keeps who)");

  TraceCommandRequest& trace = cl.trace;
  auto* trace_cmd =
      app.add_subcommand("trace", "Show the lines that a novelty came from, as its run read them");
  trace_cmd->add_option("--db", trace.db, db_help + " of the payroll")->required();
  trace_cmd->add_option("--id", trace.id, "The novelty's NVN.ID");
  trace_cmd->add_option("--employee", trace.employee, "Or every novelty of this employee");
  trace_cmd->add_option("--type", trace.type, "Payroll type (with --employee)");
  trace_cmd->add_option("--class", trace.klass, "Payroll class (with --employee)");
  trace_cmd->add_option("--year", trace.year, "Year of the period (with --employee)");
  trace_cmd->add_option("--month", trace.month, "Month of the period (with --employee)");
  trace_cmd->add_option("--period", trace.period, "Payroll period (with --employee)");
  trace_cmd->add_option("--dispatch", trace.dispatch, "Only this dispatch (with --employee)");
  trace_cmd->add_flag("--json", trace.json, "Print the trace as one JSON object");

  ReportCommandRequest& report = cl.report;
  auto* report_cmd = app.add_subcommand(
      "report", "The payroll register of a journaled run, compared with the run before");
  report_cmd->add_option("--db", report.db, db_help + " of the payroll")->required();
  report_cmd->footer(footer(kReportStatuses));
  report_cmd->add_option("--run", report.run, "The run's number (quirv runs lists them)")
      ->required();
  report_cmd->add_option("--against", report.against,
                         "Compare with this run (default: the previous journaled run of the "
                         "payroll type and class, of another period)");
  report_cmd->add_option("--threshold", report.threshold,
                         "Flag an employee whose net changed by more than this percent "
                         "(default 10)");
  report_cmd->add_flag("--json", report.json, "Print the report as one JSON object");
  report_cmd->add_option("--csv", report.csv, "Write the report's tables to this CSV file");
  report_cmd->add_option("--html", report.html, "Write the report to this HTML file");

  ApproveCommandRequest& approve = cl.approve;
  auto* approve_cmd =
      app.add_subcommand("approve", "Sign off a journaled run, as a user other than who ran it");
  approve_cmd->add_option("--db", approve.db, db_help + " of the payroll")->required();
  approve_cmd->footer(footer(kApproveStatuses));
  approve_cmd->add_option("--run", approve.run, "The run's number (quirv runs lists them)")
      ->required();
  approve_cmd->add_option("--user", approve.user, "Who approves it, kept in the journal")
      ->required();
  approve_cmd->add_flag("--json", approve.json, "Print the outcome as one JSON object");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // An error quotes what was given: shown as every text the command
    // prints, each line cut to a line.
    std::ostringstream error;
    const int code = app.exit(e, out, error);
    std::istringstream lines(error.str());
    for (std::string line; std::getline(lines, line);) {
      err << ShownValue(line, kErrorLineChars) << '\n';
    }
    cl.exit_status = code == 0 ? 0 : kExitUsage;
    return cl;
  }
  if (*help || app.get_subcommands().empty()) {
    // Without a subcommand, the list of them is the answer to bad usage.
    std::ostream& to = *help ? out : err;
    // The list itself: App::help() would show the help of the subcommand
    // just parsed.
    const std::string list =
        app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    if (!help_topic.empty()) {
      try {
        const CLI::App* topic = app.get_subcommand(help_topic);
        to << topic->get_formatter()->make_help(topic, help_topic, CLI::AppFormatMode::Normal);
      } catch (const CLI::OptionNotFound&) {
        err << "quirv help: no subcommand '" << ShownValue(help_topic) << "'\n" << list;
        cl.exit_status = kExitUsage;
        return cl;
      }
    } else {
      to << list;
    }
    cl.exit_status = *help ? 0 : kExitUsage;
    return cl;
  }
  if (*init) {
    cl.command = Command::kInit;
  } else if (*demo_cmd) {
    cl.command = Command::kDemo;
  } else if (*check_cmd) {
    cl.command = Command::kCheck;
  } else if (*runs_cmd) {
    cl.command = Command::kRuns;
  } else if (*undo_cmd) {
    cl.command = Command::kUndo;
  } else if (*trace_cmd) {
    cl.command = Command::kTrace;
  } else if (*report_cmd) {
    cl.command = Command::kReport;
  } else if (*approve_cmd) {
    cl.command = Command::kApprove;
  } else {
    run.journal = !no_journal;
    cl.command = Command::kRun;
  }
  return cl;
}

namespace {
Date g_fixed_today;
// The runtime asks for one of the two at a time: the other is nullptr.
void FixedClock(Date* today, Time* now) {
  if (today != nullptr) *today = g_fixed_today;
  if (now != nullptr) *now = Time::FromClock(12, 0, 0).value();
}
}  // namespace

Status InstallClockFromEnvironment() {
  const char* fixed = std::getenv("QUIRV_FIXED_TODAY");
  if (fixed == nullptr) return Status::Ok();
  const auto day = Date::FromIso(fixed);
  if (!day || day->is_zero()) {
    return Status::Error(
        kInvalidValue, std::string("QUIRV_FIXED_TODAY: '") + fixed + "' is not a date YYYY-MM-DD");
  }
  g_fixed_today = *day;
  SetClockHook(&FixedClock);
  return Status::Ok();
}

}  // namespace quirv::host
