// Hostile input through the quirv command, on both drivers: malformed
// flags, whole numbers written otherwise than in decimal, databases that
// are not payrolls, texts that look like SQL or are hard to cut, and
// numbers that a payroll cannot hold. Each gets a clear error or its
// documented result, and nothing changes that should not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/host_run.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

struct HostileCase {
  std::string name;
  std::function<void(PayrollDb&)> setup;                             // changes to the small payroll
  std::function<std::vector<std::string>(const std::string&)> args;  // from the --db argument
  int status;
  std::string err;       // part of standard error ("" for no check)
  bool changes = false;  // true when the run may write (status 0)
  std::function<void(PayrollDb&)> check = nullptr;
  bool digest = true;  // false when the case takes a table away
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Run(const std::string& db) { return RunArguments(db); }
std::vector<std::string> RunWith(const std::string& db, const std::string& flag,
                                 const std::string& value) {
  auto args = RunArguments(db);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) args[i + 1] = value;
  }
  return args;
}
std::string Real(const std::string& sqlite, const std::string& postgres) {
  return OnPostgres() ? postgres : sqlite;
}

const std::string kHostile = "O'Br;en -- /* x */ \\ \t\x01 ÑÚÜ€😀 ' OR '1'='1";

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, GivesAClearErrorOrItsDocumentedResult) {
  const HostileCase& c = GetParam();
  TempDir dir;
  PayrollDb db{Made::kBeforeChecks};
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 100.5, 2);
  if (c.setup) c.setup(db);
  const std::string before = c.digest ? db.Digest() : "";
  const CommandOutcome o = RunCommand(dir, c.args(db.path()));
  EXPECT_EQ(o.status, c.status) << o.err;
  if (!c.err.empty()) {
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  if (!c.changes && c.digest) {
    EXPECT_EQ(db.Digest(), before);
  }
  if (c.check) c.check(db);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInputTest,
    ::testing::Values(
        HostileCase{"EmployeesNotANumber", nullptr,
                    [](const std::string& p) {
                      return std::vector<std::string>{"demo", "--db", p, "--employees", "abc"};
                    },
                    1, "--employees"},
        HostileCase{"TypeOfElevenCharacters", nullptr,
                    [](const std::string& p) { return RunWith(p, "--type", "01234567890"); }, 1,
                    "longer than the 4 characters"},
        HostileCase{"UserOfFiftyOneMultiByteLetters", nullptr,
                    [](const std::string& p) {
                      std::string u;
                      for (int i = 0; i < 51; ++i) u += "Ñ";
                      return RunWith(p, "--user", u);
                    },
                    1, "--user"},
        // An empty process concept is a concept that is not in CPT.
        HostileCase{"EmptyConcept", nullptr,
                    [](const std::string& p) { return RunWith(p, "--concept", ""); },
                    host::kExitUnknownConcept, "[question] Concepto No Ubicado"},
        HostileCase{"PathThatIsADirectory", nullptr,
                    [](const std::string&) { return RunWith("/", "--db", "/"); }, 1, "cannot"},
        HostileCase{"MissingTable", [](PayrollDb& db) { db.Exec("DROP TABLE CAD"); }, Run, 1,
                    "lacks the payroll schema", false,
                    [](PayrollDb& db) {
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "1");
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
                    },
                    false},
        HostileCase{"MissingColumn",
                    [](PayrollDb& db) { db.Exec("ALTER TABLE MLQ DROP COLUMN ATR_9"); }, Run, 1,
                    "ATR_9"},
        // Quotes, SQL, backslashes, control characters and letters of
        // several bytes are data like any other: the novelty carries them,
        // cut by characters to the width of its field (MLQ.ATR_1 holds 30
        // characters, NVN.ATR_1 20).
        HostileCase{
            "HostileTextsInCodesNamesAndAttributes",
            [](PayrollDb& db) {
              db.AddEmployee("a';DROP TABLE NVN;--", "01", "1", kHostile, kHostile, "S");
              db.AddLine("a';DROP TABLE NVN;--", "0300", 7, 1);
              db.Exec("UPDATE MLQ SET ATR_1 = " + std::string("'") + "O''Br;en -- /* x */ \\ " +
                      "ÑÚÜ€😀ÑÚÜ€'");
            },
            [](const std::string& p) { return RunWith(p, "--user", "x'; DROP TABLE TEV; --"); }, 0,
            "", true,
            [](PayrollDb& db) {
              EXPECT_EQ(db.Query("SELECT EMPLEADO, VALOR FROM NVN ORDER BY EMPLEADO"),
                        (Rows{{"E1", "100.5"}, {"a';DROP TABLE NVN;--", "7"}}));
              // ATR_1 of NVN holds 20 characters: cut between letters.
              EXPECT_EQ(db.Value("SELECT ATR_1 FROM NVN WHERE EMPLEADO = 'E1'"),
                        "O'Br;en -- /* x */ \\");
              EXPECT_EQ(db.Value("SELECT USUARIO FROM TEV"), "x'; DROP TABLE TEV; --");
            }},
        // A value that is not finite is refused on writing (error 75): the
        // novelty add fails, its stop prompt ends the run, nothing is kept.
        HostileCase{
            "InfiniteValue",
            [](PayrollDb& db) { db.Exec("UPDATE MLQ SET VALOR = " + Real("9e999", "'Infinity'")); },
            Run, 2, "[stop] "},
        // NaN, minus infinity and negative zero are values that are not
        // positive: the line is dropped from MLQ like any such line, and
        // the run writes nothing.
        HostileCase{"NotANumberOrMinusInfinity",
                    [](PayrollDb& db) {
                      // SQLite keeps no NaN: only PostgreSQL can hold one.
                      db.Exec("UPDATE MLQ SET VALOR = " + Real("-9e999", "'NaN'"));
                    },
                    Run, host::kExitNotGenerated, "No generado - Revise", true,
                    [](PayrollDb& db) {
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "0");
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "0");
                    }},
        HostileCase{"NegativeZeroValue",
                    [](PayrollDb& db) { db.Exec("UPDATE MLQ SET VALOR = -0.0"); }, Run,
                    host::kExitNotGenerated, "No generado - Revise", true,
                    [](PayrollDb& db) {
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "0");
                      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
                    }},
        // 1e300 is a real like any other for the novelty, but the dispatch
        // total cannot hold it: the totals record is refused with a stop
        // prompt and nothing is kept.
        HostileCase{"HugeValue", [](PayrollDb& db) { db.Exec("UPDATE MLQ SET VALOR = 1e300"); },
                    Run, 2, "[stop] "},
        HostileCase{"TotalsBeyondDecimal14_2",
                    [](PayrollDb& db) {
                      db.Exec("UPDATE MLQ SET VALOR = 600000000000");
                      db.AddLine("E1", "0300", 600000000000.0);
                    },
                    Run, 2, "[stop] "}),
    [](const auto& info) { return info.param.name; });

// The whole-number flags of every subcommand, as the operator wrote them:
// decimal digits only, a leading zero meaning nothing ("010" is 10, never
// octal 8; "08" is 8), and a sign, a "0x", a blank or a number out of range
// refused with exit status 1 and nothing changed, the journal included.
struct NumberCase {
  std::string name;
  std::vector<std::string> args;  // "DB" stands for the --db argument
  int status;
  std::string shows;  // part of standard output and error together
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberFlagTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberFlagTest, ReadsDecimalOnly) {
  const NumberCase& c = GetParam();
  TempDir dir;
  PayrollDb db;
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 100.5, 2);
  const CommandOutcome run = RunCommand(dir, RunArguments(db.path()));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_THAT(run.out, HasSubstr("Journaled as run 1"));
  auto state = [&] {
    std::string all = db.Digest();
    for (const auto& row : db.Query("SELECT ID, UNDONE_BY, FORGOTTEN_AT FROM QUIRV_RUN")) {
      for (const auto& v : row) all += v + "|";
    }
    return all + db.Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE");
  };
  const std::string before = state();
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "DB") a = db.path();
  }
  const CommandOutcome o = RunCommand(dir, args);
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  EXPECT_THAT(o.out + o.err, HasSubstr(c.shows));
  EXPECT_EQ(state(), before);
}

const std::string kNotDecimal = "' is not a whole number written in decimal digits (1 to ";
const std::string kOutOfRange = "' is out of range (1 to 9223372036854775807)";

INSTANTIATE_TEST_SUITE_P(
    Flags, NumberFlagTest,
    ::testing::Values(
        NumberCase{"RunWithALeadingZero",
                   {"undo", "--db", "DB", "--run", "01", "--user", "u", "--dry-run"},
                   0,
                   "Dry run of undoing run 1:"},
        NumberCase{"RunOfTenNotOctalEight",
                   {"undo", "--db", "DB", "--run", "010", "--user", "u"},
                   1,
                   "there is no run 10 in the journal"},
        NumberCase{"RunOfEight",
                   {"undo", "--db", "DB", "--run", "08", "--user", "u"},
                   1,
                   "there is no run 8 in the journal"},
        NumberCase{"RunInHexadecimal",
                   {"undo", "--db", "DB", "--run", "0x1", "--user", "u"},
                   1,
                   "--run: '0x1" + kNotDecimal},
        NumberCase{"RunBeyondItsRange",
                   {"undo", "--db", "DB", "--run", "99999999999999999999", "--user", "u"},
                   1,
                   "--run: '99999999999999999999" + kOutOfRange},
        NumberCase{"RunOfZero",
                   {"undo", "--db", "DB", "--run", "0", "--user", "u"},
                   1,
                   "--run: '0" + kOutOfRange},
        NumberCase{"RunWithASign",
                   {"undo", "--db", "DB", "--run", "+1", "--user", "u"},
                   1,
                   "--run: '+1" + kNotDecimal},
        NumberCase{"RunNegative",
                   {"undo", "--db", "DB", "--run", "-1", "--user", "u"},
                   1,
                   "--run: '-1" + kNotDecimal},
        NumberCase{"RunWithASpace",
                   {"undo", "--db", "DB", "--run", " 1", "--user", "u"},
                   1,
                   "--run: ' 1" + kNotDecimal},
        NumberCase{"RunEmpty",
                   {"undo", "--db", "DB", "--run", "", "--user", "u"},
                   1,
                   "--run: '" + kNotDecimal},
        NumberCase{"RunWithAnExponent",
                   {"undo", "--db", "DB", "--run", "1e0", "--user", "u"},
                   1,
                   "--run: '1e0" + kNotDecimal},
        NumberCase{
            "IdOfEight", {"trace", "--db", "DB", "--id", "08"}, 1, "novelty NVN ID 8 is not there"},
        NumberCase{"IdOfTenNotOctalEight",
                   {"trace", "--db", "DB", "--id", "010"},
                   1,
                   "novelty NVN ID 10 is not there"},
        NumberCase{"IdInHexadecimal",
                   {"trace", "--db", "DB", "--id", "0x10"},
                   1,
                   "--id: '0x10" + kNotDecimal},
        NumberCase{"IdBeyondItsRange",
                   {"trace", "--db", "DB", "--id", "9223372036854775808"},
                   1,
                   "--id: '9223372036854775808" + kOutOfRange},
        NumberCase{"ForgetThroughInHexadecimal",
                   {"runs", "--db", "DB", "--forget-through", "0x1"},
                   1,
                   "--forget-through: '0x1" + kNotDecimal},
        NumberCase{"ForgetThroughNegative",
                   {"runs", "--db", "DB", "--forget-through", "-1"},
                   1,
                   "--forget-through: '-1" + kNotDecimal},
        NumberCase{"ForgetThroughZero",
                   {"runs", "--db", "DB", "--forget-through", "0"},
                   1,
                   "--forget-through: '0" + kOutOfRange},
        NumberCase{"EmployeesInHexadecimal",
                   {"demo", "--db", "DB", "--employees", "0x10"},
                   1,
                   "--employees: '0x10" + kNotDecimal + "10000000)"},
        NumberCase{"EmployeesBeyondTheDemo",
                   {"demo", "--db", "DB", "--employees", "10000001"},
                   1,
                   "--employees: '10000001' is out of range (1 to 10000000)"},
        NumberCase{"LinesNegative",
                   {"demo", "--db", "DB", "--lines", "-1"},
                   1,
                   "--lines: '-1' is not a whole number written in decimal digits (0 to "},
        NumberCase{"SeedBeyondItsRange",
                   {"demo", "--db", "DB", "--seed", "18446744073709551616"},
                   1,
                   "--seed: '18446744073709551616' is out of range (0 to 18446744073709551615)"},
        NumberCase{"SeedNegative",
                   {"demo", "--db", "DB", "--seed", "-1"},
                   1,
                   "--seed: '-1' is not a whole number written in decimal digits"}),
    [](const auto& info) { return info.param.name; });

// --forget-through 010 forgets every run up to ten: run 1 here.
TEST(NumberFlagsTest, ForgetThroughWithALeadingZeroIsDecimal) {
  TempDir dir;
  PayrollDb db;
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 100.5, 2);
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);
  const CommandOutcome o = RunCommand(dir, {"runs", "--db", db.path(), "--forget-through", "010"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("Forgot the journal of 1 runs: 1"));
  EXPECT_NE(db.Value("SELECT FORGOTTEN_AT FROM QUIRV_RUN WHERE ID = 1"), "");
}

}  // namespace
}  // namespace quirv::testing
