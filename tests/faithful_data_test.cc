// Data that a run cannot read exactly, and flag values that would be stored
// cut, through the quirv command on both drivers: each ends with a clear
// error and its exit status, and nothing is written. Texts that are not
// UTF-8 reach --json with every byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

// A payroll of one employee with a line of its own (0300) and a line of the
// grouping DIST (0400, 60 %), in distribution mode when `dist` is set.
void SmallPayroll(PayrollDb& db, bool dist) {
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddConcept("0400", "1");
  db.AddGrouping("DIST", "0400", 60);
  db.AddOption("9000", "Cpt_Agr_Liq", "DIST");
  if (dist) db.AddOption("9000", "Neto", "S");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 100.5, 2);
  db.AddLine("E1", "0400", 200, 4);
}

struct FaithfulCase {
  std::string name;
  bool sqlite_only;  // PostgreSQL's column types cannot hold the value
  bool dist;
  std::function<void(PayrollDb&)> setup;
  std::vector<std::string> flags;  // changed flags of the run: flag, value, ...
  int status;
  // The text expected on standard error, from the database.
  std::function<std::string(PayrollDb&)> err;
};
void PrintTo(const FaithfulCase& c, std::ostream* os) { *os << c.name; }

// The stop prompt's line; it names the employee being processed, if any.
std::function<std::string(PayrollDb&)> Refused(const std::string& table, const std::string& column,
                                               const std::string& where, const std::string& shown,
                                               const std::string& employee = "E1") {
  return [=](PayrollDb& db) {
    return "[stop] " + (employee.empty() ? "" : employee + ": ") + "Invalid Stored Value (" +
           table + "." + column + ", ID " +
           db.Value("SELECT ID FROM " + table + " WHERE " + where) + ": " + shown + ")";
  };
}
std::function<std::string(PayrollDb&)> Says(const std::string& text) {
  return [=](PayrollDb&) { return text; };
}
std::function<void(PayrollDb&)> Sql(const std::string& sql) {
  return [=](PayrollDb& db) { db.Exec(sql); };
}

class FaithfulDataTest : public ::testing::TestWithParam<FaithfulCase> {};

TEST_P(FaithfulDataTest, EndsWithAClearErrorAndWritesNothing) {
  const FaithfulCase& c = GetParam();
  if (c.sqlite_only && OnPostgres()) GTEST_SKIP() << "PostgreSQL's columns cannot hold it";
  TempDir dir;
  PayrollDb db{Made::kBeforeChecks};
  SmallPayroll(db, c.dist);
  if (c.setup) c.setup(db);
  const std::string expected = c.err(db);
  const std::string before = db.Digest();
  std::vector<std::string> args = RunArguments(db.path());
  for (size_t f = 0; f + 1 < c.flags.size(); f += 2) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == c.flags[f]) args[i + 1] = c.flags[f + 1];
    }
  }
  const CommandOutcome o = RunCommand(dir, args);
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_THAT(o.err, HasSubstr(expected));
  EXPECT_EQ(db.Digest(), before);
  if (c.status == 2) {
    EXPECT_THAT(o.err, HasSubstr("nothing was written"));
    // The same through --json: a stop message and the status "ended".
    args.push_back("--json");
    const CommandOutcome j = RunCommand(dir, args);
    EXPECT_EQ(j.status, 2);
    const auto report = nlohmann::json::parse(j.out);
    EXPECT_EQ(report["status"], "ended");
    ASSERT_FALSE(report["messages"].empty());
    const auto& stop = report["messages"].back();
    EXPECT_EQ(stop["kind"], "stop");
    const std::string employee =
        stop.contains("employee") ? stop["employee"].get<std::string>() + ": " : "";
    EXPECT_EQ("[stop] " + employee + stop["text"].get<std::string>(), expected);
    EXPECT_EQ(db.Digest(), before);
  }
}

const std::string k50(50, 'u');

INSTANTIATE_TEST_SUITE_P(
    Cases, FaithfulDataTest,
    ::testing::Values(
        // SQLite keeps a text that is not a number in a REAL column.
        FaithfulCase{"ValueWithThousandsSeparators",
                     true,
                     false,
                     Sql("UPDATE MLQ SET VALOR = '1,000,000.00' WHERE CONCEPTO = '0300'"),
                     {},
                     2,
                     Refused("MLQ", "VALOR", "CONCEPTO = '0300'", "'1,000,000.00'")},
        FaithfulCase{"ValueWithDecimalComma",
                     true,
                     false,
                     Sql("UPDATE MLQ SET VALOR = '1.500.000,50' WHERE CONCEPTO = '0300'"),
                     {},
                     2,
                     Refused("MLQ", "VALOR", "CONCEPTO = '0300'", "'1.500.000,50'")},
        FaithfulCase{"ValueWithCurrencySign",
                     true,
                     false,
                     Sql("UPDATE MLQ SET VALOR = '$300' WHERE CONCEPTO = '0300'"),
                     {},
                     2,
                     Refused("MLQ", "VALOR", "CONCEPTO = '0300'", "'$300'")},
        FaithfulCase{"EmptyValue",
                     true,
                     false,
                     Sql("UPDATE MLQ SET VALOR = '' WHERE CONCEPTO = '0300'"),
                     {},
                     2,
                     Refused("MLQ", "VALOR", "CONCEPTO = '0300'", "''")},
        FaithfulCase{"PercentageWithPercentSign",
                     true,
                     true,
                     Sql("UPDATE CAD SET PORCENTAJE = '60%'"),
                     {},
                     2,
                     Refused("CAD", "PORCENTAJE", "CONCEPTO = '0400'", "'60%'")},
        FaithfulCase{"PeriodStartNotInIsoForm",
                     true,
                     false,
                     Sql("UPDATE CPR SET F_INICIAL = '01/12/2026'"),
                     {},
                     2,
                     Refused("CPR", "F_INICIAL", "1 = 1", "'01/12/2026'", "")},
        // A rewrite in distribution mode would store the cut text back.
        FaithfulCase{"AttributeLongerThanItsField",
                     false,
                     true,
                     Sql("UPDATE MLQ SET ATR_4 = 'ABCDEFGHIJKLMNO' WHERE CONCEPTO = '0400'"),
                     {},
                     2,
                     Refused("MLQ", "ATR_4", "CONCEPTO = '0400'", "'ABCDEFGHIJKLMNO'")},
        FaithfulCase{"EmployeeCodeWithANul",
                     true,
                     false,
                     Sql("UPDATE EMP SET EMPLEADO = 'E1' || char(0) || 'X'; "
                         "UPDATE MLQ SET EMPLEADO = 'E1' || char(0) || 'X'"),
                     {},
                     2,
                     Refused("EMP", "EMPLEADO", "1 = 1", "'E1\\x00X'", "")},
        FaithfulCase{"VacationStateBeyondAByte",
                     false,
                     false,
                     Sql("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, W_VAC) "
                         "VALUES ('E1', 1, '2026-11-01', 300)"),
                     {},
                     2,
                     Refused("VAC", "W_VAC", "1 = 1", "'300'")},
        FaithfulCase{"VacationDateThatIsNoDay",
                     true,
                     false,
                     Sql("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, W_VAC) "
                         "VALUES ('E1', 1, '2026-11-31', 2)"),
                     {},
                     2,
                     Refused("VAC", "F_SAL_R", "1 = 1", "'2026-11-31'")},
        FaithfulCase{"VacationSequenceWithAFraction",
                     true,
                     false,
                     Sql("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, W_VAC) "
                         "VALUES ('E1', 1.5, '2026-11-01', 2)"),
                     {},
                     2,
                     Refused("VAC", "CNSVAC", "1 = 1", "'1.5'")},
        // An earlier novelty of the period, read by the purge's statement.
        FaithfulCase{"EarlierNoveltyThatCannotBeRead",
                     false,
                     false,
                     Sql("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, "
                         "CONCEPTO, VALOR, ATR_5) VALUES ('01', '1', '2026', '12', '1', 'E1', "
                         "'0300', 5, 'ABCDE')"),
                     {},
                     2,
                     Refused("NVN", "ATR_5", "1 = 1", "'ABCDE'")},
        // A concept that cannot be read is not a concept missing from CPT:
        // the walk must not delete its line.
        FaithfulCase{
            "ConceptThatCannotBeRead",
            false,
            false,
            Sql("UPDATE CPT SET NOMBRE = '" + std::string(41, 'N') + "' WHERE CONCEPTO = '0300'"),
            {},
            2,
            Refused("CPT", "NOMBRE", "CONCEPTO = '0300'", "'" + std::string(40, 'N') + "...'")},
        // Flags whose values would be stored cut.
        FaithfulCase{"DispatchOfThreeCharacters",
                     false,
                     false,
                     nullptr,
                     {"--dispatch", "001"},
                     1,
                     Says("--dispatch: '001' is longer than the 2 characters of NVN.ENVIO and "
                          "TEV.ENVIO")},
        FaithfulCase{"UserOfFiftyCharacters",
                     false,
                     false,
                     nullptr,
                     {"--user", k50},
                     1,
                     Says("--user: '" + k50 + "' is longer than the 30 characters of TEV.USUARIO")},
        FaithfulCase{"TypeOfFiveCharacters",
                     false,
                     false,
                     nullptr,
                     {"--type", "01234"},
                     1,
                     Says("--type: '01234' is longer than the 4 characters of CPR.TIPO_NOM, "
                          "NVN.TIPO_NOM and TEV.TIPO_NOM")},
        FaithfulCase{"ClassOfFiveCharacters",
                     false,
                     false,
                     nullptr,
                     {"--class", "12345"},
                     1,
                     Says("--class: '12345' is longer than the 4 characters")},
        FaithfulCase{"YearOfFiveCharacters",
                     false,
                     false,
                     nullptr,
                     {"--year", "20260"},
                     1,
                     Says("--year: '20260' is longer than the 4 characters")},
        FaithfulCase{"MonthOfThreeCharacters",
                     false,
                     false,
                     nullptr,
                     {"--month", "012"},
                     1,
                     Says("--month: '012' is longer than the 2 characters")},
        FaithfulCase{"PeriodOfThreeCharacters",
                     false,
                     false,
                     nullptr,
                     {"--period", "001"},
                     1,
                     Says("--period: '001' is longer than the 2 characters of CPR.PERIODO, "
                          "NVN.PERIODO and TEV.PERIODO")}),
    [](const auto& info) { return info.param.name; });

// Values that fit, at the widths' limits and with spaces beyond them, are
// read as before.
TEST(FaithfulData, ValuesThatFitAreReadAsBefore) {
  TempDir dir;
  PayrollDb db;
  SmallPayroll(db, true);
  db.Exec("UPDATE MLQ SET ATR_4 = 'ABCDEFGHIJKL   ' WHERE CONCEPTO = '0400'");
  const std::string user(30, 'u');
  auto args = RunArguments(db.path());
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--user") args[i + 1] = user;
  }
  const CommandOutcome o = RunCommand(dir, args);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(db.Value("SELECT VALOR FROM MLQ WHERE CONCEPTO = '0400'"), "120");
  EXPECT_EQ(db.Value("SELECT ATR_4 FROM MLQ WHERE CONCEPTO = '0400'"), "ABCDEFGHIJKL");
  EXPECT_EQ(db.Value("SELECT USUARIO FROM TEV"), user);
}

}  // namespace
}  // namespace quirv::testing

namespace quirv::testing {
namespace {

// One employee code, one employee. A database loaded before the codes were
// unique: init names the shared codes (trailing spaces do not count) and
// changes nothing; once they are mended, init makes the code unique and the
// database itself refuses a second row.
TEST(FaithfulData, InitMakesEmployeeCodesUnique) {
  TempDir dir;
  PayrollDb db;
  db.Exec("DROP INDEX EMP_EMPLEADO_UNICO");
  db.AddEmployee("E0000003");
  db.AddEmployee("E0000003", "02");
  db.AddEmployee("E1");
  db.AddEmployee("E1 ");
  db.AddEmployee("E2");
  const std::string before = db.Digest();
  const CommandOutcome refused = RunCommand(dir, {"init", "--db", db.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("EMP holds employee codes on more than one row"));
  EXPECT_THAT(refused.err, HasSubstr("'E0000003' (2 rows), 'E1' (2 rows);"));
  EXPECT_EQ(db.Digest(), before);
  // Still no index: a third row goes in.
  db.AddEmployee("E2");
  db.Exec("DELETE FROM EMP WHERE EMPLEADO IN ('E0000003', 'E2') AND TIPO_NOM = '01'");
  db.Exec("DELETE FROM EMP WHERE ID = (SELECT MAX(ID) FROM EMP WHERE rtrim(EMPLEADO) = 'E1')");
  db.AddEmployee("E2");
  const CommandOutcome made = RunCommand(dir, {"init", "--db", db.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const std::string code : {"E1", "E1  ", "E2", "E0000003"}) {
    SCOPED_TRACE(code);
    Connection& c = db.session().connection();
    EXPECT_FALSE(c.Execute("INSERT INTO EMP (EMPLEADO) VALUES ('" + code + "')"));
    EXPECT_THAT(c.LastStatus().message(),
                ::testing::AnyOf(HasSubstr("UNIQUE"), HasSubstr("unique")));
  }
  EXPECT_TRUE(db.session().connection().Execute("INSERT INTO EMP (EMPLEADO) VALUES ('E3')"));
}

}  // namespace
}  // namespace quirv::testing

namespace quirv::testing {
namespace {

// Every byte of `s` as two lower-case hexadecimal digits.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[3];
  for (const unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// A text of the payroll in --json: a family name that reaches a run's
// messages and progress, an employee code that reaches a check's problems.
struct JsonTextCase {
  std::string name;
  std::string bytes;     // stored in the family name and the code
  std::string readable;  // what --json shows of them: U+FFFD for each stray byte
  bool sqlite_only;      // PostgreSQL's UTF8 database refuses the bytes
};
void PrintTo(const JsonTextCase& c, std::ostream* os) { *os << c.name; }

class JsonTextTest : public ::testing::TestWithParam<JsonTextCase> {};

// `member` of `object` is `text` exactly: UTF-8 as it is, and anything else
// readable with its bytes beside it.
void ExpectCarried(const nlohmann::json& object, const std::string& member, const std::string& text,
                   const std::string& readable) {
  SCOPED_TRACE(object.dump());
  EXPECT_EQ(object.at(member), readable);
  if (readable == text) {
    EXPECT_FALSE(object.contains(member + "_bytes"));
  } else {
    EXPECT_EQ(object.at(member + "_bytes"), Hex(text));
  }
}

TEST_P(JsonTextTest, KeepsEveryByteOfATextThatIsNotUtf8) {
  const JsonTextCase& c = GetParam();
  if (c.sqlite_only && OnPostgres()) GTEST_SKIP() << "PostgreSQL refuses a text that is not UTF-8";
  TempDir dir;
  PayrollDb db;
  db.AddConcept("9000");
  db.AddConcept("0100", "1");
  db.AddConcept("0200", "2");
  db.AddConcept("0300", "1");
  db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
  db.AddGrouping("NETO", "0100", 100);
  db.AddGrouping("NETO", "0200", 100);
  db.AddPeriodControl();
  // A net of -10 shows the family name in a message box.
  db.AddEmployee("E1", "01", "1", "MU" + c.bytes + "OZ", "ANA");
  db.AddLine("E1", "0100", 100);
  db.AddLine("E1", "0200", 110);
  // A line of a code that no employee has: the check lists it.
  db.AddLine("E" + c.bytes, "0300", 5);
  const std::string before = db.Digest();

  const CommandOutcome run =
      RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--dry-run", "--json"}));
  ASSERT_EQ(run.status, host::kExitNotGenerated) << run.err;  // the one net is negative
  const auto report = nlohmann::json::parse(run.out);
  ASSERT_FALSE(report.at("messages").empty()) << report;
  ExpectCarried(report["messages"][0], "text", "Neto Negativo -10 MU" + c.bytes + "OZ",
                "Neto Negativo -10 MU" + c.readable + "OZ");
  ExpectCarried(report.at("progress"), "text", "Neto de MU" + c.bytes + "OZ ANA",
                "Neto de MU" + c.readable + "OZ ANA");

  const CommandOutcome check =
      RunCommand(dir, {"check", "--db", db.path(), "--type", "01", "--class", "1", "--year", "2026",
                       "--month", "12", "--period", "1", "--json"});
  ASSERT_EQ(check.status, 0) << check.err;
  const auto problems = nlohmann::json::parse(check.out).at("problems");
  const auto line = std::find_if(problems.begin(), problems.end(), [](const nlohmann::json& p) {
    return p.at("kind") == "line_not_visited";
  });
  ASSERT_NE(line, problems.end()) << problems;
  ExpectCarried(*line, "value", "E" + c.bytes, "E" + c.readable);
  EXPECT_EQ(db.Digest(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonTextTest,
    ::testing::Values(JsonTextCase{"Utf8", "\xc3\x91", "\xc3\x91", false},
                      JsonTextCase{"Latin1Byte", "\xd1", "\xef\xbf\xbd", true},
                      JsonTextCase{"CutSequence", "\xe4\xb8", "\xef\xbf\xbd\xef\xbf\xbd", true},
                      JsonTextCase{"Overlong", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", true},
                      JsonTextCase{"Surrogate", "\xed\xa0\x80",
                                   "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quirv::testing
