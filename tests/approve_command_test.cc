// The sign-off of a run through the command: quirv approve marks a
// journaled run approved by a second user, which quirv runs and quirv
// report show; it refuses the user who ran it, an unknown or undone run
// and a second approval, and quirv undo refuses an approved run unless
// --reopen, which the journal keeps. Every refusal: exit 1, nothing
// changed, the reason named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using Json = nlohmann::json;

class ApproveCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        RunCommand(dir, {"demo", "--db", db.path(), "--employees", "6", "--lines", "40"}).status,
        0);
    ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);  // run 1, by "tester"
  }

  // The tables and the journal's records of the runs.
  std::string State() {
    std::string out = db.Digest();
    for (const auto& row : db.Query("SELECT * FROM QUIRV_RUN ORDER BY ID")) {
      for (const auto& v : row) out += v + "|";
    }
    return out;
  }

  Json Run(int run) {
    const CommandOutcome o =
        RunCommand(dir, {"runs", "--db", db.path(), "--run", std::to_string(run), "--json"});
    EXPECT_EQ(o.status, 0) << o.err;
    const Json j = Json::parse(o.out, nullptr, false);
    return j.is_object() ? j.at("runs").at(0) : Json();
  }

  void ExpectRefused(const std::vector<std::string>& args, const std::string& reason) {
    SCOPED_TRACE(args[0] + " " + reason);
    const std::string before = State();
    const CommandOutcome o = RunCommand(dir, args);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
    EXPECT_EQ(State(), before);
  }

  std::vector<std::string> Approve(const std::string& run, const std::string& user) {
    return {"approve", "--db", db.path(), "--run", run, "--user", user};
  }

  TempDir dir;
  PayrollDb db;
};

TEST_F(ApproveCommandTest, ApprovesOnceByAnotherUserAndRefusesTheRest) {
  ExpectRefused(Approve("1", "tester"), "tester ran run 1: another user approves it");
  ExpectRefused(Approve("7", "ana"), "run 7 is not in the journal");
  for (const std::string bad : {"0", "-1", "+1", "0x1", "1e2", "99999999999999999999", ""}) {
    ExpectRefused(Approve(bad, "ana"), "--run: '" + bad + "' is ");
  }
  EXPECT_TRUE(Run(1).at("approved_by").is_null());

  const CommandOutcome ok = RunCommand(dir, Approve("1", "ana"));
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("Approved run 1 by ana at "), std::string::npos) << ok.out;
  const Json approved = Run(1);
  EXPECT_EQ(approved.at("approved_by"), "ana");
  EXPECT_FALSE(approved.at("approved_at").get<std::string>().empty());
  const CommandOutcome listed = RunCommand(dir, {"runs", "--db", db.path()});
  EXPECT_NE(listed.out.find("done; approved by ana at "), std::string::npos) << listed.out;
  const CommandOutcome report =
      RunCommand(dir, {"report", "--db", db.path(), "--run", "1", "--json"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(Json::parse(report.out).at("run").at("status"),
            "done; approved by ana at " + approved.at("approved_at").get<std::string>());

  ExpectRefused(Approve("1", "bob"), "run 1 is approved already, by ana at ");
  ExpectRefused({"undo", "--db", db.path(), "--run", "1", "--user", "bob"},
                "run 1 was approved by ana at ");
  ExpectRefused({"undo", "--db", db.path(), "--run", "1", "--user", "bob", "--dry-run"},
                "undo it with --reopen");

  const CommandOutcome reopened =
      RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "bob", "--reopen"});
  ASSERT_EQ(reopened.status, 0) << reopened.err;
  const Json undone = Run(1);
  EXPECT_EQ(undone.at("undone_by"), "bob");
  EXPECT_EQ(undone.at("reopened_by"), "bob");
  EXPECT_EQ(undone.at("reopened_at"), undone.at("undone_at"));
  EXPECT_EQ(undone.at("approved_by"), "ana");  // the approval that was taken back
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
  ExpectRefused(Approve("1", "carl"), "run 1 was undone at ");
}

TEST_F(ApproveCommandTest, UndoOfARunNeverApprovedNeedsNoReopening) {
  const CommandOutcome o =
      RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "bob", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Run(1).at("reopened_by").is_null());
}

// A journal made before runs were signed off lacks the columns: a run and
// an approval say to run quirv init, which adds them.
TEST_F(ApproveCommandTest, AnOlderJournalGetsTheSignOffColumnsFromInit) {
  for (const char* column : {"APPROVED_BY", "APPROVED_AT", "REOPENED_BY", "REOPENED_AT"}) {
    db.Exec(std::string("ALTER TABLE QUIRV_RUN DROP COLUMN ") + column);
  }
  // What reads the journal reads it as of runs never approved.
  EXPECT_TRUE(Run(1).at("approved_by").is_null());
  EXPECT_EQ(RunCommand(dir, {"report", "--db", db.path(), "--run", "1"}).status, 0);
  ExpectRefused(RunArguments(db.path(), Payroll(), {"--rerun"}),
                "lacks the columns QUIRV_RUN.APPROVED_BY, QUIRV_RUN.APPROVED_AT");
  ExpectRefused(Approve("1", "ana"), "run quirv init");
  ASSERT_EQ(RunCommand(dir, {"init", "--db", db.path()}).status, 0);
  EXPECT_TRUE(Run(1).at("approved_by").is_null());
  EXPECT_EQ(RunCommand(dir, Approve("1", "ana")).status, 0);
  EXPECT_EQ(Run(1).at("approved_by"), "ana");
}

}  // namespace
}  // namespace quirv::testing
