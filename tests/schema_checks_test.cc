// The column checks of quirv init: a loader's row that holds a value its
// field cannot hold is refused when it is stored, not by the run that reads
// it; every value that the runtime writes, and every one it reads exactly,
// is taken. Tables made before the checks take any value, and quirv check
// names them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/schema.h"
#include "platform/values/names.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

// One value that a loader stores as `INSERT INTO table (column) VALUES
// (value)`, the other columns left to their defaults. The value in each
// database's SQL; empty where that database's column type already refuses
// it (or cannot hold it at all, as a NUL in a PostgreSQL text).
struct StoredCase {
  const char* name;
  const char* table;
  const char* column;
  std::string sqlite, postgres;
  bool fits;  // the field holds it exactly: taken with the checks too
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class ColumnCheckTest : public ::testing::TestWithParam<StoredCase> {};

Status Insert(PayrollDb& db, const StoredCase& c, const std::string& value) {
  if (Status flushed = db.session().FlushMembers(); !flushed) return flushed;
  return db.session().connection().Execute("INSERT INTO " + std::string(c.table) + " (" + c.column +
                                           ") VALUES (" + value + ")");
}

TEST_P(ColumnCheckTest, RefusesAtTheInsertWhatTheFieldCannotHold) {
  const StoredCase& c = GetParam();
  const std::string& value = OnPostgres() ? c.postgres : c.sqlite;
  if (value.empty()) GTEST_SKIP() << "the column's type decides on this database";
  PayrollDb checked;
  const Status stored = Insert(checked, c, value);
  const std::string count = "SELECT COUNT(*) FROM " + std::string(c.table);
  if (c.fits) {
    EXPECT_TRUE(stored) << stored.message();
    EXPECT_EQ(checked.Value(count), "1");
  } else {
    ASSERT_FALSE(stored);
    // The database names the check, and so the table and the column.
    EXPECT_THAT(UpperName(stored.message()),
                HasSubstr(std::string("QUIRV_") + c.table + "_" + c.column));
    EXPECT_EQ(checked.Value(count), "0");
  }
  // A table made before the checks stores it: the run refuses it when it
  // reads it.
  PayrollDb before(Made::kBeforeChecks);
  const Status kept = Insert(before, c, value);
  EXPECT_TRUE(kept) << kept.message();
}

INSTANTIATE_TEST_SUITE_P(
    Values, ColumnCheckTest,
    ::testing::Values(
        // Texts: at most the field's characters (ATR_4: 12), trailing
        // spaces aside; no NUL.
        StoredCase{"TextLongerThanItsField", "MLQ", "ATR_4", "'ABCDEFGHIJKLM'", "'ABCDEFGHIJKLM'",
                   false},
        StoredCase{"TextOfItsWidthAndSpaces", "MLQ", "ATR_4", "'ABCDEFGHIJKL    '",
                   "'ABCDEFGHIJKL    '", true},
        StoredCase{"TextOfItsWidthInMultibyteCharacters", "MLQ", "ATR_4",
                   "'\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3"
                   "\x91\xC3\x91\xC3\x91'",
                   "'\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3\x91\xC3"
                   "\x91\xC3\x91\xC3\x91'",
                   true},
        StoredCase{"TextWithANul", "EMP", "EMPLEADO", "'E9' || char(0) || 'X'", "", false},
        StoredCase{"BlobInATextColumn", "EMP", "EMPLEADO", "x'4539'", "", false},
        StoredCase{"NumberInATextColumnIsItsText", "EMP", "EMPLEADO", "12", "'12'", true},
        // Reals: finite numbers.
        StoredCase{"InfiniteReal", "MLQ", "VALOR", "9e999", "'Infinity'", false},
        StoredCase{"MinusInfiniteReal", "MLQ", "VALOR", "-9e999", "'-Infinity'", false},
        StoredCase{"NotANumber", "MLQ", "VALOR", "", "'NaN'", false},
        StoredCase{"LargestReal", "MLQ", "VALOR", "1.7976931348623157e308",
                   "1.7976931348623157e308", true},
        StoredCase{"TextInARealColumn", "MLQ", "VALOR", "'1,000,000.00'", "", false},
        StoredCase{"DigitsAsTextAreANumber", "MLQ", "VALOR", "'7.5'", "'7.5'", true},
        // Integers: within the field's range (a byte: 0 to 255).
        StoredCase{"ByteBeyondItsRange", "VAC", "W_VAC", "300", "300", false},
        StoredCase{"NegativeByte", "VAC", "W_VAC", "-1", "-1", false},
        StoredCase{"LargestByte", "VAC", "W_VAC", "255", "255", true},
        StoredCase{"FractionInAnIntegerField", "VAC", "W_VAC", "2.5", "", false},
        StoredCase{"TextInAnIntegerField", "VAC", "W_VAC", "'two'", "", false},
        // Dates: ISO days from 1801 to 9999, or NULL for none.
        StoredCase{"DateNotInIsoForm", "CPR", "F_INICIAL", "'01/12/2026'", "", false},
        StoredCase{"DateOfNoCalendarDay", "CPR", "F_INICIAL", "'2026-02-30'", "", false},
        StoredCase{"DateWithATime", "CPR", "F_INICIAL", "'2026-12-01 10:00'", "", false},
        StoredCase{"EmptyDate", "CPR", "F_INICIAL", "''", "", false},
        StoredCase{"DateBefore1801", "CPR", "F_INICIAL", "'1800-12-31'", "'1800-12-31'", false},
        StoredCase{"DateAfter9999", "CPR", "F_INICIAL", "'10000-01-01'", "'10000-01-01'", false},
        StoredCase{"EndlessDate", "CPR", "F_INICIAL", "", "'infinity'", false},
        StoredCase{"FirstDay", "CPR", "F_INICIAL", "'1801-01-01'", "'1801-01-01'", true},
        StoredCase{"LastDay", "CPR", "F_INICIAL", "'9999-12-31'", "'9999-12-31'", true},
        StoredCase{"LeapDay", "CPR", "F_INICIAL", "'2024-02-29'", "'2024-02-29'", true},
        StoredCase{"NoDate", "CPR", "F_INICIAL", "NULL", "NULL", true},
        // Times of day, as the runtime writes them.
        StoredCase{"HourBeyondTheDay", "TEV", "HORA", "'24:00:00'", "'24:00:00'", false},
        StoredCase{"TimeOfDay", "TEV", "HORA", "'23:59:59'", "'23:59:59'", true},
        StoredCase{"TimeNotInItsForm", "TEV", "HORA", "'9:30'", "", false},
        // Decimals: numbers within decimal(14,2).
        StoredCase{"TextInADecimalColumn", "TEV", "VALOR", "'1.000,00'", "", false},
        StoredCase{"DecimalBeyondItsRange", "TEV", "VALOR", "1e13", "", false}),
    [](const auto& info) { return info.param.name; });

// What a run writes, the checks take: a demo payroll processed on a
// database made by init ends with exactly the tables of one made before.
TEST(ColumnChecks, TakeEveryWriteOfARun) {
  ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1);
  TempDir dir;
  std::vector<std::string> digests;
  for (const Made made : {Made::kByInit, Made::kBeforeChecks}) {
    PayrollDb db(made);
    const CommandOutcome demo =
        RunCommand(dir, {"demo", "--db", db.path(), "--employees", "60", "--seed", "3"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    for (const char* concept_code : {"9000", "9100"}) {
      Payroll p;
      p.concept_code = concept_code;
      p.user = "demo";
      const CommandOutcome run = RunCommand(dir, RunArguments(db.path(), p));
      ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    digests.push_back(ContentDigest(db));
  }
  ::unsetenv("QUIRV_FIXED_TODAY");
  EXPECT_THAT(digests[0], HasSubstr("[TEV]\n01|"));
  EXPECT_EQ(digests[0], digests[1]);
}

// quirv check warns of the tables made without the checks, by name, and of
// no other.
TEST(ColumnChecks, CheckNamesTheTablesMadeWithoutThem) {
  TempDir dir;
  PayrollDb db;
  db.AddPeriodControl();
  db.AddConcept("9000");
  db.LeaveOutColumnChecks("MLQ");
  db.LeaveOutColumnChecks("VAC");
  const CommandOutcome o =
      RunCommand(dir, {"check", "--db", db.path(), "--type", "01", "--class", "1", "--year", "2026",
                       "--month", "12", "--period", "1", "--json"});
  std::vector<std::string> tables;
  const auto report = nlohmann::json::parse(o.out);
  for (const auto& p : report["problems"]) {
    if (p["kind"] != "schema_unchecked") continue;
    EXPECT_EQ(p["severity"], "warning");
    tables.push_back(p["table"]);
  }
  EXPECT_THAT(tables, ::testing::UnorderedElementsAre("MLQ", "VAC")) << o.out;
}

}  // namespace
}  // namespace quirv::testing
