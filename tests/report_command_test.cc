// quirv report as a user meets it: the text report of a run, its flags
// read strictly (a refusal exits 1, names the reason and writes no file),
// and the comparison it picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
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
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), next)).status, 0);               // run 2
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

// Who was on vacation comes from the run's journal, per employee, in every
// format; a run journaled before it kept who shows the count alone.
TEST_F(ReportCommandTest, ShowsEachEmployeeOnVacationFromTheJournal) {
  AddPeriodTwo(db, "MLQ_NEXT");
  // Two employees away for the whole period (E0000002 with a copy of
  // E0000004's vacation).
  db.Exec(
      "UPDATE VAC SET F_SAL_R = (SELECT MIN(F_INICIAL) FROM CPR), F_REG_R = (SELECT "
      "MIN(F_FINAL) FROM CPR), W_VAC = 2 WHERE EMPLEADO = 'E0000004'");
  db.Exec(
      "INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) SELECT 'E0000002', "
      "CNSVAC, F_SAL_R, F_REG_R, W_VAC FROM VAC WHERE EMPLEADO = 'E0000004'");
  Payroll next;
  next.period = "2";
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), next)).status, 0);  // run 2
  const std::vector<std::string> away = {"E0000002", "E0000004"};
  const auto on_vacation = [&](const char* run) {
    const CommandOutcome o = RunCommand(dir, Report({"--run", run, "--json"}));
    EXPECT_EQ(o.status, 0) << o.err;
    const Json j = Json::parse(o.out);
    Json who = Json::array();
    for (const Json& e : j.at("employees")) {
      if (e.at("on_vacation") != false) who.push_back({e.at("employee"), e.at("on_vacation")});
    }
    return std::make_pair(who, j.at("run").at("employees_on_vacation"));
  };
  EXPECT_EQ(on_vacation("1"), std::make_pair(Json::array(), Json(0)));
  EXPECT_EQ(on_vacation("2"),
            std::make_pair(Json::parse(R"([["E0000002", true], ["E0000004", true]])"), Json(2)));

  const std::string csv = dir.File("r.csv"), html = dir.File("r.html");
  ASSERT_EQ(RunCommand(dir, Report({"--run", "2", "--csv", csv, "--html", html})).status, 0);
  const std::string text = RunCommand(dir, Report({"--run", "2"})).out;
  for (int i = 1; i <= 6; ++i) {
    const std::string code = "E000000" + std::to_string(i);
    SCOPED_TRACE(code);
    const bool away_now = std::find(away.begin(), away.end(), code) != away.end();
    const std::string csv_text = ReadWholeFile(csv);
    const size_t row = csv_text.find("\nemployee," + code + ",");
    ASSERT_NE(row, std::string::npos);
    EXPECT_EQ(csv_text.substr(row, csv_text.find('\n', row + 1) - row).find(",on_vacation,") !=
                  std::string::npos,
              away_now);
    const size_t line = text.find("\n  " + code + "  ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(
        text.substr(line, text.find('\n', line + 1) - line).find("  yes") != std::string::npos,
        away_now);
  }
  const std::string page = ReadWholeFile(html);
  size_t yes = 0;
  for (size_t at = page.find("<td class=\"t\">yes</td>"); at != std::string::npos;
       at = page.find("<td class=\"t\">yes</td>", at + 1)) {
    ++yes;
  }
  EXPECT_EQ(yes, 2u);

  // A run journaled before the journal kept who was away.
  db.Exec("DELETE FROM QUIRV_RUN_EVENT WHERE RUN = 2 AND KIND IN ('vacations', 'vacation')");
  EXPECT_EQ(on_vacation("2").first.size(), 6u);  // every one null: not known
  EXPECT_NE(RunCommand(dir, Report({"--run", "2"}))
                .out.find("keeps how many employees were on vacation, not which"),
            std::string::npos);
}

}  // namespace
}  // namespace quirv::testing
