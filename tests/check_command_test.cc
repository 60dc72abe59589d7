// quirv check on both drivers: one case per kind of problem, each found in
// the row it lives in with what a run would do; every problem of a payroll
// is listed at once; the exit status tells errors from warnings; nothing is
// ever changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "data/dictionary.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// The order of the list matters: `--concept` and `--dispatch` with their values sit last, at
// indexes 13 to 16, so a test that wants neither cuts the list to 13 elements. New flags go into
// `extra`, which is appended after them; inserting one earlier would shift that cut.
std::vector<std::string> CheckArguments(const std::string& db,
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"check", "--db",      db,     "--type",     "01", "--class",
                                   "1",     "--year",    "2026", "--month",    "12", "--period",
                                   "1",     "--concept", "9000", "--dispatch", "01"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A small payroll that a run processes without a word: one employee with
// one line of a known concept, the process concept with recognised
// options, and the period control record.
void SmallPayroll(PayrollDb& db) {
  // The type, class and codes used here have to match the flags of CheckArguments. A mismatch
  // would put the employee outside the checked payroll and give each test problems it does not
  // count.
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddOption("9000", "Neto", "S");
  db.AddOption("9000", "Redondeo", "100");
  db.AddOption("9000", "Debug", "0");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 100.5, 2);
}

// The cases fill this struct by position, so a reordered field silently shifts values between
// members of the same type. Fields with a default stand at the end, where a case can leave them
// out.
struct CheckCase {
  std::string name;
  // Runs after SmallPayroll, so it can update or delete the rows made there as well as add its
  // own.
  std::function<void(PayrollDb&)> setup;
  std::string kind;  // the problem expected
  std::string table, column;
  std::string value;                    // the stored value, as JSON gives it ("null" for NULL)
  std::string id_sql;                   // the row's ID ("" for no row)
  int status;                           // 4 for an error, 0 for a warning
  std::string action;                   // part of what a run would do
  std::vector<std::string> extra = {};  // flags instead of --concept 9000 --dispatch 01
  bool sqlite_only = false;             // the value cannot be stored on PostgreSQL
  // Leaves out the `schema_unchecked` warnings, which the test counts apart. A case states more
  // than 1 when its setup gives rise to a second problem.
  size_t count = 1;                     // problems of the payroll, this one included
};
// GoogleTest finds this by argument-dependent lookup and shows the name when a case fails; without
// it the struct would be printed as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Holds no database of its own: the test body makes one, so a case skipped on PostgreSQL costs
// nothing.
class CheckCaseTest : public ::testing::TestWithParam<CheckCase> {};

// Dirties a small payroll, checks it through the command and looks for the expected problem by
// kind, table and row ID. The count at the end catches the opposite mistake, a check that reports
// more than the case put there.
TEST_P(CheckCaseTest, FindsTheProblemInItsRowAndChangesNothing) {
  const CheckCase& c = GetParam();
  if (c.sqlite_only && OnPostgres()) GTEST_SKIP() << "PostgreSQL cannot store this value";
  TempDir dir;
  // The tables are made without the column checks, because many of the values that the cases store
  // would be refused by them.
  PayrollDb db{Made::kBeforeChecks};
  SmallPayroll(db);
  c.setup(db);
  // Taken after the setup, so a difference later can come only from the command.
  const std::string before = db.Digest();
  std::vector<std::string> args = CheckArguments(db.path(), {"--json"});
  if (!c.extra.empty()) {
    // The cut removes the `--json` at the end too, which is why it is added again after the flags
    // of the case.
    args.resize(13);  // up to --period 1
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("--json");
  }
  const CommandOutcome o = RunCommand(dir, args);
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  EXPECT_EQ(db.Digest(), before);
  const auto report = nlohmann::json::parse(o.out);
  // The ID is read from the database and not written into the case, since it depends on how rows
  // were inserted. `db.Value` gives text, which is compared with the JSON dump: a row 7 is `7` on
  // both sides, and a problem of no row is `null`.
  const std::string id = c.id_sql.empty() ? "null" : db.Value(c.id_sql);
  bool found = false;
  for (const auto& p : report["problems"]) {
    // A case may give two problems of one kind, in different tables or rows, so the search needs
    // all three keys. Each problem that matches them must also pass the expectations below.
    if (p["kind"] != c.kind || p["table"] != c.table || p["id"].dump() != id) continue;
    found = true;
    // Severity follows from the exit status here: a case that expects 4 is about an error, one
    // that expects 0 about a warning.
    EXPECT_EQ(p["severity"], c.status == 4 ? "error" : "warning");
    EXPECT_EQ(p["column"], c.column);
    EXPECT_EQ(p["value"].dump(), c.value);
    EXPECT_THAT(p["action"].get<std::string>(), HasSubstr(c.action));
  }
  EXPECT_TRUE(found) << o.out;
  // The small payroll has no problem of its own; its tables, made before
  // the column checks, are each named once besides.
  EXPECT_EQ(report["errors"].get<int>() + report["warnings"].get<int>(),
            static_cast<int>(report["problems"].size()));
  // Each table of the dictionary is expected to be named once as unchecked. Subtracting them
  // leaves the problems of the data: with `count` 2, the report holds the number of tables plus 2.
  size_t unchecked = 0;
  for (const auto& p : report["problems"]) unchecked += p["kind"] == "schema_unchecked";
  EXPECT_EQ(unchecked, zorda::AllFiles().size()) << o.out;
  EXPECT_EQ(report["problems"].size() - unchecked, c.count) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckCaseTest,
    ::testing::Values(
        // Errors: a run would stop, or compute a wrong payroll.
        CheckCase{"TextInARealColumn",
                  [](PayrollDb& db) { db.Exec("UPDATE MLQ SET VALOR = '1,000,000.00'"); },
                  "unreadable_value",
                  "MLQ",
                  "VALOR",
                  "\"1,000,000.00\"",
                  "SELECT ID FROM MLQ",
                  4,
                  "stop with Invalid Stored Value (",
                  {},
                  true},
        CheckCase{"PercentageAsText",
                  [](PayrollDb& db) {
                    // SmallPayroll makes no CAD row, so the grouping is added first or the UPDATE
                    // would touch nothing. The option names that same grouping, NETO, which ties
                    // the row to process concept 9000. The percentage of 0 is a placeholder that
                    // the UPDATE overwrites.
                    db.AddGrouping("NETO", "0300", 0);
                    db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
                    db.Exec("UPDATE CAD SET PORCENTAJE = '60%'");
                  },
                  "unreadable_value",
                  "CAD",
                  "PORCENTAJE",
                  "\"60%\"",
                  "SELECT ID FROM CAD",
                  4,
                  "stop with Invalid Stored Value (",
                  {},
                  true},
        CheckCase{"DateNotInItsStorageForm",
                  [](PayrollDb& db) { db.Exec("UPDATE CPR SET F_INICIAL = '01/12/2026'"); },
                  "unreadable_value",
                  "CPR",
                  "F_INICIAL",
                  "\"01/12/2026\"",
                  "SELECT ID FROM CPR",
                  4,
                  "stop with Invalid Stored Value (",
                  {},
                  true},
        CheckCase{"DateOfNoCalendarDay",
                  [](PayrollDb& db) { db.Exec("UPDATE CPR SET F_FINAL = 'infinity'"); },
                  "unreadable_value", "CPR", "F_FINAL", "\"infinity\"", "SELECT ID FROM CPR", 4,
                  "stop with Invalid Stored Value ("},
        CheckCase{"TextLongerThanItsField",
                  [](PayrollDb& db) { db.Exec("UPDATE MLQ SET ATR_4 = 'ABCDEFGHIJKLMNO'"); },
                  "unreadable_value", "MLQ", "ATR_4", "\"ABCDEFGHIJKLMNO\"", "SELECT ID FROM MLQ",
                  4, "stop with Invalid Stored Value ("},
        CheckCase{"NulInAnEmployeeCode",
                  [](PayrollDb& db) {
                    db.Exec("UPDATE EMP SET EMPLEADO = 'E' || char(0) || '1'");
                    db.Exec("UPDATE MLQ SET EMPLEADO = 'E' || char(0) || '1'");
                  },
                  "unreadable_value",
                  "EMP",
                  "EMPLEADO",
                  "\"E\\u00001\"",
                  "SELECT ID FROM EMP",
                  4,
                  "NUL character",
                  {},
                  true,
                  2},
        CheckCase{"StateCodeBeyondAByte",
                  [](PayrollDb& db) {
                    // 300 is above 255, the largest value of a byte, while the dates are well
                    // formed, so W_VAC is the one column at fault.
                    db.Exec(
                        "INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) "
                        "VALUES ('E1', 1, '2026-11-01', '2026-11-05', 300)");
                  },
                  "unreadable_value", "VAC", "W_VAC", "\"300\"", "SELECT ID FROM VAC", 4,
                  "stop with Invalid Stored Value ("},
        CheckCase{"TwoEmployeesWithOneCode",
                  [](PayrollDb& db) {
                    // A database made before init refused a second row.
                    db.Exec("DROP INDEX EMP_EMPLEADO_UNICO");
                    // The trailing space makes the stored text differ from `E1`, yet the check has
                    // to count both rows as one code.
                    db.AddEmployee("E1 ", "01", "1", "GOMEZ", "LUIS", "S");
                    // PEREZ is removed and added again so that her row comes after the one of
                    // GOMEZ. The row with the trailing space is then the earlier of the two, and
                    // it is the one this case looks up.
                    db.Exec("DELETE FROM EMP WHERE APELLIDO = 'PEREZ'");
                    db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
                  },
                  "duplicate_employee",
                  "EMP",
                  "EMPLEADO",
                  "\"E1 \"",
                  "SELECT ID FROM EMP WHERE APELLIDO = 'GOMEZ'",
                  4,
                  "each visit purges the novelties the one before wrote",
                  {},
                  false,
                  2},
        CheckCase{"NoPeriodControlRecord", [](PayrollDb& db) { db.Exec("DELETE FROM CPR"); },
                  "no_period_control", "CPR", "", "null", "", 4, "refuse to start"},
        CheckCase{"PeriodWithoutAStart",
                  [](PayrollDb& db) { db.Exec("UPDATE CPR SET F_INICIAL = NULL"); },
                  "period_date_missing", "CPR", "F_INICIAL", "null", "SELECT ID FROM CPR", 4,
                  "every vacation ever recorded overlaps the period"},
        CheckCase{"PeriodEndingBeforeItStarts",
                  [](PayrollDb& db) {
                    // Start and end are both replaced. The report carries the start as the
                    // column's value and quotes the end in the action, so the case sees both
                    // dates.
                    db.Exec("UPDATE CPR SET F_INICIAL = '2026-12-31', F_FINAL = '2026-12-01'");
                  },
                  "period_dates_reversed", "CPR", "F_INICIAL", "\"2026-12-31\"",
                  "SELECT ID FROM CPR", 4, "ends (2026-12-01) before it starts"},
        CheckCase{"PeriodEndingTheDayBeforeItStarts",
                  [](PayrollDb& db) {
                    // The narrowest reversal, by a single day. Together with
                    // APeriodOfOneDayIsNoProblem, where both dates are equal, it pins the
                    // comparison: end before start is an error, end equal to start is not.
                    db.Exec("UPDATE CPR SET F_INICIAL = '2026-12-16', F_FINAL = '2026-12-15'");
                  },
                  "period_dates_reversed", "CPR", "F_INICIAL", "\"2026-12-16\"",
                  "SELECT ID FROM CPR", 4, "ends (2026-12-15) before it starts"},
        CheckCase{"ProcessConceptNotInCpt",
                  [](PayrollDb&) {},
                  "unknown_process_concept",
                  "CPT",
                  "CONCEPTO",
                  "\"9999\"",
                  "",
                  4,
                  "Concepto No Ubicado 9999",
                  {"--concept", "9999"}},
        // Warnings: a run goes on without a word.
        CheckCase{"LineOfAConceptNotInCpt", [](PayrollDb& db) { db.AddLine("E1", "0999", 50); },
                  "line_concept_unknown", "MLQ", "CONCEPTO", "\"0999\"",
                  "SELECT ID FROM MLQ WHERE CONCEPTO = '0999'", 0, "delete the line"},
        CheckCase{"LineNotPositive", [](PayrollDb& db) { db.AddLine("E1", "0300", -5); },
                  "line_not_positive", "MLQ", "VALOR", OnPostgres() ? "\"-5\"" : "\"-5.0\"",
                  "SELECT ID FROM MLQ WHERE VALOR < 0", 0, "delete the line"},
        CheckCase{"LineOfAnEmployeeOutsideThePayroll",
                  [](PayrollDb& db) {
                    // E2 has a row in EMP, but under type 02, so a run of payroll 01/1 does not
                    // visit it. The line has a known concept and a positive value, which keeps it
                    // free of other problems.
                    db.AddEmployee("E2", "02", "1");
                    db.AddLine("E2", "0300", 5);
                  },
                  "line_not_visited", "MLQ", "EMPLEADO", "\"E2\"",
                  "SELECT ID FROM MLQ WHERE EMPLEADO = 'E2'", 0, "leave the line as it is"},
        // A byte that is not UTF-8 comes out in the JSON report as U+FFFD.
        CheckCase{"CodeNotInUtf8",
                  [](PayrollDb& db) {
                    // The line is added under a plain code first and its code is then overwritten,
                    // since the bytes wanted are given to SQLite as a hex literal. E2 gets no row
                    // in EMP here, so no run visits the line.
                    db.AddLine("E2", "0300", 5);
                    // The byte D1 opens a two-byte UTF-8 sequence, but 32 is the digit 2 and
                    // cannot continue it, so D1 alone becomes U+FFFD. The expected string is split
                    // before its 2 because a C++ hex escape would otherwise take that digit as
                    // part of itself.
                    db.Exec(
                        "UPDATE MLQ SET EMPLEADO = CAST(X'45D132' AS TEXT) "
                        "WHERE EMPLEADO = 'E2'");
                  },
                  "line_not_visited",
                  "MLQ",
                  "EMPLEADO",
                  "\"E\xEF\xBF\xBD"
                  "2\"",
                  "SELECT ID FROM MLQ WHERE EMPLEADO <> 'E1'",
                  0,
                  "leave the line as it is",
                  {},
                  true},
        CheckCase{"CodeWithALeadingSpace", [](PayrollDb& db) { db.AddEmployee(" E2"); },
                  "suspect_code", "EMP", "EMPLEADO", "\" E2\"",
                  "SELECT ID FROM EMP WHERE EMPLEADO = ' E2'", 0, "compare it byte by byte"},
        CheckCase{"CodeWithATab",
                  [](PayrollDb& db) {
                    // The concept is added to CPT under the same odd code, so the line is reported
                    // for its tab and not as a line of an unknown concept.
                    db.AddConcept("03\t1");
                    db.AddLine("E1", "03\t1", 4);
                  },
                  "suspect_code",
                  "MLQ",
                  "CONCEPTO",
                  "\"03\\t1\"",
                  "SELECT ID FROM MLQ WHERE CONCEPTO <> '0300'",
                  0,
                  "compare it byte by byte",
                  {},
                  false,
                  2},
        CheckCase{"NoveltyThatThePurgeDeletes",
                  [](PayrollDb& db) {
                    // The two rows differ only in their period. The row of period 1 is reported
                    // although its dispatch is 07 and the command asks for 01: the purge goes by
                    // payroll, not by dispatch. The row of period 2 must stay out, or the count
                    // would be 2.
                    db.Exec(
                        "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, "
                        "EMPLEADO, CONCEPTO, VALOR) VALUES "
                        "('01', '1', '2026', '12', '1', '07', 'E1', '0300', 5), "
                        "('01', '1', '2026', '12', '2', '07', 'E1', '0300', 5)");
                  },
                  "novelty_purged", "NVN", "EMPLEADO", "\"E1\"",
                  "SELECT ID FROM NVN WHERE PERIODO = '1'", 0, "dispatch 07, concept 0300"},
        CheckCase{"DispatchAlreadyRecorded",
                  [](PayrollDb& db) {
                    // The row of dispatch 02 is there to be ignored: only the one with the
                    // dispatch asked for, 01, would get a second totals record.
                    db.Exec(
                        "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO) "
                        "VALUES ('01', '1', '2026', '12', '1', '01'), "
                        "('01', '1', '2026', '12', '1', '02')");
                  },
                  "dispatch_exists", "TEV", "ENVIO", "\"01\"",
                  "SELECT ID FROM TEV WHERE ENVIO = '01'", 0, "second totals record"},
        CheckCase{"NetoNotS", [](PayrollDb& db) { db.AddOption("9000", "Neto", "Si", "011"); },
                  "option_not_recognised", "CVR", "VALOR", "\"Si\"",
                  "SELECT ID FROM CVR WHERE VALOR = 'Si'", 0, "S: distribution mode"},
        CheckCase{"RedondeoNotAFactor",
                  [](PayrollDb& db) {
                    // Changes the option that SmallPayroll stored, 100, and adds no second row, so
                    // the value 5 is the one that counts.
                    db.Exec("UPDATE CVR SET VALOR = '5' WHERE VARIABLE = 'Redondeo'");
                  },
                  "option_not_recognised", "CVR", "VALOR", "\"5\"",
                  "SELECT ID FROM CVR WHERE VARIABLE = 'Redondeo'", 0, "unrounded"},
        CheckCase{
            "DebugNotANumber",
            [](PayrollDb& db) { db.Exec("UPDATE CVR SET VALOR = 'on' WHERE VARIABLE = 'Debug'"); },
            "option_not_recognised", "CVR", "VALOR", "\"on\"",
            "SELECT ID FROM CVR WHERE VARIABLE = 'Debug'", 0, "no trace prompts"}),
    [](const auto& info) { return info.param.name; });

// The rows a run reads beyond the employees' own: the first employee
// after the payroll's, the first line after an employee's lines (another
// code's, or past the period), the first vacation after an employee's.
// Each is read into the record buffer to see that a walk ends there, so a
// value it cannot hold stops the run; a row that no walk reaches does not.
struct WalkCase {
  std::string name;
  std::function<void(PayrollDb&)> setup;
  // False does not promise a report without problems: the case may still give warnings, since
  // those leave the exit status at 0.
  bool stops;  // the check reports an error and the run stops at it
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The single quotes are part of the string, so it goes into an SQL statement as a finished
// literal. Its length must stay above the width of each ATR column it is stored in; at a shorter
// length the cases that stop would no longer do so.
const std::string kLong = "'ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRS'";  // 45

class CheckAgreesWithARunTest : public ::testing::TestWithParam<WalkCase> {};

// Runs both commands on one database and compares them. The check exits with 4 where the run exits
// with 2, its status for ending at a stop prompt, and both exit with 0 otherwise.
TEST_P(CheckAgreesWithARunTest, ReportsAnErrorExactlyWhereARunStops) {
  const WalkCase& c = GetParam();
  TempDir dir;
  PayrollDb db{Made::kBeforeChecks};
  SmallPayroll(db);
  c.setup(db);
  // The check goes first: a run may write to the payroll, and the check has to judge the rows as
  // the run will meet them.
  const CommandOutcome check = RunCommand(dir, CheckArguments(db.path(), {"--json"}));
  const auto report = nlohmann::json::parse(check.out);
  const CommandOutcome run = RunCommand(dir, RunArguments(db.path()));
  EXPECT_EQ(check.status, c.stops ? 4 : 0) << check.out;
  EXPECT_EQ(run.status, c.stops ? 2 : 0) << run.err;
  if (!c.stops) return;
  // Has to end the test on failure, because the next line takes the first element of the list.
  // Errors are listed before warnings, so that element is an error.
  ASSERT_GE(report["errors"].get<int>(), 1) << check.out;
  // The action has the form `stop with <text>: <more>`. The 10 skipped below is the length of
  // `stop with `, and the cut ends just after the closing parenthesis: `stop with Invalid Stored
  // Value (X): ...` gives `Invalid Stored Value (X)`.
  const std::string action = report["problems"][0]["action"];
  // The stop prompt's text is the one the check names (the console puts
  // the employee being visited before it).
  const std::string text = action.substr(10, action.find("): ") + 1 - 10);
  // Compares one line of the error output, from the mark to the end of that line. Without the mark
  // `substr` would throw, so its absence fails the test first.
  const size_t stop = run.err.find("[stop] ");
  ASSERT_NE(stop, std::string::npos) << run.err;
  EXPECT_THAT(run.err.substr(stop, run.err.find('\n', stop) - stop), EndsWith(text));
}

INSTANTIATE_TEST_SUITE_P(
    Walks, CheckAgreesWithARunTest,
    ::testing::Values(
        WalkCase{"EmployeeAfterThePayroll",
                 [](PayrollDb& db) {
                   // Type 02 sorts after 01, so this row directly follows the payroll's employees.
                   // Its code, A1, is lower than E1, which shows that the order goes by type and
                   // class before the code.
                   db.AddEmployee("A1", "02", "1");
                   db.Exec("UPDATE EMP SET ATR_6 = " + kLong + " WHERE EMPLEADO = 'A1'");
                 },
                 true},
        WalkCase{"EmployeeBeforeThePayroll",
                 [](PayrollDb& db) {
                   // The mirror case: type 00 sorts before the payroll, so a walk that starts at
                   // 01/1 does not pass this row, even though its code is higher than E1.
                   db.AddEmployee("Z1", "00", "1");
                   db.Exec("UPDATE EMP SET ATR_6 = " + kLong + " WHERE EMPLEADO = 'Z1'");
                 },
                 false},
        WalkCase{"LineOfTheNextCode",
                 [](PayrollDb& db) {
                   // Inserted in reverse on purpose. By key the line of concept 0100 comes first
                   // after those of E1, although its ID is the higher one, so it is the line the
                   // walk ends on.
                   db.AddLine("E2", "0300", 5);
                   db.AddLine("E2", "0100", 5);
                   db.Exec("UPDATE MLQ SET ATR_1 = " + kLong + ", ATR_2 = " + kLong +
                           " WHERE CONCEPTO = '0100'");
                 },
                 true},
        WalkCase{"SecondLineOfTheNextCode",
                 [](PayrollDb& db) {
                   // Here the long value sits one line further, on concept 0300, and the walk has
                   // already ended at 0100. The condition on EMPLEADO in the UPDATE spares E1's
                   // own line of concept 0300, which would stop the run.
                   db.AddLine("E2", "0100", 5);
                   db.AddLine("E2", "0300", 5);
                   db.Exec("UPDATE MLQ SET ATR_1 = " + kLong +
                           " WHERE CONCEPTO = '0300' AND "
                           "EMPLEADO = 'E2'");
                 },
                 false},
        WalkCase{"LineOfAnEarlierCode",
                 [](PayrollDb& db) {
                   // A1 sorts before E1 within the same period, and the walk starts at E1.
                   db.AddLine("A1", "0300", 5);
                   db.Exec("UPDATE MLQ SET ATR_1 = " + kLong + " WHERE EMPLEADO = 'A1'");
                 },
                 false},
        WalkCase{"LineAfterThePeriod",
                 [](PayrollDb& db) {
                   // Period 2 sorts after period 1 whatever the code, so this line of A1 follows
                   // the last line of E1. Compare LineOfAnEarlierCode, where the same code in
                   // period 1 is not reached.
                   db.AddLine("A1", "0300", 5, 0, "01", "1", "2");
                   db.Exec("UPDATE MLQ SET ATR_1 = " + kLong + " WHERE PERIODO = '2'");
                 },
                 true},
        WalkCase{"LineBeforeThePeriod",
                 [](PayrollDb& db) {
                   // The line belongs to the visited employee but to period 0, which lies before
                   // the point where the walk starts.
                   db.AddLine("E1", "0300", 5, 0, "01", "1", "0");
                   db.Exec("UPDATE MLQ SET ATR_1 = " + kLong + " WHERE PERIODO = '0'");
                 },
                 false},
        WalkCase{"VacationOfTheNextCode",
                 [](PayrollDb& db) {
                   // By key the first vacation after those of E1 is E2 with CNSVAC 1, inserted
                   // second, and its 300 does not fit a byte. The row of A1 holds 300 too, but
                   // sorts before E1 and plays no part.
                   db.Exec(
                       "INSERT INTO VAC (EMPLEADO, CNSVAC, W_VAC) VALUES "
                       "('E2', 2, 1), ('E2', 1, 300), ('A1', 1, 300)");
                 },
                 true},
        WalkCase{"LaterVacationOfTheNextCode",
                 [](PayrollDb& db) {
                   // The same two keys with the values exchanged: the walk ends at CNSVAC 1, which
                   // is readable, and does not get to the 300 behind it.
                   db.Exec(
                       "INSERT INTO VAC (EMPLEADO, CNSVAC, W_VAC) VALUES "
                       "('E2', 2, 300), ('E2', 1, 1)");
                 },
                 false}),
    [](const auto& info) { return info.param.name; });

// Gives each test a new directory and database. Unlike the parameterised tests above, the tables
// are made with their column checks, so a clean payroll gives no `schema_unchecked` warning.
class CheckCommandTest : public ::testing::Test {
 protected:
  TempDir dir;
  PayrollDb db;
};

// Guards the other tests as well: their counts hold only while SmallPayroll has no problem of its
// own.
TEST_F(CheckCommandTest, ACleanPayrollHasNoProblem) {
  SmallPayroll(db);
  const CommandOutcome o = RunCommand(dir, CheckArguments(db.path()));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("0 errors, 0 warnings"));
}

// A period of one day, which ends the day it starts, is a period like any
// other.
TEST_F(CheckCommandTest, APeriodOfOneDayIsNoProblem) {
  SmallPayroll(db);
  db.Exec("UPDATE CPR SET F_INICIAL = '2026-12-15', F_FINAL = '2026-12-15'");
  const CommandOutcome o = RunCommand(dir, CheckArguments(db.path()));
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_THAT(o.out, HasSubstr("0 errors, 0 warnings"));
}

// Every problem at once, grouped by kind with its count and its first rows
// on a terminal; a run afterwards meets the first error the check named.
TEST_F(CheckCommandTest, ListsEveryProblemAtOnceGroupedByKind) {
  SmallPayroll(db);
  // Two unknown concepts, alternately: the key order is not the ID order.
  for (int i = 0; i < 12; ++i) db.AddLine("E1", i % 2 == 0 ? "0999" : "0998", i + 1);
  // Zero is the edge of not positive; the case LineNotPositive covers a negative value.
  db.AddLine("E1", "0300", 0);
  // Must come before the UPDATE below, since the column checks would refuse a text of 15
  // characters. It also accounts for the single warning about an unchecked table.
  db.LeaveOutColumnChecks("MLQ");
  // The condition on VALOR leaves out the line of value 0 just added, so one line becomes
  // unreadable and not two.
  db.Exec("UPDATE MLQ SET ATR_4 = 'ABCDEFGHIJKLMNO' WHERE CONCEPTO = '0300' AND VALOR > 0");
  db.Exec("UPDATE CPR SET F_FINAL = NULL");
  const std::string before = db.Digest();
  const CommandOutcome o = RunCommand(dir, CheckArguments(db.path()));
  EXPECT_EQ(o.status, 4) << o.err;
  // The errors are the long text and the missing end date. The warnings are 12 lines of unknown
  // concepts, 1 line of value 0 and 1 unchecked table, 14 in all.
  EXPECT_THAT(o.out, HasSubstr("2 errors, 14 warnings"));
  EXPECT_THAT(o.out, HasSubstr("ERROR Values a run cannot read exactly: 1"));
  EXPECT_THAT(o.out, HasSubstr("ERROR Period dates missing: 1"));
  EXPECT_THAT(o.out, HasSubstr("WARNING Lines whose concept is missing from CPT: 12"));
  // The terminal shows the first 10 rows of a kind: 12 lines less 10 leaves the 2 named here.
  EXPECT_THAT(o.out, HasSubstr("  ... and 2 more (--json lists every one)"));
  EXPECT_THAT(o.out, HasSubstr("WARNING Lines whose value is not positive: 1"));
  EXPECT_THAT(o.out, HasSubstr("WARNING Tables without the column checks of quirv init: 1\n"
                               "  table  ID  column  value  a run would\n"
                               "  MLQ    -                  stop only when it reads"));
  // Errors come before warnings.
  EXPECT_LT(o.out.find("ERROR"), o.out.find("WARNING"));
  EXPECT_EQ(db.Digest(), before);

  // The same payroll as JSON, where no kind is cut short: 2 errors and 14 warnings have to appear
  // as 16 entries.
  const CommandOutcome json = RunCommand(dir, CheckArguments(db.path(), {"--json"}));
  EXPECT_EQ(json.status, 4);
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["errors"], 2);
  EXPECT_EQ(report["warnings"], 14);
  EXPECT_EQ(report["problems"].size(), 16u);
  EXPECT_EQ(report["payroll"]["concept"], "9000");
  // Kind by kind, errors first, each kind in table and row order.
  const std::vector<std::string> order = {"unreadable_value", "period_date_missing",
                                          "line_concept_unknown", "line_not_positive",
                                          "schema_unchecked"};
  // `at` is the position in `order` that the list has reached, and may only grow; `last_id` is the
  // ID last seen within the current kind.
  size_t at = 0;
  int64_t last_id = 0;
  for (const auto& p : report["problems"]) {
    const auto kind = std::find(order.begin(), order.end(), p["kind"].get<std::string>());
    ASSERT_NE(kind, order.end()) << p;
    const auto k = static_cast<size_t>(kind - order.begin());
    ASSERT_GE(k, at) << json.out;
    // A new kind may begin at a lower ID, often in another table, so the comparison starts over.
    if (k != at) last_id = 0;
    at = k;
    if (p["kind"] == "schema_unchecked") {
      EXPECT_EQ(p["table"], "MLQ");  // of no row
      continue;
    }
    // Strictly greater, so a row listed twice fails too. In key order the lines of 0998 would all
    // come before those of 0999 and the IDs would fall back at the change, which this would catch.
    EXPECT_GT(p["id"].get<int64_t>(), last_id) << json.out;
    last_id = p["id"].get<int64_t>();
  }
}

// Without --concept the options and the process concept are not looked at;
// without --dispatch neither are the totals records.
TEST_F(CheckCommandTest, ConceptAndDispatchAreOptional) {
  SmallPayroll(db);
  db.Exec("UPDATE CVR SET VALOR = 'x' WHERE VARIABLE = 'Neto'");
  db.Exec(
      "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO) "
      "VALUES ('01', '1', '2026', '12', '1', '01')");
  auto args = CheckArguments(db.path());
  // Drops both flags with their values and keeps everything up to the period.
  args.resize(13);
  const CommandOutcome o = RunCommand(dir, args);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("0 errors, 0 warnings"));
  // The same database with both flags gives one warning for the option and one for the totals
  // record. This shows that the first check left them out, and not that they were absent.
  const CommandOutcome full = RunCommand(dir, CheckArguments(db.path()));
  EXPECT_THAT(full.out, HasSubstr("0 errors, 2 warnings"));
}

TEST_F(CheckCommandTest, ExitsWithOneWhenItCannotCheck) {
  SmallPayroll(db);
  const std::string before = db.Digest();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Returns the usual arguments with the value after `flag` replaced. A flag that is not in the
  // list changes nothing, so a misspelt one would check the good payroll and fail on the exit
  // status.
  auto with = [&](const std::string& flag, const std::string& value) {
    auto a = CheckArguments(db.path());
    for (size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == flag) a[i + 1] = value;
    }
    return a;
  };
  // Each entry spoils one thing. The lengths are just over what is accepted: `01234` has 5
  // characters where 4 are allowed. The last entry stops after the type, and the message must name
  // the missing `--class`.
  const std::vector<Case> cases = {
      {with("--db", dir.File("missing.db")), "cannot check"},
      {with("--type", "01234"), "--type: '01234' is longer than the 4 characters"},
      {with("--dispatch", "001"), "--dispatch"},
      {with("--concept", "90000"), "--concept"},
      {{"check", "--db", db.path(), "--type", "01"}, "--class"},
  };
  for (const Case& c : cases) {
    const CommandOutcome o = RunCommand(dir, c.args);
    EXPECT_EQ(o.status, 1) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
    // A refused check must not print the heading of a report, which could be taken for a result.
    EXPECT_THAT(o.out, Not(HasSubstr("Checked payroll")));
  }
  // Comes after the loop, because the cases there need a whole schema to fail for their own
  // reason.
  db.Exec("DROP TABLE CAD");
  const CommandOutcome o = RunCommand(dir, CheckArguments(db.path()));
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("lacks the payroll schema"));
  // With SQLite, opening a path can create the file, so this makes sure that a mistyped name
  // leaves no empty database behind.
  if (!OnPostgres()) {
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
  }
}

// A check takes no write lock: it runs while a run's transaction holds the
// payroll tables, and leaves them as they were.
TEST_F(CheckCommandTest, RunsWhileARunHoldsTheTables) {
  SmallPayroll(db);
  std::unique_ptr<Session> other;
  const Status opened = Session::Open(db.path(), &other);
  // Ends the test on failure, since `other` is used on the next line.
  ASSERT_TRUE(opened) << opened.message();
  ASSERT_TRUE(other->Begin());
  const CommandOutcome o = RunCommand(dir, CheckArguments(db.path()));
  EXPECT_EQ(o.status, 0) << o.err;
  // The rollback has to succeed as well: the other session's transaction must still be open and
  // usable after the check.
  EXPECT_TRUE(other->Rollback());
}

}  // namespace
}  // namespace quirv::testing
