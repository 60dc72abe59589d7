// Shared fixtures of the test suite: a real SQLite payroll database in a
// temporary folder, an operator that records what it is shown, and helpers
// to set up and run a payroll.
#ifndef QUIRV_TESTS_SUPPORT_TEST_SUPPORT_H_
#define QUIRV_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/session/operator.h"
#include "platform/session/session.h"
#include "process/run_process.h"

namespace quirv::testing {

// A folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

using Rows = std::vector<std::vector<std::string>>;

// The database the suite runs on. Every test program runs once per driver:
// QUIRV_TEST_BACKEND=postgres selects PostgreSQL, reached through the
// server URI in QUIRV_TEST_PG_URI; anything else selects SQLite.
enum class Backend { kSqlite, kPostgres };
Backend CurrentBackend();
inline bool OnPostgres() { return CurrentBackend() == Backend::kPostgres; }

// How a test database's tables were made: by quirv init as it is now, with
// the column checks that refuse a value its field cannot hold, or before
// init wrote them (tables that take any value in any column, as databases
// made before still are), for the tests of the run's and the check's own
// refusals of such values.
enum class Made { kByInit, kBeforeChecks };

// A payroll database with the schema on the current backend (an SQLite file
// in a temporary folder, or a schema of its own on the PostgreSQL server),
// whose session is the calling thread's current one.
class PayrollDb {
 public:
  explicit PayrollDb(Made made = Made::kByInit);
  ~PayrollDb();
  PayrollDb(const PayrollDb&) = delete;
  PayrollDb& operator=(const PayrollDb&) = delete;

  // The --db argument that reaches this database.
  const std::string& path() const { return path_; }
  Session& session() { return *session_; }
  // Makes adds to `table` fail while the SQL condition `when` holds for
  // the new row (columns written as NEW.COLUMN).
  void RefuseInserts(const std::string& table, const std::string& when = "1 = 1");
  // Makes `table` again as it was made before quirv init wrote column
  // checks, with the rows it holds: for a test that stores in one table a
  // value its field cannot hold, on a database otherwise made by init.
  // REQUIRES no file of the dictionary open.
  void LeaveOutColumnChecks(const std::string& table);
  // Runs SQL that returns no rows; fails the test on error.
  void Exec(const std::string& sql);
  // Rows of a query, each column as text ("NULL" for a null, numbers of
  // real columns in their default text form: 1, 7.5).
  Rows Query(const std::string& sql);
  // One value of a query.
  std::string Value(const std::string& sql);
  // Every row of every table, in row order: compares whole databases.
  std::string Digest();

  // Minimal payroll data, for tests that add what they need.
  void AddConcept(const std::string& code, const std::string& nature = "1",
                  const std::string& asociado = "");
  void AddOption(const std::string& concept_code, const std::string& option,
                 const std::string& value, const std::string& key = "");
  void AddGrouping(const std::string& grouping, const std::string& concept_code, double percent);
  void AddEmployee(const std::string& code, const std::string& type = "01",
                   const std::string& klass = "1", const std::string& surname = "PEREZ",
                   const std::string& name = "ANA", const std::string& marca = "");
  void AddLine(const std::string& employee, const std::string& concept_code, double value,
               double hours = 0, const std::string& type = "01", const std::string& klass = "1",
               const std::string& period = "1", const std::string& asociado = "");
  void AddPeriodControl(const std::string& type = "01", const std::string& klass = "1",
                        const std::string& period = "1");

 private:
  TempDir dir_;
  std::string path_;
  std::string schema_;  // PostgreSQL: the schema of this database
  std::unique_ptr<Session> session_;
};

// Records every message box and prompt; answers stop prompts with
// `continue_stops` (trace prompts always continue).
class RecordingOperator final : public Operator {
 public:
  struct Shown {
    std::string kind;  // "message", "trace", "stop"
    std::string text;
    Icon icon = Icon::kNone;
  };
  RecordingOperator();
  ~RecordingOperator() override;

  void Message(std::string_view text, std::string_view caption, Icon icon) override;
  bool Stop(std::string_view text, bool trace) override;
  void Refresh() override;

  std::vector<Shown> shown;
  std::vector<int> progress;  // GLO:TREG at each refresh
  std::vector<std::string> progress_text;
  bool continue_stops = true;
  std::function<void()> on_refresh;
  // Kinds only: "message:TEXT" etc., for compact expectations.
  std::vector<std::string> Texts() const;
};

// A run of the test payroll: type 01, class 1, period 2026-12-1, dispatch
// 01, process concept 9000, user "tester".
struct Payroll : process::RunRequest {
  Payroll();
};
// For tests that call QUIRV themselves, off the host's protocol: the
// globals as the protocol sets them (without refusing a value too long),
// and CPR:RECORD read by its key (false when no row has it).
void SetGlobals(const Payroll& p);
bool LoadPeriodControl(const Payroll& p);
// The host's protocol (process/run_process.h) on the test's session, with
// the operator installed (or, with none, the runtime's own behaviour:
// messages on standard error, every stop prompt ends the program). RunQuirv
// expects it to succeed; TryRunQuirv says whether it did.
process::RunOutcome RunProtocol(PayrollDb& db, const Payroll& p);
void RunQuirv(PayrollDb& db, const Payroll& p = Payroll());
bool TryRunQuirv(PayrollDb& db, const Payroll& p = Payroll());

// Fixes today's date and the time of day for the runtime.
void FixClock(int year, int month, int day, int hour = 10, int minute = 0);
void RestoreClock();

// A test of a run: a payroll database with the process concept 9000 and the
// period control record of the payroll, an operator that records what it is
// shown, today fixed to 22 December 2026, and the running totals at zero.
class PayrollTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  PayrollDb db;
  RecordingOperator op;
  Payroll payroll;
};

}  // namespace quirv::testing

#endif  // QUIRV_TESTS_SUPPORT_TEST_SUPPORT_H_
