// quirv check after a journaled run of the period: it names the run that a
// rerun would purge, what the rerun loses of the lines that run consumed,
// and the undo that avoids it, whatever the dispatch (the purge takes
// every dispatch's novelties of the period); after the undo, or for another
// period, it names none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> CheckArguments(const std::string& db, const std::string& concept_code,
                                        const std::string& dispatch = "01",
                                        const std::string& period = "1") {
  return {"check", "--db",      db,           "--type",     "01",    "--class",
          "1",     "--year",    "2026",       "--month",    "12",    "--period",
          period,  "--concept", concept_code, "--dispatch", dispatch};
}

// The problems of one kind in a check's JSON report.
std::vector<nlohmann::json> OfKind(const CommandOutcome& o, const std::string& kind) {
  std::vector<nlohmann::json> out;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  for (const auto& p : report["problems"]) {
    if (p["kind"] == kind) out.push_back(p);
  }
  return out;
}

class CheckRerunTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The demo payroll, run once with the concept of the test's mode (9000
  // nets, 9100 distributes).
  void DemoRun() {
    CommandOutcome o = RunCommand(dir, {"demo", "--db", db.path(), "--seed", "3"});
    ASSERT_EQ(o.status, 0) << o.err;
    Payroll p;
    p.concept_code = GetParam();
    o = RunCommand(dir, RunArguments(db.path(), p));
    ASSERT_EQ(o.status, 0) << o.err;
  }
  bool Net() const { return std::string(GetParam()) == "9000"; }

  TempDir dir;
  PayrollDb db;
};

TEST_P(CheckRerunTest, NamesTheRunWhatARerunLosesAndTheUndo) {
  DemoRun();
  const std::string before = db.Digest();
  CommandOutcome o = RunCommand(dir, CheckArguments(db.path(), GetParam()));
  EXPECT_EQ(o.status, 0) << o.out << o.err;  // a warning
  EXPECT_THAT(o.out, HasSubstr("WARNING Journaled run of the period that a rerun purges: 1"));
  EXPECT_THAT(o.out, HasSubstr("undo run 1 first (quirv undo --run 1), then run again"));
  std::vector<std::string> json_args = CheckArguments(db.path(), GetParam());
  json_args.push_back("--json");
  o = RunCommand(dir, json_args);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<nlohmann::json> runs = OfKind(o, "run_repeated");
  ASSERT_EQ(runs.size(), 1u) << o.out;
  const nlohmann::json& p = runs[0];
  EXPECT_EQ(p["severity"], "warning");
  EXPECT_EQ(p["table"], "QUIRV_RUN");
  EXPECT_EQ(p["id"], 1);
  EXPECT_EQ(p["column"], "MODO");
  EXPECT_EQ(p["value"], Net() ? "net" : "dist");
  const std::string action = p["action"];
  EXPECT_THAT(action, HasSubstr("purge the novelties of run 1 "));
  if (Net()) {
    // Every line it netted is gone: the rerun nets none of them.
    const std::string netted = db.Value("SELECT L_NETTED FROM QUIRV_RUN WHERE ID = 1");
    EXPECT_NE(netted, "0");
    EXPECT_THAT(action,
                HasSubstr("write no net of the " + netted + " of its " + netted + " netted lines"));
  } else {
    const std::string rescaled = db.Value("SELECT L_RESCALED FROM QUIRV_RUN WHERE ID = 1");
    EXPECT_NE(rescaled, "0");
    EXPECT_THAT(action, HasSubstr("rescale a second time the " + rescaled + " lines"));
  }
  EXPECT_EQ(db.Digest(), before);  // the check changed nothing

  // Another dispatch: the purge takes the period's novelties of every
  // dispatch, so the run is named all the same. Another period: none.
  EXPECT_FALSE(OfKind(RunCommand(dir,
                                 [&] {
                                   auto a = CheckArguments(db.path(), GetParam(), "02");
                                   a.push_back("--json");
                                   return a;
                                 }()),
                      "run_repeated")
                   .empty());
  EXPECT_TRUE(OfKind(RunCommand(dir,
                                [&] {
                                  auto a = CheckArguments(db.path(), GetParam(), "01", "2");
                                  a.push_back("--json");
                                  return a;
                                }()),
                     "run_repeated")
                  .empty());

  // Undone, the run is no longer there to purge.
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, json_args);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(OfKind(o, "run_repeated").empty()) << o.out;
}

TEST_P(CheckRerunTest, ADatabaseWithoutTheJournalNamesNoRun) {
  CommandOutcome o = RunCommand(dir, {"demo", "--db", db.path(), "--seed", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  Payroll p;
  p.concept_code = GetParam();
  o = RunCommand(dir, RunArguments(db.path(), p, {"--batch", "--no-journal"}));
  ASSERT_EQ(o.status, 0) << o.err;
  db.Exec("DROP TABLE QUIRV_RUN_IMAGE");
  db.Exec("DROP TABLE QUIRV_RUN");
  std::vector<std::string> args = CheckArguments(db.path(), GetParam());
  args.push_back("--json");
  o = RunCommand(dir, args);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(OfKind(o, "run_repeated").empty()) << o.out;
  EXPECT_FALSE(OfKind(o, "novelty_purged").empty()) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckRerunTest, ::testing::Values("9000", "9100"),
                         [](const auto& info) {
                           return std::string(info.param) == "9000" ? "Net" : "Distribution";
                         });

}  // namespace
}  // namespace quirv::testing
