// quirv check predicts the run of the same flags, through the command on
// both drivers: each case is dirty data of the kind a payroll team loads
// (fixed-width exports, blobs, overflowing values, options naming no
// grouping), and the check's exit status, its problem and the employees and
// lines it says a run visits agree with what the run then does. A seeded
// series of small dirty payrolls asserts the same agreement at random.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> CheckArguments(const std::string& db,
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"check", "--db",      db,     "--type",     "01", "--class",
                                   "1",     "--year",    "2026", "--month",    "12", "--period",
                                   "1",     "--concept", "9000", "--dispatch", "01", "--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The demo payroll of the README: 20 employees of 01/1, 200 lines.
void Demo(const TempDir& dir, PayrollDb& db, int employees = 20, int lines = 200, int seed = 1) {
  const CommandOutcome o =
      RunCommand(dir, {"demo", "--db", db.path(), "--employees", std::to_string(employees),
                       "--lines", std::to_string(lines), "--seed", std::to_string(seed)});
  ASSERT_EQ(o.status, 0) << o.err;
}

// The first positive line of an employee.
std::string FirstLine(const std::string& employee) {
  return "(SELECT MIN(ID) FROM MLQ WHERE EMPLEADO = '" + employee + "' AND VALOR > 0)";
}

struct Outcome {
  CommandOutcome check, run;
  nlohmann::json report, result;
};

// The check, then a dry run of the same payroll, both with --json.
Outcome CheckThenRun(const TempDir& dir, PayrollDb& db, const std::string& month = "12") {
  Outcome o;
  std::vector<std::string> check = CheckArguments(db.path());
  check[10] = month;
  Payroll p;
  p.month = month;
  o.check = RunCommand(dir, check);
  o.run = RunCommand(dir, RunArguments(db.path(), p, {"--batch", "--dry-run", "--json"}));
  if (!o.check.out.empty()) o.report = nlohmann::json::parse(o.check.out);
  if (!o.run.out.empty()) o.result = nlohmann::json::parse(o.run.out);
  return o;
}

size_t LinesWalked(const nlohmann::json& run) {
  size_t n = 0;
  for (const auto& [name, count] : run["lines"].items()) n += count.get<size_t>();
  return n;
}

bool HasKind(const nlohmann::json& report, const std::string& kind) {
  for (const auto& p : report["problems"]) {
    if (p["kind"] == kind) return true;
  }
  return false;
}

// The check and the run agree: a check without errors is a run that
// completes; an error is a stop (exit 2) or a run that completes with a
// wrong payroll (the pass or a walk ending early, a line never reached);
// a completed run visits the employees and lines that the check said.
// A run that completed: committed, with or without novelties ("No generado -
// Revise" has a status of its own).
bool Completed(int status) { return status == 0 || status == host::kExitNotGenerated; }

void ExpectAgreement(const Outcome& o) {
  ASSERT_TRUE(o.check.status == 0 || o.check.status == 4) << o.check.err;
  if (o.check.status == 0) {
    EXPECT_TRUE(Completed(o.run.status)) << o.check.out << o.run.err;
  } else if (Completed(o.run.status)) {
    EXPECT_TRUE(HasKind(o.report, "pass_ends_early") || HasKind(o.report, "walk_ends_early") ||
                HasKind(o.report, "key_not_text"))
        << o.check.out;
  } else {
    EXPECT_EQ(o.run.status, 2) << o.run.err;
  }
  if (!Completed(o.run.status)) return;
  EXPECT_EQ(o.result["employees"]["visited"], o.report["predicted"]["employees_visited"])
      << o.check.out;
  EXPECT_EQ(LinesWalked(o.result), o.report["predicted"]["lines_visited"].get<size_t>())
      << o.check.out << o.run.out;
}

struct PredictCase {
  std::string name;
  std::function<std::vector<std::string>()> sql;  // what the data holds
  int check_status;
  int run_status;
  std::string kind;  // the problem the check reports ("": none expected)
  std::string says;  // part of its action
  size_t employees = 20;
  bool sqlite_only = false;    // PostgreSQL cannot hold the value
  bool postgres_only = false;  // SQLite cannot hold it (a NaN is NULL there)
  std::string column = "";     // the column the problem names ("": not compared)
  std::string month = "12";    // of the payroll checked and run
};
void PrintTo(const PredictCase& c, std::ostream* os) { *os << c.name; }

class CheckPredictsTest : public ::testing::TestWithParam<PredictCase> {};

TEST_P(CheckPredictsTest, TheCheckSaysWhatTheRunDoes) {
  const PredictCase& c = GetParam();
  if (c.sqlite_only && OnPostgres()) GTEST_SKIP() << "PostgreSQL cannot store this value";
  if (c.postgres_only && !OnPostgres()) GTEST_SKIP() << "SQLite cannot store this value";
  TempDir dir;
  PayrollDb db{Made::kBeforeChecks};
  Demo(dir, db);
  for (const std::string& sql : c.sql()) db.Exec(sql);
  const std::string before = db.Digest();
  const Outcome o = CheckThenRun(dir, db, c.month);
  EXPECT_EQ(db.Digest(), before);
  EXPECT_EQ(o.check.status, c.check_status) << o.check.out << o.check.err;
  EXPECT_EQ(o.run.status, c.run_status) << o.run.err;
  if (!c.kind.empty()) {
    bool found = false;
    for (const auto& p : o.report["problems"]) {
      if (p["kind"] != c.kind) continue;
      found = true;
      EXPECT_THAT(p["action"].get<std::string>(), HasSubstr(c.says));
      if (!c.column.empty()) {
        EXPECT_EQ(p["column"], c.column) << p;
      }
    }
    EXPECT_TRUE(found) << o.check.out;
  }
  ExpectAgreement(o);
  if (Completed(o.run.status)) {
    EXPECT_EQ(o.result["employees"]["visited"], c.employees);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DirtyData, CheckPredictsTest,
    ::testing::Values(
        PredictCase{"CleanDemoPayroll", [] { return std::vector<std::string>{}; }, 0, 0, "", ""},
        // A fixed-width export: the pass ends at the padded type.
        PredictCase{"OneEmployeeTypePadded",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE EMP SET TIPO_NOM = '01  ' WHERE EMPLEADO = 'E0000005'"};
                    },
                    4, 0, "pass_ends_early",
                    "join to '01  1', not '011'; 16 employees of payroll 01/1", 4, false, false,
                    "TIPO_NOM"},
        PredictCase{"EveryTypeAndClassPadded",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE EMP SET TIPO_NOM = '01  ', CLASE_NOM = '1   ' WHERE TIPO_NOM = "
                          "'01' AND CLASE_NOM = '1'"};
                    },
                    4, host::kExitNotGenerated, "pass_ends_early", "20 employees of payroll 01/1",
                    0},
        PredictCase{"OneLineTypePadded",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE MLQ SET TIPO_NOM = '01  ' WHERE ID = (SELECT MIN(ID) FROM MLQ "
                          "WHERE EMPLEADO = 'E0000003')"};
                    },
                    4, 0, "walk_ends_early", "end the line walk of E0000003 here"},
        // Trailing spaces of the joined text do not count: the walk goes on.
        PredictCase{"OneLinePeriodWithATrailingSpace",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE MLQ SET PERIODO = '1 ' WHERE ID = (SELECT MAX(ID) FROM MLQ "
                          "WHERE EMPLEADO = 'E0000004')"};
                    },
                    0, 0, "", ""},
        // Trailing spaces beyond a field's width are not read: the walks
        // compare the fields as read ("12" of '12 ', "01  " of '01   ').
        PredictCase{"OneLineMonthPaddedPastItsWidth",
                    [] {
                      return std::vector<std::string>{"UPDATE MLQ SET MES = '12 ' WHERE ID = " +
                                                      FirstLine("E0000003")};
                    },
                    0, 0, "", ""},
        PredictCase{"OneLineYearAndPeriodPaddedPastTheirWidths",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE MLQ SET ANO = '2026 ', PERIODO = '1  ' WHERE ID = " +
                          FirstLine("E0000003")};
                    },
                    0, 0, "", ""},
        PredictCase{"OneEmployeeTypePaddedPastItsWidth",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE EMP SET TIPO_NOM = '01   ' WHERE EMPLEADO = 'E0000005'"};
                    },
                    4, 0, "pass_ends_early",
                    "join to '01  1', not '011'; 16 employees of payroll 01/1", 4},
        // A month of one digit padded within its field: the joined texts
        // differ, and the month is what the walk's end is named by.
        PredictCase{"OneLineMonthPaddedInAMonthOfOneDigit",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE CPR SET MES = '1' WHERE MES = '12'",
                          "UPDATE MLQ SET MES = '1' WHERE MES = '12'",
                          "UPDATE MLQ SET MES = '1 ' WHERE ID = " + FirstLine("E0000003")};
                    },
                    4, 0, "walk_ends_early",
                    "end the line walk of E0000003 here: its year, month and period join to "
                    "'20261 1', not '202611'",
                    20, false, false, "MES", "1"},
        PredictCase{"GroupingNamedWithAnX",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE CVR SET VALOR = 'NETX' WHERE VARIABLE = 'Cpt_Agr_Liq'"};
                    },
                    0, 0, "grouping_unknown", "'NETX' names no grouping of CAD"},
        PredictCase{"GroupingInLowerCase",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE CVR SET VALOR = 'neto' WHERE VARIABLE = 'Cpt_Agr_Liq'"};
                    },
                    0, 0, "grouping_unknown", "net nothing"},
        PredictCase{"GroupingWithALeadingSpace",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE CVR SET VALOR = ' NETO' WHERE VARIABLE = 'Cpt_Agr_Liq'"};
                    },
                    0, 0, "grouping_unknown", "' NET' names no grouping"},
        PredictCase{"GroupingOptionMissing",
                    [] {
                      return std::vector<std::string>{
                          "DELETE FROM CVR WHERE VARIABLE = 'Cpt_Agr_Liq'"};
                    },
                    0, 0, "grouping_unknown", "'' names no grouping"},
        PredictCase{"LineEmployeeAsABlob",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE MLQ SET EMPLEADO = CAST(EMPLEADO AS BLOB) WHERE ID = " +
                          FirstLine("E0000003")};
                    },
                    4, 0, "key_not_text", "never visit the line", 20, true},
        PredictCase{"LineValueOfTwoTrillion",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE MLQ SET VALOR = 2e12 WHERE ID = (SELECT MIN(M.ID) FROM MLQ M "
                          "WHERE M.VALOR > 0 AND M.CONCEPTO IN (SELECT CONCEPTO FROM CPT) AND "
                          "M.CONCEPTO NOT IN (SELECT CONCEPTO FROM CAD) AND M.EMPLEADO IN "
                          "(SELECT EMPLEADO FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = "
                          "'1'))"};
                    },
                    4, 2, "value_out_of_range", "does not fit decimal(14,2)"},
        PredictCase{"LineValueInfiniteOnSqlite",
                    [] {
                      return std::vector<std::string>{"UPDATE MLQ SET VALOR = 9e999 WHERE ID = " +
                                                      FirstLine("E0000003")};
                    },
                    4, 2, "", "", 20, true},
        PredictCase{"LineValueInfiniteOnPostgres",
                    [] {
                      return std::vector<std::string>{
                          "UPDATE MLQ SET VALOR = 'Infinity' WHERE ID = " + FirstLine("E0000003")};
                    },
                    4, 2, "", "", 20, false, true}),
    [](const auto& info) { return info.param.name; });

// An employee of payroll 123 with a blank class after payroll 12/3: the
// joined texts are alike, so the pass visits it, and stops at its value.
TEST(CheckPredictsCollision, AnotherPayrollWhoseTextsJoinAlikeIsVisited) {
  TempDir dir;
  PayrollDb db{Made::kBeforeChecks};
  Demo(dir, db);
  db.Exec(
      "INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL) SELECT '12', "
      "'3', ANO, MES, PERIODO, F_INICIAL, F_FINAL FROM CPR WHERE TIPO_NOM = '01' AND CLASE_NOM = "
      "'1'");
  db.Exec(
      "UPDATE EMP SET TIPO_NOM = '12', CLASE_NOM = '3' WHERE EMPLEADO IN ('E0000001', "
      "'E0000002')");
  db.Exec("UPDATE EMP SET TIPO_NOM = '123', CLASE_NOM = '', ATR_6 = '" + std::string(45, 'A') +
          "' WHERE EMPLEADO = 'E0000003'");
  Payroll p;
  p.type = "12";
  p.klass = "3";
  std::vector<std::string> check = CheckArguments(db.path());
  check[4] = "12";
  check[6] = "3";
  const CommandOutcome c = RunCommand(dir, check);
  const CommandOutcome r = RunCommand(dir, RunArguments(db.path(), p));
  EXPECT_EQ(c.status, 4) << c.out;
  EXPECT_EQ(r.status, 2) << r.err;
  const auto report = nlohmann::json::parse(c.out);
  // Up to the stop: the third employee's row stops the run as it is read.
  EXPECT_EQ(report["predicted"]["employees_visited"], 2) << c.out;
  EXPECT_EQ(report["predicted"]["stops_at"]["table"], "EMP") << c.out;
  EXPECT_THAT(report["problems"][0]["action"].get<std::string>(),
              HasSubstr("Invalid Stored Value (EMP.ATR_6, ID "));
}

// A line of the last employee in key order with its code stored as a blob:
// the blob sorts after the period's text codes, where that employee's walk
// goes on and settles it as the employee's own line.
TEST(CheckPredictsBlob, ABlobCodeThatTheLastWalkReachesIsItsLine) {
  if (OnPostgres()) GTEST_SKIP() << "PostgreSQL holds no blob in a text column";
  TempDir dir;
  PayrollDb db{Made::kBeforeChecks};
  Demo(dir, db);
  db.Exec("UPDATE MLQ SET EMPLEADO = CAST(EMPLEADO AS BLOB) WHERE ID = " + FirstLine("E0000020"));
  const Outcome o = CheckThenRun(dir, db);
  EXPECT_FALSE(HasKind(o.report, "key_not_text")) << o.check.out;
  EXPECT_EQ(o.run.status, 0) << o.run.err;
  ExpectAgreement(o);
}

// Lines stored under payroll 011 with a blank class, of an employee of that
// payroll, which the pass of 01/1 visits: its walk goes past the period's
// lines of 01/1 into them when it is the last to get there.
TEST(CheckPredictsCollision, TheLastWalkGoesOnIntoLinesWhoseTextsJoinAlike) {
  TempDir dir;
  PayrollDb db;
  Demo(dir, db);
  // Nothing of other payrolls between the two in key order.
  db.Exec("DELETE FROM EMP WHERE TIPO_NOM <> '01' OR CLASE_NOM <> '1'");
  db.Exec("DELETE FROM MLQ WHERE TIPO_NOM <> '01' OR CLASE_NOM <> '1'");
  db.Exec("UPDATE EMP SET TIPO_NOM = '011', CLASE_NOM = '' WHERE EMPLEADO = 'E0000020'");
  db.Exec("UPDATE MLQ SET TIPO_NOM = '011', CLASE_NOM = '' WHERE EMPLEADO = 'E0000020'");
  const Outcome o = CheckThenRun(dir, db);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  ExpectAgreement(o);
  EXPECT_EQ(o.report["predicted"]["employees_visited"], 20) << o.check.out;
  EXPECT_EQ(o.report["predicted"]["lines_visited"], 200) << o.check.out;
}

// A row with two values that a run cannot read: the run stops at the
// first it reads, in the record's order (MLQ holds ATR_6 before ATR_2, EMP
// ATR_2 before ATR_7), and the check names that column.
TEST(CheckPredictsStop, TheColumnNamedIsTheFirstTheRunCannotRead) {
  struct Case {
    std::string table, columns, where, named;
  };
  const std::string too_long = "'" + std::string(45, 'X') + "'";
  for (const Case& c : std::vector<Case>{
           {"MLQ", "ATR_2 = " + too_long + ", ATR_6 = " + too_long, "ID = " + FirstLine("E0000003"),
            "ATR_6"},
           {"EMP", "ATR_7 = " + too_long + ", ATR_2 = " + too_long, "EMPLEADO = 'E0000004'",
            "ATR_2"}}) {
    SCOPED_TRACE(c.table + "." + c.named);
    TempDir dir;
    PayrollDb db{Made::kBeforeChecks};
    Demo(dir, db);
    const std::string id = db.Value("SELECT MIN(ID) FROM " + c.table + " WHERE " + c.where);
    db.Exec("UPDATE " + c.table + " SET " + c.columns + " WHERE ID = " + id);
    const Outcome o = CheckThenRun(dir, db);
    const std::string stop = "Invalid Stored Value (" + c.table + "." + c.named + ", ID " + id + ":";
    EXPECT_EQ(o.check.status, 4) << o.check.out;
    ASSERT_TRUE(o.report["predicted"]["stops_at"].is_object()) << o.check.out;
    EXPECT_THAT(o.report["predicted"]["stops_at"]["why"].get<std::string>(), HasSubstr(stop));
    EXPECT_EQ(o.run.status, kHaltedAtPrompt) << o.run.err;
    EXPECT_THAT(o.run.out + o.run.err, HasSubstr(stop));
  }
}

// The novelties that the check lists as purged are the ones the run then
// deletes: those of the employees its pass visits, whichever payroll's
// their type and class are, and none of the employees after the pass has
// ended. Each payroll's novelties of the period are stored beforehand.
struct PurgeCase {
  std::string name;
  std::string type, klass;
  std::vector<std::string> sql;
  std::vector<std::string> novelties;  // employees with a novelty of the payroll's period
  std::vector<std::string> purged;     // those the run deletes
};
void PrintTo(const PurgeCase& c, std::ostream* os) { *os << c.name; }

class CheckPredictsPurge : public ::testing::TestWithParam<PurgeCase> {};

TEST_P(CheckPredictsPurge, TheNoveltiesListedAreTheOnesTheRunDeletes) {
  const PurgeCase& c = GetParam();
  TempDir dir;
  PayrollDb db;
  Demo(dir, db);
  for (const std::string& sql : c.sql) db.Exec(sql);
  for (const std::string& employee : c.novelties) {
    db.Exec(
        "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ENVIO, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, "
        "VALOR) VALUES ('" +
        c.type + "', '" + c.klass + "', '00', '2026', '12', '1', '" + employee + "', '0100', 5)");
  }
  auto ids_of = [&](const std::string& where) {
    std::set<int64_t> ids;
    for (const auto& row : db.Query("SELECT ID FROM NVN WHERE " + where)) {
      ids.insert(std::stoll(row[0]));
    }
    return ids;
  };
  std::string purged = "0 = 1";
  for (const std::string& e : c.purged) purged += " OR EMPLEADO = '" + e + "'";
  const std::set<int64_t> expected = ids_of(purged);
  ASSERT_EQ(expected.size(), c.purged.size());
  const std::set<int64_t> before = ids_of("1 = 1");

  std::vector<std::string> check = CheckArguments(db.path());
  check[4] = c.type;
  check[6] = c.klass;
  const CommandOutcome checked = RunCommand(dir, check);
  ASSERT_FALSE(checked.out.empty()) << checked.err;
  std::set<int64_t> listed;
  const nlohmann::json report = nlohmann::json::parse(checked.out);
  for (const auto& problem : report["problems"]) {
    if (problem["kind"] == "novelty_purged") listed.insert(problem["id"].get<int64_t>());
  }
  EXPECT_EQ(listed, expected) << checked.out;

  Payroll p;
  p.type = c.type;
  p.klass = c.klass;
  const CommandOutcome run = RunCommand(dir, RunArguments(db.path(), p));
  // A run that writes no novelty ends with its own status (6), its purge
  // committed all the same.
  ASSERT_TRUE(run.status == 0 || run.status == 6) << run.status << run.err;
  std::set<int64_t> deleted;
  const std::set<int64_t> after = ids_of("1 = 1");
  for (int64_t id : before) {
    if (after.count(id) == 0) deleted.insert(id);
  }
  EXPECT_EQ(deleted, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Novelties, CheckPredictsPurge,
    ::testing::Values(
        // E0000003 is of payroll 123 with a blank class: its texts join as
        // 12/3's do, so the pass of 12/3 visits it and purges its novelty.
        PurgeCase{"AnEmployeeWhoseTextsJoinAlikeIsPurged",
                  "12",
                  "3",
                  {"INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL) "
                   "SELECT '12', '3', ANO, MES, PERIODO, F_INICIAL, F_FINAL FROM CPR WHERE "
                   "TIPO_NOM = '01' AND CLASE_NOM = '1'",
                   "UPDATE EMP SET TIPO_NOM = '12', CLASE_NOM = '3' WHERE EMPLEADO IN "
                   "('E0000001', 'E0000002')",
                   "UPDATE EMP SET TIPO_NOM = '123', CLASE_NOM = '' WHERE EMPLEADO = 'E0000003'"},
                  {"E0000001", "E0000003", "E0000004"},
                  {"E0000001", "E0000003"}},
        // The pass ends at E0000005's padded type: it and the employees
        // after it are not visited, and their novelties stay.
        PurgeCase{"TheEmployeesAfterThePassEndsAreNotPurged",
                  "01",
                  "1",
                  {"UPDATE EMP SET TIPO_NOM = '01  ' WHERE EMPLEADO = 'E0000005'"},
                  {"E0000002", "E0000005", "E0000009"},
                  {"E0000002"}}),
    [](const auto& info) { return info.param.name; });

// A type or class with spaces before or after it is refused by both
// commands, as a value too long for its field is.
TEST(CheckPredictsFlags, ATypeOrClassWithOuterSpacesIsRefusedByBoth) {
  TempDir dir;
  PayrollDb db;
  Demo(dir, db);
  const std::string before = db.Digest();
  for (const auto& [flag, value] : std::vector<std::pair<std::string, std::string>>{
           {"--type", "01  "}, {"--type", " 01"}, {"--class", "1 "}, {"--class", " "}}) {
    SCOPED_TRACE(flag + " '" + value + "'");
    std::vector<std::string> check = CheckArguments(db.path());
    std::vector<std::string> run = RunArguments(db.path());
    for (auto* args : {&check, &run}) {
      for (size_t i = 0; i + 1 < args->size(); ++i) {
        if ((*args)[i] == flag) (*args)[i + 1] = value;
      }
    }
    const CommandOutcome c = RunCommand(dir, check);
    const CommandOutcome r = RunCommand(dir, run);
    EXPECT_EQ(c.status, 1) << c.out;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(c.out.empty());
    EXPECT_THAT(c.err, HasSubstr(flag + ": '" + value + "' has spaces before or after it"));
    EXPECT_THAT(r.err, HasSubstr(flag + ": '" + value + "' has spaces before or after it"));
  }
  EXPECT_EQ(db.Digest(), before);
}

// Small dirty payrolls at random, seeded: padded codes, types, classes and
// periods, blobs, unreadable values in rows read and not read, overflowing
// values, options naming no grouping. The check and the run agree on each.
TEST(CheckPredictsAtRandom, TheCheckAndTheRunAgreeOnDirtyPayrolls) {
  const int payrolls = OnPostgres() ? 12 : 30;
  for (int seed = 1; seed <= payrolls; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<uint32_t>(seed));
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    TempDir dir;
    PayrollDb db{Made::kBeforeChecks};
    Demo(dir, db, 8, 40, seed);
    auto employee = [&] { return "E000000" + std::to_string(1 + pick(8)); };
    const std::string too_long = "'" + std::string(45, 'X') + "'";
    const std::vector<std::function<std::string()>> dirt = {
        [&] { return "UPDATE EMP SET TIPO_NOM = '01  ' WHERE EMPLEADO = '" + employee() + "'"; },
        [&] { return "UPDATE EMP SET CLASE_NOM = '1 ' WHERE EMPLEADO = '" + employee() + "'"; },
        [&] { return "UPDATE MLQ SET TIPO_NOM = '01 ' WHERE ID = " + FirstLine(employee()); },
        [&] { return "UPDATE MLQ SET PERIODO = '1 ' WHERE ID = " + FirstLine(employee()); },
        [&] {
          return "UPDATE MLQ SET ATR_1 = " + too_long + " WHERE ID = " + FirstLine(employee());
        },
        [&] {
          return "UPDATE EMP SET ATR_6 = " + too_long + " WHERE EMPLEADO = '" + employee() + "'";
        },
        [&] { return "UPDATE EMP SET ATR_6 = " + too_long + " WHERE TIPO_NOM = '02'"; },
        [&] { return "UPDATE CVR SET VALOR = 'NETX' WHERE VARIABLE = 'Cpt_Agr_Liq'"; },
        [&] { return "UPDATE MLQ SET VALOR = 2e12 WHERE ID = " + FirstLine(employee()); },
        [&] {
          return OnPostgres() ? "UPDATE MLQ SET CONCEPTO = ' ' || CONCEPTO WHERE ID = " +
                                    FirstLine(employee())
                              : "UPDATE MLQ SET EMPLEADO = CAST(EMPLEADO AS BLOB) WHERE ID = " +
                                    FirstLine(employee());
        },
    };
    const int n = pick(3);
    for (int i = 0; i < n; ++i)
      db.Exec(dirt[static_cast<size_t>(pick(static_cast<int>(dirt.size())))]());
    ExpectAgreement(CheckThenRun(dir, db));
  }
}

}  // namespace
}  // namespace quirv::testing
