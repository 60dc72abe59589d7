// quirv report as a user meets it: the text report of a run, its flags
// read strictly (a refusal exits 1, names the reason and writes no file),
// and the comparison it picks.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/next_period.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using Json = nlohmann::json;

class ReportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        RunCommand(dir, {"demo", "--db", db.path(), "--employees", "6", "--lines", "40"}).status,
        0);
    KeepLines(db, "MLQ_NEXT");
    ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);  // run 1
  }

  std::vector<std::string> Report(std::vector<std::string> extra) {
    std::vector<std::string> args = {"report", "--db", db.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  TempDir dir;
  PayrollDb db;
};

TEST_F(ReportCommandTest, RefusesWhatItCannotReportAndWritesNoFile) {
  const std::string file = dir.File("refused.csv");
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--run", "0"}, "--run: '0' is "},
      {{"--run", "-1"}, "--run: '-1' is "},
      {{"--run", "+1"}, "--run: '+1' is "},
      {{"--run", "0x1"}, "--run: '0x1' is "},
      {{"--run", "1.0"}, "--run: '1.0' is "},
      {{"--run", "9223372036854775808"}, "is out of range"},
      {{"--run", "5"}, "run 5 is not in the journal"},
      {{"--run", "1", "--against", "1"}, "run 1 is of the same period"},
      {{"--run", "1", "--against", "9"}, "--against: run 9 is not in the journal"},
      {{"--run", "1", "--against", "x"}, "--against: 'x' is not a whole number"},
      {{"--run", "1", "--threshold", "-1"}, "--threshold: '-1' is not a percent"},
      {{"--run", "1", "--threshold", "1.234"}, "--threshold: '1.234' is not a percent"},
      {{"--run", "1", "--threshold", "ten"}, "is not a percent"},
      {{"--run", "1", "--threshold", ""}, "is not a percent"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", file});
    SCOPED_TRACE(args[1]);
    const CommandOutcome o = RunCommand(dir, Report(args));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  const CommandOutcome o =
      RunCommand(dir, Report({"--run", "1", "--html", dir.File("no/such/folder/r.html")}));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot write"), std::string::npos) << o.err;
}

TEST_F(ReportCommandTest, TheTextShowsTheTotalsApartGroupedInThousands) {
  const CommandOutcome o = RunCommand(dir, Report({"--run", "1"}));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Payroll register of run 1\n  Payroll 01/1, period 2026-12-1, dispatch 01, "
                       "process concept 9000, net mode\n"),
            std::string::npos)
      << o.out;
  const Json j = Json::parse(RunCommand(dir, Report({"--run", "1", "--json"})).out);
  const Json& totals = j.at("totals");
  for (const char* kind : {"earnings", "deductions", "nets"}) {
    SCOPED_TRACE(kind);
    // The JSON's plain amount, grouped as the text shows it.
    std::string plain = totals.at(kind).at("value");
    const size_t point = plain.find('.');
    for (size_t at = point; at > 3; at -= 3) plain.insert(at - 3, ",");
    EXPECT_NE(o.out.find(plain), std::string::npos) << o.out;
  }
  EXPECT_NE(o.out.find("Compared with no run: no earlier journaled run of payroll 01/1"),
            std::string::npos);
  EXPECT_EQ(j.at("comparison").at("against"), nullptr);
}

// The comparison is with the latest earlier run of another period that is
// not undone: a rerun of the same period replaced the novelties of the run
// before it, and an undone run's are gone.
TEST_F(ReportCommandTest, ComparesWithTheLatestEarlierRunOfAnotherPeriodNotUndone) {
  AddPeriodTwo(db, "MLQ_NEXT");
  Payroll next;
  next.period = "2";
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), next)).status, 0);  // run 2
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), next, {"--rerun"})).status, 0);  // run 3
  auto against = [&](std::vector<std::string> extra) {
    const CommandOutcome o = RunCommand(dir, Report(extra));
    EXPECT_EQ(o.status, 0) << o.err;
    return Json::parse(o.out, nullptr, false).at("comparison").at("against");
  };
  EXPECT_EQ(against({"--run", "3", "--json"}), 1);
  EXPECT_EQ(against({"--run", "2", "--json", "--against", "1"}), 1);
  const CommandOutcome same = RunCommand(dir, Report({"--run", "3", "--against", "2"}));
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("run 2 is of the same period"), std::string::npos) << same.err;

  ASSERT_EQ(RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "bob"}).status, 0);
  EXPECT_EQ(against({"--run", "3", "--json"}), nullptr);
  const CommandOutcome undone = RunCommand(dir, Report({"--run", "3", "--against", "1"}));
  EXPECT_EQ(undone.status, 1);
  EXPECT_NE(undone.err.find("run 1 was undone"), std::string::npos) << undone.err;
}

}  // namespace
}  // namespace quirv::testing
