// What a field holds exactly: every stored value either goes into the field
// as it is or is refused with a reason, and a refused value leaves the
// field as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/files/stored_value.h"
#include "platform/records/field.h"
#include "support/test_support.h"

namespace quirv {
namespace {

// One member for each kind of field under test. The record is filled only through its description,
// so the cases name fields by text and never touch these members directly.
struct Sample {
  CText<5> code;  // ctext(5): 4 characters
  Text<3> mark;   // text(3)
  double amount = 0;
  int32_t count = 0;
  int16_t small = 0;
  uint8_t state = 0;
  Date day;
  Time at;
  Decimal14_2 money;
};

// Built on the first call and shared afterwards. The quoted names are the ones the cases look up
// with Find, so a case that names a field missing here stops the whole test at the index check.
const RecordDesc& SampleDesc() {
  static const RecordDesc desc(
      "SMP",
      {Field<&Sample::code>("CODE"), Field<&Sample::mark>("MARK"), Field<&Sample::amount>("AMOUNT"),
       Field<&Sample::count>("COUNT"), Field<&Sample::small>("SMALL"),
       Field<&Sample::state>("STATE"), Field<&Sample::day>("DAY"), Field<&Sample::at>("AT"),
       Field<&Sample::money>("MONEY")});
  return desc;
}

// A case is either stored or refused. When `stored` is null, `reason` must be a real string,
// because it is then searched for in the problem's reason; otherwise it is not read.
struct Case {
  const char* field;
  StoredValue value;
  const char* stored;  // the field's text afterwards; nullptr: refused
  const char* reason;  // part of the reason when refused
};

using SV = StoredValue;

TEST(StoredValue, EachFieldTypeHoldsWhatItCanAndRefusesTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  // Several values sit right at a limit. "ñaña" is 6 bytes in UTF-8 but 4 characters, so it fits
  // CODE; "E0 1\t" has 5 and ends in a tab, which is not dropped as trailing spaces are. 2^53 + 1
  // lies between two neighbouring doubles, so AMOUNT cannot hold it. 999999999999.99 uses all 14
  // digits of decimal(14,2), while 1000000000000 needs 13 before the point. A null empties a text
  // or a date and makes AMOUNT 0.
  const std::vector<Case> cases = {
      // Texts: width in characters, trailing spaces beyond it, NUL.
      {"CODE", SV::Text("E001"), "E001", nullptr},
      {"CODE", SV::Text("ñaña"), "ñaña", nullptr},
      {"CODE", SV::Text("E0001"), nullptr, "longer than the 4 characters"},
      {"CODE", SV::Text("E001    "), "E001", nullptr},
      {"CODE", SV::Text("E0 1\t"), nullptr, "longer than the 4"},
      {"CODE", SV::Text(std::string_view("E\0X", 3)), nullptr, "NUL character"},
      {"CODE", SV::Blob("AB"), "AB", nullptr},
      {"CODE", SV::Integer(1234), "1234", nullptr},
      {"CODE", SV::Integer(12345), nullptr, "longer than"},
      {"CODE", SV::Real(1.5), "1.5", nullptr},
      {"CODE", SV::Null(), "", nullptr},
      {"MARK", SV::Text("SSS"), "SSS", nullptr},
      {"MARK", SV::Text("SSSS"), nullptr, "longer than the 3 characters"},
      {"MARK", SV::Text("S"), "S  ", nullptr},
      // Reals.
      {"AMOUNT", SV::Real(1000000.5), "1000000.5", nullptr},
      {"AMOUNT", SV::Real(-inf), "-inf", nullptr},
      {"AMOUNT", SV::Integer(7), "7", nullptr},
      {"AMOUNT", SV::Integer((int64_t{1} << 53) + 1), nullptr, "does not hold exactly"},
      {"AMOUNT", SV::Text("1,000,000.00"), nullptr, "text in a numeric column"},
      {"AMOUNT", SV::Text(""), nullptr, "text in a numeric column"},
      {"AMOUNT", SV::Blob("\x01"), nullptr, "blob in a numeric column"},
      {"AMOUNT", SV::Null(), "0", nullptr},
      // Integers: range of each type, fractions.
      {"COUNT", SV::Integer(2147483647), "2147483647", nullptr},
      {"COUNT", SV::Integer(2147483648), nullptr, "beyond the field's range"},
      {"COUNT", SV::Real(12.0), "12", nullptr},
      {"COUNT", SV::Real(12.5), nullptr, "fraction in an integer field"},
      {"COUNT", SV::Real(NAN), nullptr, "beyond the field's range"},
      {"COUNT", SV::Text("12"), nullptr, "text in a numeric column"},
      {"SMALL", SV::Integer(-32768), "-32768", nullptr},
      {"SMALL", SV::Integer(40000), nullptr, "beyond the field's range -32768 to 32767"},
      {"STATE", SV::Integer(255), "255", nullptr},
      {"STATE", SV::Integer(256), nullptr, "0 to 255"},
      {"STATE", SV::Integer(-1), nullptr, "0 to 255"},
      // Dates and times: the storage form only.
      {"DAY", SV::Text("2026-12-01"), "2026-12-01", nullptr},
      {"DAY", SV::Text("01/12/2026"), nullptr, "not a date YYYY-MM-DD"},
      {"DAY", SV::Text("2026-02-30"), nullptr, "not a date"},
      {"DAY", SV::Text("1700-01-01"), nullptr, "from 1801 to 9999"},
      {"DAY", SV::Text(""), nullptr, "not a date"},
      {"DAY", SV::Integer(46000), nullptr, "number in a date column"},
      {"DAY", SV::Null(), "", nullptr},
      {"AT", SV::Text("12:30:05"), "12:30:05", nullptr},
      {"AT", SV::Text("12:30"), nullptr, "not a time HH:MM:SS"},
      {"AT", SV::Text("25:00:00"), nullptr, "not a time"},
      {"AT", SV::Real(0.5), nullptr, "number in a time column"},
      // decimal(14,2): cents exactly, within range.
      {"MONEY", SV::Real(1234.5), "1234.50", nullptr},
      {"MONEY", SV::Real(0.1), "0.10", nullptr},
      {"MONEY", SV::Real(1.005), nullptr, "more than two decimals"},
      {"MONEY", SV::Real(999999999999.99), "999999999999.99", nullptr},
      {"MONEY", SV::Real(1e13), nullptr, "beyond decimal(14,2)"},
      {"MONEY", SV::Integer(-999999999999), "-999999999999.00", nullptr},
      {"MONEY", SV::Integer(1000000000000), nullptr, "beyond decimal(14,2)"},
      {"MONEY", SV::Text("$300"), nullptr, "text in a numeric column"},
  };
  const RecordDesc& desc = SampleDesc();
  for (const Case& c : cases) {
    // Names the field and the value in every failure below, since all cases share the same checks.
    SCOPED_TRACE(std::string(c.field) + " <- " + ShowStoredValue(c.value));
    Sample record;
    ClearRecord(desc, &record);
    const int index = desc.Find(c.field);
    ASSERT_GE(index, 0);
    FieldRef f = desc.At(&record, static_cast<size_t>(index));
    // Starts from a value that is not empty, so that a null has something to clear and a refusal
    // something to preserve. DAY needs a date in storage form, which "9" is not.
    f.SetText(std::string(c.field) == "DAY" ? "2000-01-01" : "9");
    // Read back from the field instead of assumed, because a field may show its value in its own
    // form: MARK pads "S" to three characters and MONEY writes two decimals.
    const std::string before = f.GetText();
    StoredValueProblem problem;
    // Asked without the field's address, so it can only judge the value; its answer must match
    // what the actual store then does.
    const bool held = HoldsExactly(f.info(), c.value, &problem);
    const bool stored = StoreValue(f.info(), f.address(), c.value, &problem);
    EXPECT_EQ(held, stored);
    if (c.stored != nullptr) {
      EXPECT_TRUE(stored) << problem.reason;
      EXPECT_EQ(f.GetText(), c.stored);
    } else {
      EXPECT_FALSE(stored);
      EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << problem.reason;
      EXPECT_EQ(problem.shown, ShowStoredValue(c.value));
      // Compared after both calls, so a store that wrote part of the value before refusing it
      // would show here.
      EXPECT_EQ(f.GetText(), before) << "a refused value changed the field";
    }
  }
}

TEST(StoredValue, ShownQuotedShortenedAndWithoutControlCharacters) {
  EXPECT_EQ(ShowStoredValue(SV::Text("1,000,000.00")), "'1,000,000.00'");
  // The length is given explicitly because a plain C string would end at the NUL and lose the X.
  EXPECT_EQ(ShowStoredValue(SV::Text(std::string_view("E1\0X", 4))), "'E1\\x00X'");
  // 45 characters are cut to 40, and the dots go inside the closing quote.
  EXPECT_EQ(ShowStoredValue(SV::Text(std::string(45, 'a'))), "'" + std::string(40, 'a') + "...'");
  // 21 characters in 22 bytes stay whole, being under the limit.
  EXPECT_EQ(ShowStoredValue(SV::Text(std::string(20, 'n') + "ñ")),
            "'" + std::string(20, 'n') + "ñ'");
  EXPECT_EQ(ShowStoredValue(SV::Real(12.5)), "'12.5'");
  EXPECT_EQ(ShowStoredValue(SV::Integer(-3)), "'-3'");
  EXPECT_EQ(ShowStoredValue(SV::Blob("\x01\xff")), "X'01FF'");
  // The reason comes first, then the shown value. Only the shown value appears in the message
  // below, already quoted.
  StoredValueProblem p{"text in a numeric column", "'1,000,000.00'"};
  EXPECT_EQ(InvalidStoredValueText("MLQ", "VALOR", 17, p),
            "Invalid Stored Value (MLQ.VALOR, ID 17: '1,000,000.00')");
}

// The forms in which each driver hands over what a payroll table holds.
TEST(StoredValue, ColumnValueKeepsTheDriversForm) {
  // Declared before the statement, so it is destroyed after it; the connection is a reference into
  // its session.
  testing::PayrollDb db;
  Connection& c = db.session().connection();
  std::string sql = "SELECT 'A', 7, 2.5, NULL";
  // Only SQLite reads X'..' as a blob; PostgreSQL takes it as a bit string.
  if (!testing::OnPostgres()) sql += ", X'01FF'";
  std::unique_ptr<Statement> st;
  (void)c.Prepare(sql, &st);
  // The statement pointer is what tells success here, and the connection's last status explains a
  // failure.
  ASSERT_NE(st, nullptr) << c.LastStatus().message();
  bool more = false;
  // Both are needed: the step must succeed and must have found a row before any column is read.
  ASSERT_TRUE(st->Step(&more) && more);
  EXPECT_EQ(ColumnValue(*st, 0).kind, SV::Kind::kText);
  EXPECT_EQ(ColumnValue(*st, 0).bytes, "A");
  EXPECT_EQ(ColumnValue(*st, 1).kind, SV::Kind::kInteger);
  EXPECT_EQ(ColumnValue(*st, 1).integer, 7);
  EXPECT_EQ(ColumnValue(*st, 2).kind, SV::Kind::kReal);
  // 2.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(ColumnValue(*st, 2).real, 2.5);
  EXPECT_EQ(ColumnValue(*st, 3).kind, SV::Kind::kNull);
  // Column 4 exists only where the blob was added to the query above.
  if (!testing::OnPostgres()) {
    EXPECT_EQ(ColumnValue(*st, 4).kind, SV::Kind::kBlob);
    EXPECT_EQ(ColumnValue(*st, 4).bytes, "\x01\xff");
  }
}

}  // namespace
}  // namespace quirv
