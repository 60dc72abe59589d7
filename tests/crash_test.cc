// A run killed with SIGKILL at any point leaves the payroll exactly as it
// was, and a later run gives exactly what an undisturbed run gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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

}  // namespace
}  // namespace quirv::testing
