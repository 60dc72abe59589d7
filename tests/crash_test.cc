// A run killed with SIGKILL at any point leaves the payroll exactly as it
// was, and a later run gives exactly what an undisturbed run gives; an undo
// killed so leaves the run whole, or its undo.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using Clock = std::chrono::steady_clock;

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the same payroll then write the same dates and times.
    ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1);
  }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }

  // A demo payroll of a few thousand lines on the current backend.
  std::unique_ptr<PayrollDb> DemoPayroll() {
    auto db = std::make_unique<PayrollDb>();
    const CommandOutcome o = RunCommand(
        dir, {"demo", "--db", db->path(), "--employees", "500", "--lines", "8000", "--seed", "5"});
    EXPECT_EQ(o.status, 0) << o.err;
    return db;
  }

  TempDir dir;
};

TEST_F(CrashTest, AKilledRunLeavesEveryTableAsItWasAndARerunCompletesIt) {
  // The undisturbed run, on a payroll of its own.
  std::string expected;
  Clock::duration run_time;
  {
    auto reference = DemoPayroll();
    const auto start = Clock::now();
    const CommandOutcome o = RunCommand(dir, RunArguments(reference->path()));
    run_time = Clock::now() - start;
    ASSERT_EQ(o.status, 0) << o.err;
    expected = ContentDigest(*reference);
    ASSERT_GT(std::stol(reference->Value("SELECT COUNT(*) FROM NVN")), 1000);
  }

  auto db = DemoPayroll();
  std::string before = db->Digest();
  ASSERT_NE(ContentDigest(*db), expected);

  // Kill points spread evenly over the run, from its start to near its end.
  constexpr int kKills = 50;
  int kills = 0, kills_while_writing = 0, finished = 0;
  for (int attempt = 0; kills < kKills && attempt < 3 * kKills; ++attempt) {
    const auto delay = run_time * (attempt % kKills) / kKills * 95 / 100;
    QuirvChild child(dir, RunArguments(db->path()));
    std::this_thread::sleep_for(delay);
    const bool writing = !OnPostgres() && std::filesystem::exists(db->path() + "-journal");
    child.Kill();
    const CommandOutcome o = child.Wait();
    if (o.signal == SIGKILL && db->Digest() == before) {
      ++kills;
      kills_while_writing += writing;
    } else {
      // The run was done before the kill, or killed after its commit: then
      // it must have completed, exactly as the undisturbed run.
      ++finished;
      if (o.signal != SIGKILL) {
        ASSERT_EQ(o.status, 0) << o.err;
      }
      ASSERT_EQ(ContentDigest(*db), expected) << "after a kill at " << delay.count() << " ns";
      db = DemoPayroll();
      before = db->Digest();
    }
  }
  std::printf(
      "%d kills (%d after the run had begun writing), %d runs done or committed "
      "before their kill\n",
      kills, kills_while_writing, finished);
  EXPECT_GE(kills, kKills) << finished << " runs ended before their kill";
  if (!OnPostgres()) {
    // The SQLite rollback journal shows that the run had begun writing.
    EXPECT_GE(kills_while_writing, kKills / 2);
  }

  const CommandOutcome rerun = RunCommand(dir, RunArguments(db->path()));
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(ContentDigest(*db), expected);
}

// The run number that a journaled run's JSON report names.
int64_t RunNumber(const CommandOutcome& o) {
  const size_t at = o.out.find("\"run\":");
  return at == std::string::npos ? 0 : std::stoll(o.out.substr(at + 6));
}

TEST_F(CrashTest, AKilledUndoLeavesTheRunOrItsUndoWhole) {
  // The state before the run, and the undisturbed undo's time.
  auto db = DemoPayroll();
  const std::string before_run = ContentDigest(*db);
  CommandOutcome o = RunCommand(dir, RunArguments(db->path(), Payroll(), {"--batch", "--json"}));
  ASSERT_EQ(o.status, 0) << o.err;
  int64_t run = RunNumber(o);
  ASSERT_GT(run, 0) << o.out;
  std::string after_run = ContentDigest(*db);
  const auto start = Clock::now();
  o = RunCommand(dir, {"undo", "--db", db->path(), "--run", std::to_string(run), "--user", "u"});
  const Clock::duration undo_time = Clock::now() - start;
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(ContentDigest(*db), before_run);

  constexpr int kKills = 20;
  int kills = 0, finished = 0;
  for (int attempt = 0; kills < kKills && attempt < 3 * kKills; ++attempt) {
    if (ContentDigest(*db) == before_run) {
      // Undone: run again, to undo that run next.
      o = RunCommand(dir, RunArguments(db->path(), Payroll(), {"--batch", "--json"}));
      ASSERT_EQ(o.status, 0) << o.err;
      run = RunNumber(o);
      ASSERT_EQ(ContentDigest(*db), after_run);
    }
    const auto delay = undo_time * (attempt % kKills) / kKills * 95 / 100;
    QuirvChild child(dir,
                     {"undo", "--db", db->path(), "--run", std::to_string(run), "--user", "u"});
    std::this_thread::sleep_for(delay);
    child.Kill();
    const CommandOutcome k = child.Wait();
    const std::string now = ContentDigest(*db);
    if (k.signal == SIGKILL && now == after_run) {
      ++kills;
    } else {
      ++finished;
      if (k.signal != SIGKILL) {
        ASSERT_EQ(k.status, 0) << k.err;
      }
      ASSERT_EQ(now, before_run) << "after a kill at " << delay.count() << " ns";
    }
  }
  std::printf("%d undos killed, %d done or committed before their kill\n", kills, finished);
  EXPECT_GE(kills, kKills) << finished << " undos ended before their kill";
  // The run that a killed undo left is undone whole by the next one.
  if (ContentDigest(*db) == after_run) {
    o = RunCommand(dir, {"undo", "--db", db->path(), "--run", std::to_string(run), "--user", "u"});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  EXPECT_EQ(ContentDigest(*db), before_run);
}

}  // namespace
}  // namespace quirv::testing
