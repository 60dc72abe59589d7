// The routine library VELNI on a real SQLite payroll database: FNSQLFMT
// literals read back by the database, O_VARCPT options by payroll key and
// mark, O_VACACI vacation states and the queue it fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/vacation_queue.h"
#include "platform/errors.h"
#include "routines/velni.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// Two tests share these texts. One adds a NVN row for each and expects each condition to find one
// row, so a new text must differ from the others, fit EMPLEADO whole and hold no NUL; texts with a
// NUL have a test of their own.
const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "x' OR '1'='1",
      "a';DROP TABLE NVN;--",
      "'",
      "''",
      "",
      "O'Brien",
      "it''s",
      "back\\slash\\'",
      "\"dq\" `bq`",
      "ñandú '€'",
      "line\nbreak",
      "tab\there",
      "%_*? [x]",
      "/* c */ -- d",
      "   lead",
      "99');--",
      "?1 :a @b $c",
  };
  return texts;
}

TEST(FnsqlfmtTest, QuotesTheTextAndDoublesEveryQuote) {
  EXPECT_EQ(FNSQLFMT(""), "''");
  EXPECT_EQ(FNSQLFMT("01"), "'01'");
  EXPECT_EQ(FNSQLFMT("O'Brien"), "'O''Brien'");
  // The two quotes of the text become four, and the enclosing pair makes six.
  EXPECT_EQ(FNSQLFMT("''"), "''''''");
  EXPECT_EQ(FNSQLFMT("x' OR '1'='1"), "'x'' OR ''1''=''1'");
  EXPECT_EQ(FNSQLFMT("12  "), "'12  '") << "the text whole, trailing spaces included";
}

class RoutinesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so rows and tables left by one test do
  // not reach the next.
  PayrollDb db;
};

// Each literal is followed by a second column, 'end'. A literal that closed too early or too late
// would swallow or change that column, or break the statement, so both columns together show where
// the literal ended.
TEST_F(RoutinesTest, TheDatabaseReadsEachLiteralAsExactlyTheText) {
  Connection& c = db.session().connection();
  for (const std::string& text : HostileTexts()) {
    const std::string lit = FNSQLFMT(text);
    std::unique_ptr<Statement> st;
    (void)c.Prepare("SELECT " + lit + ", 'end'", &st);
    // Prepare's result is dropped above because the null statement already tells of a failure; the
    // message then comes from LastStatus.
    ASSERT_TRUE(st) << lit << ": " << c.LastStatus().message();
    bool more = false;
    ASSERT_TRUE(st->Step(&more) && more) << lit;
    ASSERT_EQ(st->ColumnCount(), 2) << lit;
    EXPECT_EQ(st->ColumnText(0), text) << lit;
    EXPECT_EQ(st->ColumnText(1), "end") << lit;
    // A second step must succeed and find nothing: the text added no rows of its own to the
    // result.
    EXPECT_TRUE(st->Step(&more) && !more) << lit;

    // Run as a script, a literal that ended early would run what follows it.
    ASSERT_TRUE(
        c.Execute("DELETE FROM CVR; INSERT INTO CVR (CONCEPTO, VALOR) VALUES ('LIT', " + lit + ")"))
        << lit << ": " << c.LastStatus().message();
    // The script empties CVR before its insert, so the whole table must equal the one row of this
    // pass.
    EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR FROM CVR"), (Rows{{"LIT", text}})) << lit;
    // This test adds nothing to NVN, so the count is 0, and the query can answer at all only while
    // the table exists.
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0") << "NVN is still there";
  }
}

// A text of the runtime ends at its first NUL: what follows is no part of
// the value and never reaches the statement, where a NUL would end the
// statement's text for the database in the middle of the literal.
TEST_F(RoutinesTest, AValueEndsAtItsFirstNul) {
  struct Case {
    std::string given, literal, text;
  };
  using namespace std::string_literals;
  // The s suffix builds each string with its full length. Without it the text would be taken as a
  // C string and cut at its first NUL before FNSQLFMT saw it. The cut comes before the quoting:
  // O'B, NUL, ' OR '1'='1 is cut to O'B, and its one quote doubled gives 'O''B'.
  const std::vector<Case> cases = {
      {"E1\0junk"s, "'E1'", "E1"},
      {"\0"s, "''", ""},
      {"\0E1"s, "''", ""},
      {"O'B\0' OR '1'='1"s, "'O''B'", "O'B"},
      {"x\0'"s, "'x'", "x"},
      {"ab\0\0cd"s, "'ab'", "ab"},
      {"12  \0  "s, "'12  '", "12  "},
  };
  Connection& c = db.session().connection();
  for (const Case& k : cases) {
    const std::string lit = FNSQLFMT(k.given);
    EXPECT_EQ(lit, k.literal);
    std::unique_ptr<Statement> st;
    (void)c.Prepare("SELECT " + lit + ", 'end'", &st);
    ASSERT_TRUE(st) << k.literal << ": " << c.LastStatus().message();
    bool more = false;
    ASSERT_TRUE(st->Step(&more) && more) << k.literal;
    EXPECT_EQ(st->ColumnText(0), k.text) << k.literal;
    EXPECT_EQ(st->ColumnText(1), "end") << k.literal;
  }
}

// All rows are added before the first query, so each condition has every other text at hand to
// match by mistake.
TEST_F(RoutinesTest, ALiteralInAConditionMatchesOnlyItsOwnText) {
  Relate::NVN.Open();
  for (const std::string& text : HostileTexts()) {
    NVN.Clear();
    NVN.RECORD.EMPLEADO = text;
    NVN.RECORD.TIPO_NOM = "01";
    NVN.Add();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }
  for (const std::string& text : HostileTexts()) {
    // Send sets the rows that the Next loop below then reads, up to the first nonzero result.
    NVN.Send("SELECT * FROM NVN  WHERE NVN.TIPO_NOM = " + FNSQLFMT("01") +
             " AND NVN.EMPLEADO = " + FNSQLFMT(text));
    ASSERT_EQ(ErrorCode(), 0) << text << ": " << FileError();
    std::vector<std::string> read;
    while (Access::NVN.Next() == 0) read.push_back(NVN.RECORD.EMPLEADO.str());
    // A literal that broke out, such as x' OR '1'='1, would bring back more rows than its own.
    EXPECT_EQ(read, std::vector<std::string>{text});
  }
  Relate::NVN.Close();
}

class VarcptTest : public RoutinesTest {
 protected:
  // Rows without a fourth argument are general rows; the fourth argument is the payroll key. Some
  // values carry spaces so that the two flags give different results: "100 " reads as "100" with
  // flag 0 and unchanged with flag 1.
  void SetUp() override {
    db.AddOption("9000", "Redondeo", "100 ");
    db.AddOption("9000", "Redondeo", "10", "011");
    db.AddOption("9000", "Neto", "S");
    db.AddOption("9000", "Cpt_Agr_Liq", "  AG1 ");
    db.AddOption("9000", "Cpt_Agr_Liq", "AG2", "021");
    db.AddOption("9000", "Debug", "1");
    // Under mark "No" a lookup with key "No" must still give the general 1, not this 7.
    db.AddOption("9000", "Debug", "7", "No");     // not a payroll key
    db.AddOption("9000", "Grb_Hrs", "S", "011");  // no general row
    // Concept 8000 has just a general row, so key 011 must give 1000 there and not the 10 that
    // concept 9000 holds for that key.
    db.AddOption("8000", "Redondeo", "1000");
  }
};

TEST_F(VarcptTest, ValueByPayrollKeyMarkAndFlag) {
  struct Case {
    std::string option, key, mark, concept_code;
    uint8_t flag;
    std::string want;
  };
  const Case cases[] = {
      // "Nm": the row of the payroll key, else the general row.
      {"Redondeo", "011", "Nm", "9000", 0, "10"},
      {"Redondeo", "011  ", "Nm", "9000", 0, "10"},
      {"Redondeo", "021", "Nm", "9000", 0, "100"},
      {"Redondeo", "", "Nm", "9000", 0, "100"},
      {"Grb_Hrs", "011", "Nm", "9000", 0, "S"},
      {"Grb_Hrs", "021", "Nm", "9000", 0, ""},
      {"Cpt_Agr_Liq", "021", "Nm", "9000", 1, "AG2"},
      // "No": only the general row, whatever the key.
      {"Redondeo", "011", "No", "9000", 0, "100"},
      {"Grb_Hrs", "011", "No", "9000", 0, ""},
      {"Debug", "No", "No", "9000", 0, "1"},
      // Flag 0 trims the spaces around the value, flag 1 keeps it as stored.
      {"Redondeo", "021", "Nm", "9000", 1, "100 "},
      {"Cpt_Agr_Liq", "011", "Nm", "9000", 1, "  AG1 "},
      {"Cpt_Agr_Liq", "011", "Nm", "9000", 0, "AG1"},
      // The concept and the option name must match, case included.
      {"Redondeo", "011", "Nm", "8000", 0, "1000"},
      {"Redondeo", "011", "Nm", "7000", 0, ""},
      {"Redondeo", "011", "Nm", "900", 0, ""},
      {"redondeo", "011", "Nm", "9000", 0, ""},
      {"Neto", "011", "Nm", "9000", 0, "S"},
      {"Sin_Opcion", "011", "Nm", "9000", 0, ""},
  };
  for (const Case& c : cases) {
    // The flag is printed as an int because a uint8_t would go to the stream as a character.
    EXPECT_EQ(O_VARCPT(c.option, c.key, c.mark, c.concept_code, c.flag), c.want)
        << c.option << " key '" << c.key << "' mark " << c.mark << " concept " << c.concept_code
        << " flag " << int{c.flag};
  }
}

// O_VARCPT must work whether or not the caller has CVR open. One Close at the end suffices, so the
// call in between left no open of its own behind.
TEST_F(VarcptTest, LeavesCvrOpenOrClosedAsItFoundIt) {
  ASSERT_FALSE(CVR.is_open());
  EXPECT_EQ(O_VARCPT("Neto", "011", "Nm", "9000", 0), "S");
  EXPECT_FALSE(CVR.is_open());
  Relate::CVR.Open();
  EXPECT_EQ(O_VARCPT("Neto", "011", "Nm", "9000", 0), "S");
  EXPECT_TRUE(CVR.is_open());
  Relate::CVR.Close();
  EXPECT_FALSE(CVR.is_open());
}

struct Period {
  int cnsvac;
  std::string leave, back;  // back "" while the period is open
  int code;
};

struct VacacionCase {
  const char* name;
  std::vector<Period> periods;
  int want_state;
  std::vector<int> want_queue;  // CNSVAC of the entries when the state is 9
};

class VacaciTest : public RoutinesTest {
 protected:
  void SetUp() override {
    // Both ends belong to the payroll period: a return on the 1st or a leave on the 15th counts as
    // an overlap.
    GLO::F_INICIAL = *Date::FromCalendar(2026, 12, 1);
    GLO::F_FINAL = *Date::FromCalendar(2026, 12, 15);
  }
  // The values are joined into the SQL unquoted, so employee codes and dates given here must hold
  // no quote. An empty return date is stored as NULL.
  void AddPeriod(const std::string& emp, const Period& p) {
    db.Exec("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) VALUES ('" + emp + "', " +
            std::to_string(p.cnsvac) + ", '" + p.leave + "', " +
            (p.back.empty() ? "NULL" : "'" + p.back + "'") + ", " + std::to_string(p.code) + ")");
  }
  // Leaves earlier entries in the queue, as an earlier employee would.
  void FillQueueWithEarlierEntries() {
    // The queue is emptied first, so it holds exactly the entries 500 to 503, numbers that no case
    // uses.
    GLOQVAC::QUEUE.Free();
    for (int i = 0; i < 4; ++i) {
      GLOQVAC::CNSVAC.Set(GLOQVAC::QUEUE.buffer(), 500 + i);
      GLOQVAC::W_VAC.Set(GLOQVAC::QUEUE.buffer(), 2);
      GLOQVAC::QUEUE.Add();
    }
  }
};

// A period overlaps when it starts by the 15th and is still open or ends on the 1st or later. No
// overlap gives 0, one gives that period's code, and several give 9 with the overlapping periods
// queued by CNSVAC. In "two", periods 3 and 1 overlap while 2 ended in October, so the queue is 1,
// 3 whatever the insertion order. A single period whose own code is 9 is queued as well.
TEST_F(VacaciTest, StateAndQueueFromThePeriodsThatOverlapThePayrollPeriod) {
  // The payroll period is 2026-12-01 to 2026-12-15.
  const VacacionCase cases[] = {
      {"no period", {}, 0, {}},
      {"before", {{1, "2026-11-01", "2026-11-30", 2}}, 0, {}},
      {"after", {{1, "2026-12-16", "2026-12-30", 2}}, 0, {}},
      {"inside", {{1, "2026-12-10", "2026-12-20", 2}}, 2, {}},
      {"back on the first day", {{1, "2026-11-20", "2026-12-01", 4}}, 4, {}},
      {"leaves on the last day", {{1, "2026-12-15", "2026-12-30", 3}}, 3, {}},
      {"around", {{1, "2026-11-01", "2027-01-31", 5}}, 5, {}},
      {"open", {{1, "2026-11-15", "", 4}}, 4, {}},
      {"open after", {{1, "2026-12-16", "", 4}}, 0, {}},
      {"one of three",
       {{1, "2026-10-01", "2026-10-10", 2},
        {2, "2026-12-05", "2026-12-06", 6},
        {3, "2027-01-01", "2027-01-10", 2}},
       6,
       {}},
      {"two",
       {{3, "2026-12-10", "2026-12-12", 2},
        {1, "2026-12-01", "2026-12-05", 4},
        {2, "2026-10-01", "2026-10-05", 4}},
       9,
       {1, 3}},
      {"three with an open one",
       {{7, "2026-12-14", "", 0},
        {5, "2026-11-30", "2026-12-02", 2},
        {6, "2026-12-03", "2026-12-04", 2}},
       9,
       {5, 6, 7}},
      {"one with state 9", {{4, "2026-12-02", "2026-12-03", 9}}, 9, {4}},
  };
  for (const VacacionCase& c : cases) {
    SCOPED_TRACE(c.name);
    db.Exec("DELETE FROM VAC");
    for (const Period& p : c.periods) AddPeriod("E1", p);
    // Other employees' periods, all overlapping, next to E1 in key order.
    AddPeriod("E0", {1, "2026-12-01", "2026-12-15", 2});
    // E10 and E1X begin with E1, and e1 differs just in case; a prefix or case-blind match would
    // count them and change the state.
    AddPeriod("E10", {1, "2026-12-01", "2026-12-15", 4});
    AddPeriod("e1", {2, "2026-12-01", "2026-12-15", 4});
    AddPeriod("E1X", {1, "2026-12-01", "2026-12-15", 4});

    // If the call did not clear these entries, the count below would be four too high.
    FillQueueWithEarlierEntries();
    EMP.Clear();
    EMP.RECORD.EMPLEADO = "E1";
    EMP.RECORD.APELLIDO = "PEREZ";
    VAC.Clear();
    // Reset so that the state of the previous case cannot pass for this one's.
    GLO::W_VAC = 0;
    O_VACACI(GLOQVAC::QUEUE);
    EXPECT_EQ(GLO::W_VAC, c.want_state);
    // For states other than 9 the queue's content is left unchecked.
    if (c.want_state != 9) continue;

    // The size must hold before the loop, which reads entries by position; Get counts from 1.
    ASSERT_EQ(GLOQVAC::QUEUE.Records(), c.want_queue.size());
    for (size_t i = 0; i < c.want_queue.size(); ++i) {
      GLOQVAC::QUEUE.Get(i + 1);
      ASSERT_EQ(ErrorCode(), 0);
      const int cnsvac = c.want_queue[i];
      const Period* p = nullptr;
      // The periods are listed in insertion order and the queue in CNSVAC order, so the source
      // period is looked up by number.
      for (const Period& q : c.periods) {
        if (q.cnsvac == cnsvac) p = &q;
      }
      ASSERT_NE(p, nullptr);
      const uint8_t* e = GLOQVAC::QUEUE.buffer();
      EXPECT_EQ(GLOQVAC::CNSVAC.Get(e), cnsvac);
      EXPECT_EQ(GLOQVAC::EMPLEADO.Get(e), "E1");
      // The entry carries the period's own code, not the 9 of the overall state: in "two" the
      // codes are 4 and then 2.
      EXPECT_EQ(GLOQVAC::W_VAC.Get(e), p->code);
      EXPECT_EQ(GLOQVAC::F_SAL_R.Get(e).iso(), p->leave);
      EXPECT_EQ(GLOQVAC::F_REG_R.Get(e).iso(), p->back);
      if (p->back.empty()) {
        // The OR is 0 only when each of the four bytes is 0, which checks the stored form beyond
        // the empty text of iso().
        EXPECT_EQ(e[74] | e[75] | e[76] | e[77], 0) << "an open period has no return date";
      }
      // The rest of the entry is in the layout's cleared form.
      EXPECT_EQ(GLOQVAC::FECHAS[90].COLA.Get(e), " ");
      EXPECT_EQ(e[1697] | e[1698] | e[1699] | e[1700], 0);
    }
  }
}

TEST_F(VacaciTest, TheEmployeeCodeComparesByTheTextRule) {
  AddPeriod("E1", {1, "2026-12-01", "2026-12-02", 2});
  AddPeriod("E1", {2, "2026-12-03", "2026-12-04", 4});
  EMP.Clear();
  // VAC holds the code without the trailing spaces, and both periods must still be found.
  EMP.RECORD.EMPLEADO = "E1   ";
  O_VACACI(GLOQVAC::QUEUE);
  EXPECT_EQ(GLO::W_VAC, 9);
  EXPECT_EQ(GLOQVAC::QUEUE.Records(), 2u);
  // Case does count: no period is stored under e1, so the state is 0.
  EMP.RECORD.EMPLEADO = "e1";
  GLO::W_VAC = 0;
  O_VACACI(GLOQVAC::QUEUE);
  EXPECT_EQ(GLO::W_VAC, 0);
}

}  // namespace
}  // namespace quirv::testing
