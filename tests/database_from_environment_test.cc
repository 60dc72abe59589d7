// QUIRV_DB: the database of every subcommand when --db is absent. The flag
// wins over it, and a PostgreSQL password in it is never shown. The real
// quirv runs as a child process with the variable in its environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kVariable[] = "QUIRV_DB";

// Sets QUIRV_DB for the commands started while it lives.
class DbVariable {
 public:
  explicit DbVariable(const std::string& value) { ::setenv(kVariable, value.c_str(), 1); }
  ~DbVariable() { ::unsetenv(kVariable); }
  DbVariable(const DbVariable&) = delete;
  DbVariable& operator=(const DbVariable&) = delete;
};

// Every subcommand that takes --db, in an order in which each finds what
// the ones before left: the schema, the demo payroll, a run to list, trace
// and undo. `--db` is added where the case gives it.
struct Step {
  std::string name;
  std::vector<std::string> args;
  std::string shows;  // part of what it prints on success
};
std::vector<Step> EverySubcommand() {
  const std::vector<std::string> period = {"--type", "01",      "--class", "1",        "--year",
                                           "2026",   "--month", "12",      "--period", "1"};
  const auto with_period = [&](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), period.begin(), period.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  return {
      {"init", {"init"}, "Payroll schema ready in"},
      {"demo", {"demo", "--employees", "5", "--lines", "20", "--seed", "1"}, "Demo payroll in"},
      {"check", with_period({"check"}, {}), "Checked payroll type 01"},
      {"run",
       with_period({"run"}, {"--dispatch", "01", "--concept", "9000", "--user", "env", "--batch"}),
       "Completed dispatch 01"},
      {"runs", {"runs"}, "9000     net"},
      {"trace", {"trace", "--id", "1"}, "Novelty NVN ID 1 (run 1"},
      {"undo", {"undo", "--run", "1", "--user", "env"}, "Undid run 1"},
  };
}

class DatabaseFromEnvironmentTest : public ::testing::Test {
 protected:
  CommandOutcome Quirv(const std::vector<std::string>& args) { return RunCommand(dir, args); }
  TempDir dir;
};

// Each subcommand reaches the database named by QUIRV_DB alone; with --db
// given too, the flag's database, and QUIRV_DB's is never opened (an
// SQLite file there would be created by init and demo).
TEST_F(DatabaseFromEnvironmentTest, EverySubcommandTakesItAndTheFlagWins) {
  for (const bool flag : {false, true}) {
    SCOPED_TRACE(flag ? "QUIRV_DB elsewhere, --db given" : "QUIRV_DB alone");
    PayrollDb db;
    const std::string elsewhere = dir.File(flag ? "elsewhere.db" : "unused.db");
    const DbVariable variable(flag ? elsewhere : db.path());
    std::string demo_lines;
    for (Step step : EverySubcommand()) {
      SCOPED_TRACE(step.name);
      if (flag) step.args.insert(step.args.begin() + 1, {"--db", db.path()});
      const CommandOutcome o = Quirv(step.args);
      EXPECT_EQ(o.status, 0) << o.out << o.err;
      EXPECT_THAT(o.out, HasSubstr(step.shows)) << o.err;
      EXPECT_FALSE(std::filesystem::exists(elsewhere));
      if (step.name == "demo") demo_lines = db.Value("SELECT COUNT(*) FROM MLQ");
    }
    // What the steps did is in this database: the demo's lines, put back by
    // the undo of the run.
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), demo_lines);
    EXPECT_NE(demo_lines, "0");
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
  }
}

// Without either, --db is missing, as it always was.
TEST_F(DatabaseFromEnvironmentTest, WithoutItTheFlagIsRequired) {
  ::unsetenv(kVariable);
  for (const Step& step : EverySubcommand()) {
    SCOPED_TRACE(step.name);
    const CommandOutcome o = Quirv(step.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("--db is required"));
  }
}

// The help names the variable beside --db of every subcommand.
TEST_F(DatabaseFromEnvironmentTest, TheHelpNamesIt) {
  for (const Step& step : EverySubcommand()) {
    SCOPED_TRACE(step.name);
    const CommandOutcome o = Quirv({step.name, "--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.out, HasSubstr("(Env:QUIRV_DB)"));
  }
  EXPECT_THAT(Quirv({"help"}).out, HasSubstr("QUIRV_DB in the environment gives --db"));
}

const char kSecret[] = "Pay-Secret-9417";

// A password given in QUIRV_DB to a server that is not there: every
// subcommand fails, and neither what it prints nor its errors show the
// password, in a URI or in a keyword string.
TEST_F(DatabaseFromEnvironmentTest, APasswordInItIsNeverShownWhenTheServerIsNotThere) {
  for (const std::string& target :
       {std::string("postgresql://clerk:") + kSecret + "@127.0.0.1:1/payroll",
        std::string("postgresql://clerk@127.0.0.1:1/payroll?password=") + kSecret,
        std::string("host=127.0.0.1 port=1 user=clerk password=") + kSecret + " dbname=payroll"}) {
    SCOPED_TRACE(target);
    const DbVariable variable(target);
    for (const Step& step : EverySubcommand()) {
      SCOPED_TRACE(step.name);
      const CommandOutcome o = Quirv(step.args);
      EXPECT_EQ(o.status, 1) << o.out << o.err;
      EXPECT_FALSE(o.err.empty());
      EXPECT_THAT(o.out + o.err, Not(HasSubstr(kSecret)));
    }
  }
}

// On the server, with a password in the URI: the commands that name their
// database name it without the password.
TEST_F(DatabaseFromEnvironmentTest, APasswordInItIsNeverShownOnTheServer) {
  if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL only";
  PayrollDb db;
  std::string target = db.path();
  const size_t scheme = target.find("://");
  const size_t at = target.find('@');
  if (scheme == std::string::npos || at == std::string::npos || target.find(':', scheme + 3) < at) {
    GTEST_SKIP() << "the server URI is not of the user@host form without a password";
  }
  // The server takes the login without asking for a password, which libpq
  // then never sends.
  target.insert(at, std::string(":") + kSecret);
  const DbVariable variable(target);
  for (const Step& step : EverySubcommand()) {
    SCOPED_TRACE(step.name);
    const CommandOutcome o = Quirv(step.args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_THAT(o.out + o.err, Not(HasSubstr(kSecret)));
  }
}

}  // namespace
}  // namespace quirv::testing
