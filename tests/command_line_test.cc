// The quirv command's conventions, the same in every subcommand: what it
// prints of a hostile flag value, an unknown subcommand, missing flags, the
// help's exit statuses and example, check in front of a run's line. Each
// subcommand is found in `quirv help`, so that a new one is held to them
// too. Run on SQLite files of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/session/session.h"
#include "support/quirv_command.h"
#include "support/terminal_session.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The subcommands that `quirv help` lists.
std::vector<std::string> ListedSubcommands(const TempDir& dir) {
  const CommandOutcome o = RunCommand(dir, {"help"});
  std::vector<std::string> names;
  std::istringstream lines(o.out);
  bool listed = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subcommands:") {
      listed = true;
    } else if (listed && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      const std::string name = line.substr(2, line.find(' ', 2) - 2);
      if (name != "help") names.push_back(name);
    }
  }
  return names;
}

// The flags of a subcommand's help that take a value.
std::vector<std::string> ValueFlags(const TempDir& dir, const std::string& subcommand) {
  const CommandOutcome o = RunCommand(dir, {"help", subcommand});
  std::vector<std::string> flags;
  static const std::regex kFlag("^  (--[a-z-]+) (TEXT|N)\\b.*");
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kFlag)) flags.push_back(m[1]);
  }
  return flags;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* backend = std::getenv("QUIRV_TEST_BACKEND");
    if (backend != nullptr && std::string(backend) == "postgres") {
      GTEST_SKIP() << "the command line is the same on every database";
    }
    ::unsetenv("QUIRV_DB");
  }

  // A demo payroll with one journaled run (run 1).
  std::string DemoWithRun() {
    const std::string path = dir.File("demo.db");
    const CommandOutcome demo =
        RunCommand(dir, {"demo", "--db", path, "--employees", "6", "--lines", "48"});
    EXPECT_EQ(demo.status, 0) << demo.err;
    const CommandOutcome run = RunCommand(dir, RunArguments(path));
    EXPECT_EQ(run.status, 0) << run.err;
    return path;
  }

  // A line of each subcommand that it would take, on `db`.
  std::vector<std::string> LineOf(const std::string& subcommand, const std::string& db) {
    const std::vector<std::string> period = {"--type", "01",      "--class", "1",        "--year",
                                             "2026",   "--month", "12",      "--period", "1"};
    std::vector<std::string> args = {subcommand, "--db", db};
    if (subcommand == "run" || subcommand == "check" || subcommand == "runs") {
      args.insert(args.end(), period.begin(), period.end());
    }
    if (subcommand == "run") {
      args.insert(args.end(),
                  {"--dispatch", "01", "--concept", "9000", "--user", "u", "--dry-run", "--batch"});
    }
    if (subcommand == "undo") args.insert(args.end(), {"--run", "1", "--dry-run"});
    if (subcommand == "trace") args.insert(args.end(), {"--id", "1"});
    if (subcommand == "report") args.insert(args.end(), {"--run", "1"});
    if (subcommand == "approve") args.insert(args.end(), {"--run", "1", "--user", "rosa"});
    return args;
  }

  TempDir dir;
};

// An escape sequence and 99 999 more characters.
const std::string kHostile = "\x1b[31m" + std::string(99'995, 'u');

// Every flag that takes a value, of every subcommand, given an escape
// sequence and a value far longer than a line: what is printed holds
// neither, raw (a path is cut at 240 characters, a value at 60), and the
// database is as it was.
TEST_F(CommandLineTest, NoSubcommandPrintsAFlagsValueRawOrUncut) {
  const std::string path = DemoWithRun();
  const std::vector<std::string> subcommands = ListedSubcommands(dir);
  ASSERT_GE(subcommands.size(), 7u);
  size_t tried = 0;
  for (const std::string& sub : subcommands) {
    const std::vector<std::string> flags = ValueFlags(dir, sub);
    EXPECT_FALSE(flags.empty()) << sub;
    for (const std::string& flag : flags) {
      SCOPED_TRACE(sub + " " + flag);
      std::vector<std::string> args = LineOf(sub, path);
      bool set = false;
      for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == flag) {
          args[i + 1] = kHostile;
          set = true;
        }
      }
      if (!set) args.insert(args.end(), {flag, kHostile});
      const std::string before = ReadWholeFile(path);
      const CommandOutcome o = RunCommand(dir, args);
      ++tried;
      const std::string printed = o.out + o.err;
      EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed.substr(0, 400);
      EXPECT_EQ(printed.find(std::string(300, 'u')), std::string::npos) << printed.substr(0, 400);
      std::istringstream lines(printed);
      for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 400u);
      EXPECT_EQ(ReadWholeFile(path), before) << "nothing changed";
    }
  }
  EXPECT_GE(tried, 40u);
}

// Every subcommand's help ends with its exit statuses and one example of
// it.
TEST_F(CommandLineTest, EveryHelpListsItsExitStatusesAndAnExample) {
  std::vector<std::string> subcommands = ListedSubcommands(dir);
  subcommands.push_back("help");
  for (const std::string& sub : subcommands) {
    SCOPED_TRACE(sub);
    const CommandOutcome o = RunCommand(dir, {sub, "--help"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("\nExit status: 0 "));
    EXPECT_THAT(o.out, HasSubstr("; 1 "));
    EXPECT_THAT(o.out, HasSubstr("\nExample: quirv " + sub + " "));
  }
}

// An unknown subcommand is refused with the names that come close.
TEST_F(CommandLineTest, AnUnknownSubcommandGetsTheNamesThatComeClose) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"inti", "--db", "x.db"}, "quirv: no subcommand 'inti': did you mean init?"},
      {{"tarce"}, "quirv: no subcommand 'tarce': did you mean trace?"},
      {{"udno"}, "did you mean undo?"},
      {{"ru"}, "quirv: no subcommand 'ru': did you mean run or runs?"},
      {{"chek"}, "did you mean check?"},
      {{"dmoe"}, "quirv: no subcommand 'dmoe': did you mean demo?"},  // two edits away
      {{"help", "dmeo"}, "quirv help: no subcommand 'dmeo': did you mean demo?"},
      {{"payroll"}, "quirv: no subcommand 'payroll'\n"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(args[0]);
    const CommandOutcome o = RunCommand(dir, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr(said));
    EXPECT_THAT(o.err, HasSubstr("Subcommands:"));
    EXPECT_EQ(o.out, "");
  }
}

// Every required flag that is missing is named in one answer; one that
// QUIRV_DB gives is not missing.
TEST_F(CommandLineTest, EveryMissingFlagIsNamedAtOnce) {
  const std::string db = dir.File("none.db");
  struct Case {
    std::vector<std::string> args;
    bool db_from_environment;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"run", "--db", db},
       false,
       "--type, --class, --year, --month, --period, --dispatch and --concept are required\n"},
      {{"run", "--db", db, "--type", "01", "--year", "2026", "--concept", "9000"},
       false,
       "--class, --month, --period and --dispatch are required\n"},
      {{"check"}, false, "--db, --type, --class, --year, --month and --period are required\n"},
      {{"check"}, true, "--type, --class, --year, --month and --period are required\n"},
      {{"undo"}, false, "--db and --run are required\n"},
      {{"undo"}, true, "\n--run is required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.db_from_environment ? " with QUIRV_DB" : ""));
    if (c.db_from_environment) ::setenv("QUIRV_DB", db.c_str(), 1);
    const CommandOutcome o = RunCommand(dir, c.args);
    ::unsetenv("QUIRV_DB");
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT("\n" + o.err, HasSubstr(c.said));
  }
}

// check takes the whole line of a run, and ignores what only the run uses:
// its report is that of the check of the payroll and period alone, and
// nothing is run.
TEST_F(CommandLineTest, CheckTakesTheLineOfARun) {
  const std::string path = dir.File("demo.db");
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", path, "--employees", "6", "--lines", "48"}).status, 0);
  const std::vector<std::string> run = RunArguments(path);
  std::vector<std::string> plain(run.begin(), run.begin() + 17);  // without --user, --batch
  plain[0] = "check";
  const CommandOutcome alone = RunCommand(dir, plain);
  ASSERT_EQ(alone.status, 0) << alone.err;
  const std::string before = ReadWholeFile(path);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--dry-run", "--no-journal"}, {"--json"}}) {
    std::vector<std::string> line = run;
    line[0] = "check";
    line.insert(line.end(), extra.begin(), extra.end());
    SCOPED_TRACE(::testing::PrintToString(extra));
    const CommandOutcome o = RunCommand(dir, line);
    EXPECT_EQ(o.status, 0) << o.err;
    if (extra == std::vector<std::string>{"--json"}) {
      EXPECT_EQ(o.out.front(), '{') << o.out;
    } else {
      EXPECT_EQ(o.out, alone.out);
    }
    EXPECT_EQ(ReadWholeFile(path), before) << "a check runs nothing";
  }
  // A flag that no run takes is still refused.
  std::vector<std::string> wrong = plain;
  wrong.insert(wrong.end(), {"--employees", "3"});
  const CommandOutcome refused = RunCommand(dir, wrong);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("--employees"));
}

// --db that can hold no payroll, and a view where a payroll table belongs:
// the same reason from every subcommand, exit status 1, nothing changed.
TEST_F(CommandLineTest, EverySubcommandRefusesATargetWithTheSameReason) {
  const std::string view = dir.File("view.db");
  {
    std::unique_ptr<Session> s;
    ASSERT_TRUE(Session::Open(view, &s));
    ASSERT_TRUE(
        s->connection().Execute("CREATE TABLE PEOPLE (ID INTEGER PRIMARY KEY, EMPLEADO TEXT)"));
    ASSERT_TRUE(s->connection().Execute("CREATE VIEW EMP AS SELECT * FROM PEOPLE"));
  }
  const std::string view_before = ReadWholeFile(view);
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"", "--db: the value is empty: name an SQLite file or a PostgreSQL URI"},
      {":memory:", "--db: ':memory:' is a database that vanishes when the command ends"},
      {"file::memory:", "--db: 'file::memory:' is a database that vanishes"},
      {view, "EMP is a view, not a table: the payroll's tables must be tables"},
  };
  for (const std::string& sub : ListedSubcommands(dir)) {
    for (const auto& [db, reason] : targets) {
      SCOPED_TRACE(sub + " --db '" + db + "'");
      const CommandOutcome o = RunCommand(dir, LineOf(sub, db));
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_THAT(o.err, HasSubstr(reason));
      EXPECT_EQ(o.out, "");
    }
  }
  EXPECT_EQ(ReadWholeFile(view), view_before);
}

// The terminal columns before `needle` in `line`.
size_t ColumnOf(const std::string& line, const std::string& needle) {
  const size_t at = line.find(needle);
  EXPECT_NE(at, std::string::npos) << needle << " in " << line;
  return TerminalSession::Columns(line.substr(0, at == std::string::npos ? 0 : at));
}

// The lines of `text` from the one that starts with `head` (after spaces)
// to the first empty one.
std::vector<std::string> TableFrom(const std::string& text, const std::string& head) {
  std::vector<std::string> table;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const bool starts = line.find_first_not_of(' ') != std::string::npos &&
                        line.compare(line.find_first_not_of(' '), head.size(), head) == 0;
    if (table.empty() && !starts) continue;
    if (line.empty()) break;
    table.push_back(line);
  }
  return table;
}

// check's, runs' and trace's tables pad their cells by terminal columns: a
// wide character (two columns) in a cell keeps the next column in line.
TEST_F(CommandLineTest, EveryTableCountsTerminalColumns) {
  const std::string path = dir.File("demo.db");
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", path, "--employees", "6", "--lines", "48"}).status, 0);
  {
    std::unique_ptr<Session> s;
    ASSERT_TRUE(Session::Open(path, &s));
    for (const char* table : {"CPT", "MLQ", "CAD"}) {
      ASSERT_TRUE(s->connection().Execute(std::string("UPDATE ") + table +
                                          " SET CONCEPTO = '\u540d1' WHERE CONCEPTO = '0100'"));
    }
    ASSERT_TRUE(s->connection().Execute(
        "UPDATE MLQ SET CONCEPTO = '\u540d9' WHERE ID = (SELECT MIN(ID) FROM MLQ WHERE "
        "CONCEPTO = '0300')"));
  }
  const std::vector<std::string> period = {"--type", "01",      "--class", "1",        "--year",
                                           "2026",   "--month", "12",      "--period", "1"};
  std::vector<std::string> check = {"check", "--db", path};
  check.insert(check.end(), period.begin(), period.end());
  const CommandOutcome checked = RunCommand(dir, check);
  ASSERT_EQ(checked.status, 0) << checked.err;
  const std::vector<std::string> lines = TableFrom(checked.out, "table  ID");
  ASSERT_GE(lines.size(), 2u) << checked.out;
  bool wide = false;
  for (const std::string& line : lines) {
    wide |= line.find("\u540d9") != std::string::npos;
    const std::string last = &line == &lines.front() ? "a run would" : "delete the line";
    EXPECT_EQ(ColumnOf(line, last), ColumnOf(lines.front(), "a run would")) << checked.out;
  }
  EXPECT_TRUE(wide) << checked.out;

  Payroll p;
  p.user = "\u540d\u524d";
  ASSERT_EQ(RunCommand(dir, RunArguments(path, p)).status, 0);
  std::unique_ptr<Session> s;
  ASSERT_TRUE(Session::Open(path, &s));
  std::unique_ptr<Statement> st;
  ASSERT_TRUE(
      s->connection().Prepare("SELECT MIN(EMPLEADO) FROM NVN WHERE CONCEPTO = '9000'", &st));
  bool more = false;
  ASSERT_TRUE(st->Step(&more) && more);
  const std::string employee(st->ColumnText(0));
  ASSERT_FALSE(employee.empty());
  st.reset();
  std::vector<std::string> trace = {"trace", "--db", path, "--employee", employee};
  trace.insert(trace.end(), period.begin(), period.end());
  const CommandOutcome traced = RunCommand(dir, trace);
  ASSERT_EQ(traced.status, 0) << traced.err;
  // A table to each novelty, each row ending in its sign, one column wide,
  // under SIGN.
  std::istringstream traced_lines(traced.out);
  std::string head;
  wide = false;
  for (std::string line; std::getline(traced_lines, line);) {
    if (line.rfind("  MLQ ID", 0) == 0) {
      head = line;
    } else if (line.rfind("  ", 0) == 0 && !head.empty()) {
      wide |= line.find("\u540d1") != std::string::npos;
      EXPECT_EQ(TerminalSession::Columns(line) - 1, TerminalSession::Columns(head) - 4)
          << traced.out;
    }
  }
  EXPECT_TRUE(wide) << traced.out;

  p.user = "ana";
  p.dispatch = "02";
  ASSERT_EQ(RunCommand(dir, RunArguments(path, p, {"--rerun"})).status, 0);
  const CommandOutcome runs = RunCommand(dir, {"runs", "--db", path});
  ASSERT_EQ(runs.status, 0) << runs.err;
  const std::vector<std::string> rows = TableFrom(runs.out, "RUN");
  ASSERT_EQ(rows.size(), 3u) << runs.out;
  for (const std::string& row : rows) {
    EXPECT_EQ(ColumnOf(row, &row == &rows.front() ? "STATE" : "done"),
              ColumnOf(rows.front(), "STATE"))
        << runs.out;
  }
}

}  // namespace
}  // namespace quirv::testing
