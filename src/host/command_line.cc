#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <sstream>

#include "host/reference_files.h"
#include "platform/drivers/driver.h"
#include "platform/drivers/sqlite_uri.h"
#include "platform/os.h"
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
  if (IsVanishingSqliteDatabase(db)) {
    return "'" + ShownValue(db, kShownPathChars) +
           "' is a database that vanishes when the command ends: name a file";
  }
  return "";
}

// What gives --db to every subcommand when the flag is absent, so that a
// site names its database once; the flag wins.
const char kDbVariable[] = "QUIRV_DB";

// A whole-number flag as the operator wrote it: decimal digits only, a
// leading zero meaning nothing ("010" is 10), from `min` to `max`. A sign,
// a "0x" or a number out of range is refused at parsing.
template <typename Int>
CLI::Option* AddWholeNumber(CLI::App* app, const std::string& name, Int* target, Int min, Int max,
                            const std::string& help) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  return app
      ->add_option_function<std::string>(
          name,
          [=](const std::string& text) {
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            Int value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value, 10);
            if (!digits || (error != std::errc() && error != std::errc::result_out_of_range)) {
              throw CLI::ValidationError(name, "'" + ShownValue(text) +
                                                   "' is not a whole number written in decimal "
                                                   "digits (" +
                                                   range + ")");
            }
            if (error == std::errc::result_out_of_range || value < min || value > max) {
              throw CLI::ValidationError(
                  name, "'" + ShownValue(text) + "' is out of range (" + range + ")");
            }
            *target = value;
          },
          help)
      ->type_name("N");
}

// Who runs or undoes: a --user that is empty or blank names nobody.
std::string UserProblem(const std::string& user) {
  if (user.find_first_not_of(" \t\n\r\f\v") == std::string::npos) {
    return "the value is blank: name who it is, or leave --user out for the operating-system "
           "user";
  }
  return "";
}

// A --user not given is the operating-system user; false when the system
// names none.
bool DefaultUser(const CLI::Option* given, std::string* user, std::ostream& err) {
  if (given->count() > 0) return true;
  *user = os::UserName();
  if (!UserProblem(*user).empty()) {
    err << "--user: the operating system names no user: give --user\n";
    return false;
  }
  return true;
}

// The targets --db takes, and the exit statuses, at the end of a
// subcommand's help.
const char kTargets[] =
    "--db names an SQLite file (a path, or a URI file:PATH?mode=rw) or a PostgreSQL database (a "
    "URI postgresql://user@host:port/database, or a keyword string \"host=... dbname=...\"). "
    "Without --db, QUIRV_DB in the environment names it.";
const char kInitStatuses[] =
    "Exit status: 0 the schema is ready; 1 bad usage, a database that cannot be opened or a "
    "schema that cannot be made (nothing changed).";
const char kDemoStatuses[] =
    "Exit status: 0 the demo payroll is in; 1 bad usage, a database that cannot be opened or "
    "already holds a payroll (nothing changed).";
const char kRunStatuses[] =
    "Exit status: 0 QUIRV returned, its changes committed (rolled back for --dry-run); 1 nothing "
    "was run (bad usage, a database that cannot be used, no payroll schema, no CPR row, the "
    "write lock or a table locked by another session after the wait, a rerun over a standing "
    "run refused or cancelled); 2 ended at a stop prompt; 3 the final commit failed; 5 the "
    "process concept is not in CPT (\"Concepto No Ubicado\"), nothing read or written; 6 no "
    "novelty written (\"No generado - Revise\"), what it deleted committed; 7 with "
    "--fail-on-exceptions, completed and committed with exceptions. With 1, 2 and 3 nothing "
    "changed.";
const char kCheckStatuses[] =
    "Exit status: 0 no error found (warnings may be listed); 4 at least one error found; 1 it "
    "could not check (bad usage, a database that cannot be opened, no payroll schema, a failed "
    "read). Nothing is ever changed.";
const char kJournalStatuses[] =
    "Exit status: 0 done; 1 bad usage, a database that cannot be used, or a refusal (nothing "
    "changed).";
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
  app.footer("QUIRV_DB in the environment gives --db to every subcommand when the flag is absent.");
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
      ->envname(kDbVariable)
      ->check(db_check);
  init->footer(footer(kInitStatuses));

  DemoRequest& demo = cl.demo;
  auto* demo_cmd = app.add_subcommand("demo", "Fill a new database with a synthetic demo payroll");
  demo_cmd->add_option("--db", demo.db, db_help + " (an SQLite file is created when missing)")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  demo_cmd->footer(footer(kDemoStatuses));
  AddWholeNumber<int64_t>(demo_cmd, "--employees", &demo.employees, 1, 10'000'000,
                          "Employees of the demo payroll");
  AddWholeNumber<int64_t>(demo_cmd, "--lines", &demo.lines, 0, 100'000'000,
                          "Liquidation lines of the demo payroll");
  AddWholeNumber<uint64_t>(demo_cmd, "--seed", &demo.seed, 0, std::numeric_limits<uint64_t>::max(),
                           "Seed of the random data");

  RunRequest& run = cl.run;
  auto* run_cmd = app.add_subcommand("run", "Run the novelty process for one payroll and period");
  run_cmd->add_option("--db", run.db, db_help + " of the payroll (an SQLite file must exist)")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  run_cmd->footer(footer(kRunStatuses));
  run_cmd->add_option("--type", run.type, "Payroll type (GLO:TIPO_NOM)")->required();
  run_cmd->add_option("--class", run.klass, "Payroll class (GLO:CLASE_NOM)")->required();
  run_cmd->add_option("--year", run.year, "Year of the period (GLO:ANO)")->required();
  run_cmd->add_option("--month", run.month, "Month of the period (GLO:MES)")->required();
  run_cmd->add_option("--period", run.period, "Payroll period (GLO:PRD)")->required();
  run_cmd->add_option("--dispatch", run.dispatch, "Dispatch number (GLO:ENVIO)")->required();
  run_cmd->add_option("--concept", run.concept_code, "Process concept (GLO:STRING)")->required();
  const auto user_check = CLI::Validator(UserProblem, "", "user");
  auto* run_user = run_cmd
                       ->add_option("--user", run.user,
                                    "User who runs the process (GLO:USUARIO); by default the "
                                    "operating-system user")
                       ->check(user_check);
  run_cmd->add_flag("--batch", run.batch,
                    "No questions: message boxes count as answered, stop prompts end the run");
  run_cmd->add_flag("--dry-run", run.dry_run, "Run the whole process, then roll it back");
  run_cmd->add_option("--report", run.report, "With --dry-run: its report file (.csv/.html/.json)");
  run_cmd->add_flag("--json", run.json, "Print the outcome as one JSON object");
  run_cmd->add_flag("--rerun", run.rerun,
                    "Run even over a standing run of the period whose work a rerun loses (its "
                    "netted lines gone, its rescaled lines rescaled again); journaled as a rerun");
  run_cmd->add_flag("--fail-on-exceptions", run.fail_on_exceptions,
                    "Exit with status 7 when the run completed with exceptions (an employee with a "
                    "net not positive)");
  bool no_journal = false;
  run_cmd->add_flag("--no-journal", no_journal,
                    "Keep no journal of the run: it cannot be undone or traced (for sites that "
                    "keep backups of their own)");

  CheckRequest& check = cl.check;
  auto* check_cmd = app.add_subcommand(
      "check", "List every problem a run of the payroll and period would meet; changes nothing");
  check_cmd->add_option("--db", check.db, db_help + " of the payroll (an SQLite file must exist)")
      ->required()
      ->envname(kDbVariable)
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
  runs_cmd->add_option("--db", runs.db, db_help + " of the payroll")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  runs_cmd->footer(footer(kJournalStatuses));
  runs_cmd->add_option("--type", runs.type, "Only runs of this payroll type");
  runs_cmd->add_option("--class", runs.klass, "Only runs of this payroll class");
  runs_cmd->add_option("--year", runs.year, "Only runs of this year");
  runs_cmd->add_option("--month", runs.month, "Only runs of this month");
  runs_cmd->add_option("--period", runs.period, "Only runs of this period");
  runs_cmd->add_flag("--json", runs.json, "Print the runs as one JSON object");
  auto* one_run = AddWholeNumber<int64_t>(
      runs_cmd, "--run", &runs.run, 1, std::numeric_limits<int64_t>::max(),
      "Only this run, with the messages and prompts it showed, their answers and its exceptions");
  auto* through = AddWholeNumber<int64_t>(
      runs_cmd, "--forget-through", &runs.forget_through, 1, std::numeric_limits<int64_t>::max(),
      "Forget the journal of every run up to this number: they can no longer be undone");
  through->excludes(one_run);
  runs_cmd
      ->add_option("--forget-before", runs.forget_before,
                   "Forget the journal of every run started before this date (YYYY-MM-DD)")
      ->excludes(through)
      ->excludes(one_run);

  UndoCommandRequest& undo = cl.undo;
  auto* undo_cmd = app.add_subcommand("undo", "Put back the state before a journaled run");
  undo_cmd->add_option("--db", undo.db, db_help + " of the payroll")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  undo_cmd->footer(footer(kJournalStatuses));
  AddWholeNumber<int64_t>(undo_cmd, "--run", &undo.run, 1, std::numeric_limits<int64_t>::max(),
                          "The run's number (quirv runs lists them)")
      ->required();
  auto* undo_user = undo_cmd
                        ->add_option("--user", undo.user,
                                     "Who undoes it, kept in the journal; by default the "
                                     "operating-system user")
                        ->check(user_check);
  undo_cmd->add_flag("--dry-run", undo.dry_run, "Show what the undo would do; change nothing");
  undo_cmd->add_flag("--json", undo.json, "Print the outcome as one JSON object");
  undo_cmd->add_flag("--reopen", undo.reopen,
                     "Undo an approved run, taking its approval back (the journal keeps who)");

  TraceCommandRequest& trace = cl.trace;
  auto* trace_cmd =
      app.add_subcommand("trace", "Show the lines that a novelty came from, as its run read them");
  trace_cmd->add_option("--db", trace.db, db_help + " of the payroll")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  trace_cmd->footer(footer(kJournalStatuses));
  AddWholeNumber<int64_t>(trace_cmd, "--id", &trace.id, 1, std::numeric_limits<int64_t>::max(),
                          "The novelty's NVN.ID");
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
  report_cmd->add_option("--db", report.db, db_help + " of the payroll")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  report_cmd->footer(footer(kReportStatuses));
  AddWholeNumber<int64_t>(report_cmd, "--run", &report.run, 1,
                          std::numeric_limits<int64_t>::max(),
                          "The run's number (quirv runs lists them)")
      ->required();
  AddWholeNumber<int64_t>(report_cmd, "--against", &report.against, 1,
                          std::numeric_limits<int64_t>::max(),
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
  approve_cmd->add_option("--db", approve.db, db_help + " of the payroll")
      ->required()
      ->envname(kDbVariable)
      ->check(db_check);
  approve_cmd->footer(footer(kApproveStatuses));
  AddWholeNumber<int64_t>(approve_cmd, "--run", &approve.run, 1,
                          std::numeric_limits<int64_t>::max(),
                          "The run's number (quirv runs lists them)")
      ->required();
  approve_cmd->add_option("--user", approve.user, "Who approves it, kept in the journal")
      ->required()
      ->check(user_check);
  approve_cmd->add_flag("--json", approve.json, "Print the outcome as one JSON object");

  // The build writes the manual page and the shell completions from this
  // very command line; the flag is in no help.
  if (IsReferenceRequest(argc, argv)) {
    cl.exit_status = WriteReference(app, argc, argv, err);
    return cl;
  }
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
    if (!DefaultUser(undo_user, &undo.user, err)) {
      cl.exit_status = kExitUsage;
      return cl;
    }
    cl.command = Command::kUndo;
  } else if (*trace_cmd) {
    cl.command = Command::kTrace;
  } else if (*report_cmd) {
    cl.command = Command::kReport;
  } else if (*approve_cmd) {
    cl.command = Command::kApprove;
  } else {
    if (!DefaultUser(run_user, &run.user, err)) {
      cl.exit_status = kExitUsage;
      return cl;
    }
    if (run_user->count() == 0) run.names.user = "the operating-system user (--user)";
    run.journal = !no_journal;
    cl.command = Command::kRun;
  }
  return cl;
}

namespace {
// FixedClock has no argument that carries the date, so it is kept here. It is stored before the
// hook goes in, or a clock read in between would get a default Date.
Date g_fixed_today;
// The runtime asks for one of the two at a time: the other is nullptr.
void FixedClock(Date* today, Time* now) {
  if (today != nullptr) *today = g_fixed_today;
  if (now != nullptr) *now = Time::FromClock(12, 0, 0).value();
}
}  // namespace

Status InstallClockFromEnvironment() {
  const char* fixed = std::getenv("QUIRV_FIXED_TODAY");
  // An unset variable is a success and leaves the present clock in place.
  if (fixed == nullptr) return Status::Ok();
  const auto day = Date::FromIso(fixed);
  // A zero date is refused like text that does not parse, so the fixed clock never gives it as
  // today.
  if (!day || day->is_zero()) {
    return Status::Error(
        kInvalidValue, std::string("QUIRV_FIXED_TODAY: '") + fixed + "' is not a date YYYY-MM-DD");
  }
  g_fixed_today = *day;
  SetClockHook(&FixedClock);
  return Status::Ok();
}

}  // namespace quirv::host
