// The rerun guard of quirv run: a run over a payroll period whose journaled
// run stands, when the rerun would lose what that run did (its netted lines
// gone, its rescaled lines rescaled again). With --batch it is refused and
// nothing changes; --rerun runs as the process is specified and the journal
// keeps that it was a rerun; at a terminal the operator may undo that run
// first, rerun anyway or cancel. A dry run is never refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "support/quirv_command.h"
#include "support/terminal_session.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

const char kRerunQuestion[] = "(u: undo run 1 first, then run; r: rerun anyway; Enter: cancel";

// Every table: the payroll's and the journal's, rows in ID order.
std::string EveryTable(PayrollDb& db) {
  std::string out = db.Digest();
  for (const char* table : {"QUIRV_RUN", "QUIRV_RUN_IMAGE"}) {
    out += std::string("[") + table + "]\n";
    for (const auto& row : db.Query(std::string("SELECT * FROM ") + table + " ORDER BY ID")) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

// A payroll and what became of it, for one case.
struct Fixture {
  TempDir& dir;
  PayrollDb& db;
  Payroll payroll;    // the first run's
  std::string first;  // ContentDigest after the first run
};

struct GuardCase {
  std::string name;
  std::string dispatch;  // of the second run
  // Runs the second run over the first; checks what it did.
  std::function<void(Fixture&)> second;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class RerunGuardTest : public ::testing::TestWithParam<std::tuple<const char*, GuardCase>> {
 protected:
  void SetUp() override { ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1); }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }
  TempDir dir;
  PayrollDb db;
};

std::vector<std::string> Second(Fixture& f, const std::string& dispatch,
                                const std::vector<std::string>& extra) {
  Payroll p = f.payroll;
  p.dispatch = dispatch;
  return RunArguments(f.db.path(), p, extra);
}

// The tables of a payroll run twice as the process is specified, with no
// journal to guard it: today's result of a rerun.
std::string TwiceUnguarded(TempDir& dir, const Payroll& first, const std::string& dispatch) {
  PayrollDb other;
  EXPECT_EQ(RunCommand(dir, {"demo", "--db", other.path(), "--seed", "3"}).status, 0);
  EXPECT_EQ(RunCommand(dir, RunArguments(other.path(), first, {"--batch", "--no-journal"})).status,
            0);
  Payroll p = first;
  p.dispatch = dispatch;
  const CommandOutcome o =
      RunCommand(dir, RunArguments(other.path(), p, {"--batch", "--no-journal"}));
  EXPECT_THAT(o.status, AnyOf(0, host::kExitNotGenerated)) << o.err;
  return ContentDigest(other);
}

TEST_P(RerunGuardTest, ARerunOverAStandingRunIsGuarded) {
  const auto& [concept_code, c] = GetParam();
  CommandOutcome o = RunCommand(dir, {"demo", "--db", db.path(), "--seed", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  Fixture f{dir, db, Payroll(), ""};
  f.payroll.concept_code = concept_code;
  o = RunCommand(dir, RunArguments(db.path(), f.payroll));
  ASSERT_EQ(o.status, 0) << o.err;
  f.first = ContentDigest(db);
  SCOPED_TRACE(c.name);
  c.second(f);
}

const GuardCase kCases[] = {
    // Refused: exit 1, every table as it was, the run and its undo named.
    {"BatchIsRefused", "01",
     [](Fixture& f) {
       const std::string before = EveryTable(f.db);
       for (const auto& extra :
            std::vector<std::vector<std::string>>{{"--batch"}, {"--batch", "--json"}}) {
         const CommandOutcome o = RunCommand(f.dir, Second(f, "01", extra));
         EXPECT_EQ(o.status, host::kExitUsage) << o.err;
         EXPECT_THAT(o.err, HasSubstr("run 1 of this payroll period stands"));
         EXPECT_THAT(o.err, HasSubstr("by tester"));
         EXPECT_THAT(o.err, HasSubstr("quirv undo --run 1"));
         EXPECT_THAT(o.err, HasSubstr("nothing was changed"));
         EXPECT_EQ(EveryTable(f.db), before);
         if (extra.size() == 2) {
           const Json j = Json::parse(o.out);
           EXPECT_EQ(j.at("status"), "refused");
           EXPECT_EQ(j.at("standing_run"), 1);
           EXPECT_EQ(j.at("exit_status"), host::kExitUsage);
         }
       }
     }},
    // The purge takes every dispatch's novelties of the period: another
    // dispatch is refused alike.
    {"AnotherDispatchIsRefused", "02",
     [](Fixture& f) {
       const std::string before = EveryTable(f.db);
       const CommandOutcome o = RunCommand(f.dir, Second(f, "02", {"--batch"}));
       EXPECT_EQ(o.status, host::kExitUsage) << o.err;
       EXPECT_THAT(o.err, HasSubstr("quirv undo --run 1"));
       EXPECT_EQ(EveryTable(f.db), before);
     }},
    // A concept that is not in CPT ends the run before it purges anything:
    // nothing to guard, its own status.
    {"UnknownConceptIsNotGuarded", "01",
     [](Fixture& f) {
       const std::string before = EveryTable(f.db);
       Payroll p = f.payroll;
       p.concept_code = "9999";
       const CommandOutcome o = RunCommand(f.dir, RunArguments(f.db.path(), p));
       EXPECT_EQ(o.status, host::kExitUnknownConcept) << o.err;
       EXPECT_THAT(o.err, Not(HasSubstr("stands")));
       EXPECT_EQ(EveryTable(f.db), before);
     }},
    // Without a terminal and without --batch there is no one to ask.
    {"NoTerminalIsRefused", "01",
     [](Fixture& f) {
       const std::string before = EveryTable(f.db);
       const CommandOutcome o = RunCommand(f.dir, Second(f, "01", {}));
       EXPECT_EQ(o.status, host::kExitUsage) << o.err;
       EXPECT_EQ(EveryTable(f.db), before);
     }},
    // --rerun: today's result, journaled as a rerun over run 1.
    {"RerunRunsAsSpecified", "01",
     [](Fixture& f) {
       const CommandOutcome o = RunCommand(f.dir, Second(f, "01", {"--batch", "--rerun"}));
       EXPECT_THAT(o.status, AnyOf(0, host::kExitNotGenerated)) << o.err;
       EXPECT_THAT(o.err, HasSubstr("rerun as asked over run 1"));
       EXPECT_EQ(ContentDigest(f.db), TwiceUnguarded(f.dir, f.payroll, "01"));
       EXPECT_EQ(f.db.Value("SELECT RERUN_OF FROM QUIRV_RUN WHERE ID = 2"), "1");
       EXPECT_EQ(f.db.Value("SELECT RERUN_OF FROM QUIRV_RUN WHERE ID = 1"), "0");
       const CommandOutcome runs = RunCommand(f.dir, {"runs", "--db", f.db.path(), "--json"});
       ASSERT_EQ(runs.status, 0) << runs.err;
       const Json j = Json::parse(runs.out);
       EXPECT_EQ(j["runs"][0]["rerun_of"], 1);
       EXPECT_TRUE(j["runs"][1]["rerun_of"].is_null());
       EXPECT_THAT(RunCommand(f.dir, {"runs", "--db", f.db.path()}).out,
                   HasSubstr("done (a rerun over run 1)"));
     }},
    {"RerunOfAnotherDispatch", "02",
     [](Fixture& f) {
       const CommandOutcome o = RunCommand(f.dir, Second(f, "02", {"--batch", "--rerun"}));
       EXPECT_THAT(o.status, AnyOf(0, host::kExitNotGenerated)) << o.err;
       EXPECT_EQ(ContentDigest(f.db), TwiceUnguarded(f.dir, f.payroll, "02"));
       EXPECT_EQ(f.db.Value("SELECT RERUN_OF FROM QUIRV_RUN WHERE ID = 2"), "1");
     }},
    // A dry run is never refused: it warns, and changes nothing.
    {"DryRunWarns", "01",
     [](Fixture& f) {
       const std::string before = EveryTable(f.db);
       const CommandOutcome o =
           RunCommand(f.dir, Second(f, "01", {"--batch", "--dry-run", "--json"}));
       EXPECT_THAT(o.status, AnyOf(0, host::kExitNotGenerated)) << o.err;
       EXPECT_THAT(o.err, HasSubstr("quirv: warning: run 1 of this payroll period stands"));
       EXPECT_EQ(Json::parse(o.out).at("rerun_of"), 1);
       EXPECT_EQ(EveryTable(f.db), before);
     }},
    // Undone, the run no longer stands: a run goes ahead with no question
    // and gives the first run's tables again.
    {"AfterUndoNoQuestion", "01",
     [](Fixture& f) {
       CommandOutcome o =
           RunCommand(f.dir, {"undo", "--db", f.db.path(), "--run", "1", "--user", "auditor"});
       ASSERT_EQ(o.status, 0) << o.err;
       o = RunCommand(f.dir, Second(f, "01", {"--batch", "--json"}));
       EXPECT_EQ(o.status, 0) << o.err;
       EXPECT_THAT(o.err, Not(HasSubstr("stands")));
       EXPECT_TRUE(Json::parse(o.out).at("rerun_of").is_null());
       EXPECT_EQ(ContentDigest(f.db), f.first);
     }},
    // At a terminal: "undo first" undoes run 1, then runs: exactly the
    // first run's tables, run 1 undone and run 2 standing.
    {"TerminalUndoFirst", "01",
     [](Fixture& f) {
       TerminalSession t(Second(f, "01", {}));
       ASSERT_TRUE(t.WaitFor(kRerunQuestion)) << t.output();
       // Then OK to every message box of the run, if it shows any.
       t.Type("u\na\n");
       const CommandOutcome o = t.Wait();
       EXPECT_EQ(o.status, 0) << t.output();
       EXPECT_THAT(t.output(), HasSubstr("quirv: undid run 1"));
       EXPECT_EQ(ContentDigest(f.db), f.first);
       EXPECT_EQ(f.db.Value("SELECT UNDONE_BY FROM QUIRV_RUN WHERE ID = 1"), "tester");
       EXPECT_EQ(f.db.Value("SELECT RERUN_OF FROM QUIRV_RUN WHERE ID = 2"), "0");
     }},
    {"TerminalRerunAnyway", "01",
     [](Fixture& f) {
       TerminalSession t(Second(f, "01", {}));
       ASSERT_TRUE(t.WaitFor(kRerunQuestion)) << t.output();
       t.Type("r\na\n");
       const CommandOutcome o = t.Wait();
       EXPECT_THAT(o.status, AnyOf(0, host::kExitNotGenerated)) << t.output();
       EXPECT_EQ(ContentDigest(f.db), TwiceUnguarded(f.dir, f.payroll, "01"));
       EXPECT_EQ(f.db.Value("SELECT RERUN_OF FROM QUIRV_RUN WHERE ID = 2"), "1");
     }},
    // Enter cancels: nothing changed.
    {"TerminalCancelIsTheDefault", "02",
     [](Fixture& f) {
       const std::string before = EveryTable(f.db);
       TerminalSession t(Second(f, "02", {}));
       ASSERT_TRUE(t.WaitFor(kRerunQuestion)) << t.output();
       t.Type("\n");
       const CommandOutcome o = t.Wait();
       EXPECT_EQ(o.status, host::kExitUsage) << t.output();
       EXPECT_THAT(t.output(), HasSubstr("quirv: cancelled, nothing was changed"));
       EXPECT_EQ(EveryTable(f.db), before);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, RerunGuardTest,
                         ::testing::Combine(::testing::Values("9000", "9100"),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) == "9000"
                                      ? "Net" + std::get<1>(info.param).name
                                      : "Distribution" + std::get<1>(info.param).name;
                         });

// The guard and quirv check decide by one rule: a period whose standing run
// a rerun loses nothing of (a run of a concept that nets nothing) is
// neither refused nor warned of.
TEST(RerunGuardRuleTest, NothingToLoseNothingGuarded) {
  TempDir dir;
  PayrollDb db;
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "DIAZ", "ANA");
  db.AddLine("E1", "0300", 100);  // a novelty of its own: nothing netted
  CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, RunArguments(db.path()));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.err, Not(HasSubstr("stands")));
  o = RunCommand(dir, {"check", "--db", db.path(), "--type", "01", "--class", "1", "--year", "2026",
                       "--month", "12", "--period", "1", "--concept", "9000", "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, Not(HasSubstr("run_repeated")));
  // Once the lines are netted, both speak.
  db.AddConcept("0100", "1");
  db.AddGrouping("NETO", "0100", 100);
  db.AddLine("E1", "0100", 50);
  o = RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--rerun"}));
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, RunArguments(db.path()));
  EXPECT_EQ(o.status, host::kExitUsage) << o.err;
  EXPECT_THAT(o.err, HasSubstr("quirv undo --run 3"));
  o = RunCommand(dir, {"check", "--db", db.path(), "--type", "01", "--class", "1", "--year", "2026",
                       "--month", "12", "--period", "1", "--concept", "9000", "--json"});
  EXPECT_THAT(o.out, HasSubstr("run_repeated"));
}

}  // namespace
}  // namespace quirv::testing

namespace quirv::testing {
namespace {

// A journal made before the journal kept reruns: a run that would write it
// names the missing column and the init that adds it, changing nothing;
// the runs it holds are still listed.
TEST(RerunGuardJournalTest, AnOlderJournalIsNamedAndInitAddsTheColumn) {
  TempDir dir;
  PayrollDb db;
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", db.path(), "--seed", "3"}).status, 0);
  db.Exec("ALTER TABLE QUIRV_RUN DROP COLUMN RERUN_OF");
  const std::string before = db.Digest();
  CommandOutcome refused = RunCommand(dir, RunArguments(db.path()));
  EXPECT_EQ(refused.status, host::kExitUsage) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("lacks the columns QUIRV_RUN.RERUN_OF of this version: run "
                                     "quirv init to add them"));
  EXPECT_EQ(RunCommand(dir, {"runs", "--db", db.path()}).status, 0);
  EXPECT_EQ(db.Digest(), before);
  ASSERT_EQ(RunCommand(dir, {"init", "--db", db.path()}).status, 0);
  const CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
  EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace
}  // namespace quirv::testing
