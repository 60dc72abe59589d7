// The column checks of quirv init: a loader's row that holds a value its
// field cannot hold is refused when it is stored, not by the run that reads
// it; every value that the runtime writes, and every one it reads exactly,
// is taken. Tables made before the checks take any value, and quirv check
// names them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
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

// Every format of the checks that init has written takes and refuses the
// same values: a column of each field's type in a table of each format
// (the column's affinity and collation as init declares them, without its
// NOT NULL, so that the checks see NULL too), the same value stored in
// every one of them.
std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Values around a text field's width of `n` characters, as SQL.
std::vector<std::string> TextsAround(size_t n) {
  const std::string enye = "\xC3\x91";          // two bytes
  const std::string euro = "\xE2\x82\xAC";      // three bytes
  const std::string face = "\xF0\x9F\x98\x80";  // four bytes
  auto quoted = [](const std::string& s) { return "'" + s + "'"; };
  std::vector<std::string> v;
  for (const size_t k : {n > 0 ? n - 1 : n, n, n + 1}) {
    v.push_back(quoted(Repeat("a", k)));
    v.push_back(quoted(Repeat("a", k) + " "));
    v.push_back(quoted(Repeat("a", k) + "    "));
    v.push_back(quoted(Repeat("a", k) + "\t"));
    v.push_back(quoted(" " + Repeat("a", k)));
    v.push_back(quoted(Repeat(enye, k)));
    v.push_back(quoted(Repeat(enye, k) + "  "));
    v.push_back(quoted(Repeat(euro, k)));
    v.push_back(quoted(Repeat(face, k)));
    v.push_back(quoted(Repeat(face, k) + " "));
    v.push_back(quoted(Repeat("a", k > 0 ? k - 1 : 0) + enye));
    v.push_back(quoted(Repeat("a", k) + enye + " "));
    v.push_back(quoted(Repeat(" ", k + 3)));
    v.push_back(quoted(Repeat("a", k)) + " || char(0)");
    v.push_back("char(0) || " + quoted(Repeat("a", k)));
    v.push_back(quoted(Repeat("a", k)) + " || char(0) || ' '");
    // Bytes that are not UTF-8: a lone continuation byte, a lead byte
    // with none after it.
    v.push_back("CAST(x'" + Repeat("80", k) + "' AS TEXT)");
    v.push_back("CAST(x'" + Repeat("C3", k) + "' AS TEXT)");
    v.push_back("CAST(x'" + Repeat("61", k) + "' AS BLOB)");
  }
  return v;
}

const std::vector<std::string>& AnyFieldValues() {
  static const std::vector<std::string> values = {
      // Nothing, empty, blobs, NUL.
      "NULL", "''", "' '", "x''", "x'00'", "x'4539'", "x'323032362d31322d3031'",
      "x'31323a30303a3030'", "char(0)", "'E9' || char(0) || 'X'",
      // Numbers of each type at the limits, and texts of digits.
      "0", "1", "-1", "255", "256", "32767", "32768", "-32768", "-32769", "2147483647",
      "2147483648", "-2147483648", "-2147483649", "9223372036854775807",
      "(-9223372036854775807 - 1)", "0.0", "-0.0", "1.5", "2.5", "1e308", "1.7976931348623157e308",
      "-1.7976931348623157e308", "9e999", "-9e999", "999999999999.99", "-999999999999.99",
      "999999999999.995", "1000000000000.0", "1e13", "'12'", "'7.5'", "' 7.5'", "'1e999'",
      "'1,000,000.00'", "'1.000,00'", "'two'",
      // Dates: days of the calendar and not, at 1801 and before, forms
      // that date() reads besides YYYY-MM-DD.
      "'2026-12-01'", "'2026-12-31'", "'2026-02-28'", "'2024-02-29'", "'2023-02-29'",
      "'2000-02-29'", "'1900-02-29'", "'2024-02-30'", "'2026-02-30'", "'2026-04-30'",
      "'2026-04-31'", "'2026-13-01'", "'2026-00-10'", "'2026-01-00'", "'2026-01-32'",
      "'1801-01-01'", "'1801-01-02'", "'1800-12-31'", "'1700-01-01'", "'0000-01-01'",
      "'9999-12-31'", "'10000-01-01'", "'2026-1-01'", "'2026-01-1'", "'01/12/2026'", "'2026/12/01'",
      "'2026-12-01 10:00'", "'2026-12-01T00:00'", "'2026-12-01 '", "' 2026-12-01'", "'2026-12-01Z'",
      "'+2026-12-01'", "'-2026-12-01'", "'2451545.0'", "'2451545'", "'2026-12-01' || char(0)",
      "'2026-12-01' || char(0) || 'x'", "'20261201'", "20261201", "2451545.0", "'now'",
      "'2026-1a-01'", "'a026-12-01'",
      // Times with and without a fraction, of the day and not.
      "'00:00:00'", "'23:59:59'", "'19:59:59'", "'20:00:00'", "'24:00:00'", "'12:00'",
      "'12:00:00.5'", "'12:00:00.50'", "'12:00:00.500'", "'23:59:59.99'", "'12:60:00'",
      "'12:00:60'", "'23:59:60'", "'9:30:00'", "'09:30:00'", "'12:00:00Z'", "'12:00:00 '",
      "' 12:00:00'", "'12:00:00' || char(0)", "'12:00:00' || char(0) || 'x'",
      "'12:00:00.50' || char(0) || 'x'", "'ab:00:00'", "'1a:00:00'", "'2a:00:00'", "'12:0a:00'",
      "'12:00:00.ab'", "'12-00-00'", "'12:00:00.0'", "'12:00:00.'", "120000",
      "'2026-12-01 12:00:00'"};
  return values;
}

TEST(ColumnCheckFormats, TakeAndRefuseTheSameValues) {
  PayrollDb db;
  Connection& connection = db.session().connection();
  const Dialect& dialect = connection.dialect();
  if (dialect.ColumnChecksEverWritten("MLQ", MLQ.desc().fields()[0]).size() < 2) {
    GTEST_SKIP() << "one format of the checks on this database";
  }
  std::vector<std::pair<FieldType, size_t>> seen;
  for (const File* file : zorda::AllFiles()) {
    for (const FieldInfo& f : file->desc().fields()) {
      const std::pair<FieldType, size_t> kind{f.type, f.is_text() ? f.capacity() : 0};
      if (std::find(seen.begin(), seen.end(), kind) != seen.end()) continue;
      seen.push_back(kind);
      const size_t formats = dialect.ColumnChecksEverWritten("QT", f).size();
      if (formats == 0) continue;
      SCOPED_TRACE(file->table() + "." + std::string(f.name));
      std::string type = dialect.ColumnType(f);
      type = type.substr(0, type.find(" NOT NULL"));
      type = type.substr(0, type.find(" DEFAULT"));
      std::vector<std::string> tables;
      for (size_t i = 0; i < formats; ++i) {
        tables.push_back("QT_FORMAT_" + std::to_string(i));
        db.Exec("CREATE TABLE " + tables[i] + " (" + std::string(f.name) + " " + type + " " +
                dialect.ColumnChecksEverWritten(tables[i], f)[i] + ")");
      }
      std::vector<std::string> values = AnyFieldValues();
      if (f.is_text()) {
        const std::vector<std::string> texts = TextsAround(f.capacity());
        values.insert(values.end(), texts.begin(), texts.end());
      }
      int taken = 0;
      int refused = 0;
      for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // Taken (empty), refused by the check, or failed otherwise (abs()
        // of the smallest integer overflows, whatever the format).
        std::vector<std::string> verdicts;
        for (const std::string& table : tables) {
          const Status s = connection.Execute("INSERT INTO " + table + " (" + std::string(f.name) +
                                              ") VALUES (" + value + ")");
          const bool by_check =
              s.message().find("CHECK constraint failed: QUIRV_" + table) != std::string::npos;
          verdicts.push_back(s ? "" : by_check ? "refused by the check" : s.message());
        }
        for (size_t i = 1; i < verdicts.size(); ++i) {
          EXPECT_EQ(verdicts[i], verdicts[0]) << "format " << formats - i << " against the current";
        }
        (verdicts[0].empty() ? taken : refused) += 1;
      }
      // Both verdicts come up for every type.
      EXPECT_GT(taken, 0);
      EXPECT_GT(refused, 0);
      for (const std::string& table : tables) db.Exec("DROP TABLE " + table);
    }
  }
}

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
      const CommandOutcome run =
          RunCommand(dir, RunArguments(db.path(), p, {"--batch", "--rerun"}));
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
