// The employee pass: which employees are visited, the progress globals, the
// vacation indicator and the net evaluation.
#include <gtest/gtest.h>

#include "data/globals.h"
#include "data/vacation_queue.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// Runs the whole payroll on a small database and checks what the run leaves in the tables, in the
// `GLO` globals and in the messages and progress recorded by `op`. Every test starts from the same
// concepts and grouping, adds its own employees, lines and vacation periods, and only then calls
// `RunQuirv`. Concept 0100 is grouped into the net novelty 9000, while 0300 stays outside the
// grouping and comes out as a novelty of its own.
class EmployeePassTest : public PayrollTest {
 protected:
  void SetUp() override {
    PayrollTest::SetUp();
    db.AddConcept("0100", "1");
    db.AddConcept("0300", "1");
    db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
    db.AddGrouping("NETO", "0100", 100);
  }

  // `state` is stored in W_VAC, the value from which the run derives the vacation indicator.
  void Vacation(const std::string& employee, int seq, const std::string& from,
                const std::string& to, int state) {
    db.Exec("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) VALUES ('" + employee +
            "', " + std::to_string(seq) + ", '" + from + "', '" + to + "', " +
            std::to_string(state) + ")");
  }
};

// Ten employees are on file and the five even ones belong to payroll 01. Each visit adds a tenth,
// so progress ends at 50 and not at 100.
TEST_F(EmployeePassTest, ProgressCountsAgainstTheWholeFile) {
  for (int i = 0; i < 10; ++i) {
    const bool in_payroll = i % 2 == 0;
    db.AddEmployee("E" + std::to_string(i), in_payroll ? "01" : "02", "1", "P", "N", "S");
  }
  RunQuirv(db, payroll);
  EXPECT_EQ(op.progress, (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(GLO::TREG, 50);
}

TEST_F(EmployeePassTest, ProgressReachesAHundredWhenAllBelong) {
  for (int i = 0; i < 4; ++i) db.AddEmployee("E" + std::to_string(i), "01", "1", "P", "N", "S");
  RunQuirv(db, payroll);
  EXPECT_EQ(op.progress, (std::vector<int>{25, 50, 75, 100}));
}

// The text set before the run shows that `NMBEMP` is written only when an employee is visited.
TEST_F(EmployeePassTest, NoEmployeeOfThePayrollLeavesTheProgressAlone) {
  db.AddEmployee("E1", "02", "1");
  GLO::NMBEMP = "earlier text";
  RunQuirv(db, payroll);
  EXPECT_TRUE(op.progress.empty());
  EXPECT_EQ(GLO::TREG, 0);
  EXPECT_EQ(GLO::NMBEMP.str(), "earlier text");
  // Only the end-of-run message: no warning, nothing purged or written.
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{"message:Envio 01 No generado - Revise"}));
}

TEST_F(EmployeePassTest, ProgressTextDropsTrailingSpacesAndIsCutTo160) {
  db.AddEmployee("E1", "01", "1", "LOPEZ   ", "ANA  ", "S");
  // "Neto de " takes 8 characters, so 152 of the 158 X's fit within 160 and the first name is lost
  // altogether.
  db.AddEmployee("E2", "01", "1", std::string(158, 'X'), "ANA", "S");
  RunQuirv(db, payroll);
  ASSERT_EQ(op.progress_text.size(), 2u);
  EXPECT_EQ(op.progress_text[0], "Neto de LOPEZ ANA");
  EXPECT_EQ(op.progress_text[1], ("Neto de " + std::string(152, 'X')));
  EXPECT_EQ(op.progress_text[1].size(), 160u);
}

TEST_F(EmployeePassTest, StopTestComparesTheJoinedTypeAndClass) {
  // Leaves the period control of payroll 12/3 as the only one.
  db.Exec("DELETE FROM CPR");
  db.AddPeriodControl("12", "3");
  db.AddEmployee("A", "12", "3", "P", "N", "S");
  db.AddEmployee("B", "123", "", "P", "N", "S");  // "123" + "" equals "12" + "3"
  // "124" differs from the joined "123", so C is not visited and its line gives no novelty.
  db.AddEmployee("C", "124", "", "P", "N", "S");
  db.AddLine("A", "0300", 1, 0, "12", "3");
  db.AddLine("B", "0300", 2, 0, "123", "");
  db.AddLine("C", "0300", 3, 0, "124", "");
  payroll.type = "12";
  payroll.klass = "3";
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT EMPLEADO, VALOR FROM NVN ORDER BY ID"),
            (Rows{{"A", "1"}, {"B", "2"}}));
}

TEST_F(EmployeePassTest, NetThatIsNotPositiveIsWarnedUnlessSuppressed) {
  struct Case {
    std::string marca;
    std::string neto;
    bool warned;
  };
  // A mark of spaces counts as empty, and either the employee's mark or the Neto option is enough
  // to suppress the warning. The option is case-sensitive: "s" still warns.
  const Case cases[] = {
      {"", "", true}, {"   ", "", true}, {"S", "", false}, {"", "S", false}, {"", "s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("marca '" + c.marca + "' neto '" + c.neto + "'");
    // Each case reuses employee E1, so the rows of the previous run must go first. Of the options
    // only Neto is removed, since the grouping option from `SetUp` is still needed.
    db.Exec(
        "DELETE FROM EMP; DELETE FROM MLQ; DELETE FROM NVN; DELETE FROM TEV; "
        "DELETE FROM CVR WHERE VARIABLE = 'Neto'");
    if (!c.neto.empty()) db.AddOption("9000", "Neto", c.neto);
    db.AddEmployee("E1", "01", "1", "GOMEZ  ", "ANA", c.marca);
    db.AddLine("E1", "0300", 10);  // its own novelty: the net stays 0
    op.shown.clear();
    RunQuirv(db, payroll);
    bool warned = false;
    for (const auto& s : op.shown) {
      if (s.text.rfind("Neto Negativo", 0) == 0) {
        warned = true;
        // Unlike the progress text, the warning keeps the trailing spaces of the name.
        EXPECT_EQ(s.text, "Neto Negativo 0 GOMEZ  ");
        EXPECT_EQ(s.icon, Icon::kQuestion);
      }
    }
    EXPECT_EQ(warned, c.warned);
  }
}

// Concept 0200 is of kind "2" and subtracts: 100 - 250.25 = -150.25. A net below zero is not
// written as a novelty, hence the closing message that nothing was generated.
TEST_F(EmployeePassTest, NegativeNetIsWarnedWithItsValue) {
  db.AddConcept("0200", "2");
  db.AddGrouping("NETO", "0200", 100);
  db.AddEmployee("E1", "01", "1", "RUIZ");
  db.AddLine("E1", "0100", 100);
  db.AddLine("E1", "0200", 250.25);
  RunQuirv(db, payroll);
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{"message:Neto Negativo -150.25 RUIZ",
                                                  "message:Envio 01 No generado - Revise"}));
}

// `indicator` is 1 when there is at least one period and all of them have state 2 or 4.
// `w_vac_after` is 0 without periods, the state itself with one, and 9 with several, whatever
// their states.
struct VacationCase {
  std::string name;
  std::vector<int> states;  // one period overlapping the payroll period each
  int indicator;
  int w_vac_after;
};

class VacationIndicatorTest : public EmployeePassTest,
                              public ::testing::WithParamInterface<VacationCase> {};

TEST_P(VacationIndicatorTest, DecidesWhetherLinesAreGrouped) {
  const VacationCase& c = GetParam();
  // With Debug on, the run shows the indicator as its first message, which is read below as
  // `op.shown[0]`.
  db.AddOption("9000", "Debug", "1");
  db.AddEmployee("E1", "01", "1", "DIAZ ", "ANA", "S");
  for (size_t i = 0; i < c.states.size(); ++i) {
    // Period 0 runs from the 10th to the 20th, period 1 from the 11th to the 21st, and so on, so
    // the periods of a case also overlap each other.
    const std::string day = std::to_string(10 + i);
    Vacation("E1", static_cast<int>(i + 1), "2026-12-" + day, "2026-12-2" + std::to_string(i),
             c.states[i]);
  }
  db.AddLine("E1", "0100", 80);  // grouped: netted unless the indicator is set
  RunQuirv(db, payroll);
  ASSERT_FALSE(op.shown.empty());
  EXPECT_EQ(op.shown[0].text, " Estado de Vacaciones " + std::to_string(c.indicator) + " DIAZ ");
  EXPECT_EQ(GLO::W_VAC, c.w_vac_after);
  // Set: the grouped line is a novelty of its own and stays in MLQ, and no
  // net is written. Clear: it is netted into the net novelty.
  EXPECT_EQ(db.Value("SELECT CONCEPTO FROM NVN"), c.indicator ? "0100" : "9000");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), c.indicator ? "1" : "0");
}

// A stored state of 9 does not count as marked, although 9 is also what `GLO::W_VAC` holds after
// several periods. Names become part of the test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    States, VacationIndicatorTest,
    ::testing::Values(VacationCase{"none", {}, 0, 0}, VacationCase{"two", {2}, 1, 2},
                      VacationCase{"four", {4}, 1, 4}, VacationCase{"one", {1}, 0, 1},
                      VacationCase{"three", {3}, 0, 3}, VacationCase{"all_marked", {2, 4, 2}, 1, 9},
                      VacationCase{"one_unmarked", {2, 0}, 0, 9},
                      VacationCase{"nine_unmarked", {2, 9}, 0, 9}),
    [](const auto& info) { return info.param.name; });

// The first period begins in November and is queued all the same. Both entries are still in the
// queue after the run, but the date globals hold only those of the second.
TEST_F(EmployeePassTest, QueueWalkLeavesTheLastEntrysDates) {
  db.AddEmployee("E1", "01", "1", "P", "N", "S");
  Vacation("E1", 1, "2026-11-20", "2026-12-03", 2);
  Vacation("E1", 2, "2026-12-10", "2026-12-28", 4);
  RunQuirv(db, payroll);
  EXPECT_EQ(GLO::W_VAC, 9);
  EXPECT_EQ(GLO::F_SAL_R, Date::FromCalendar(2026, 12, 10)->day_number());
  EXPECT_EQ(GLO::F_REG_R, Date::FromCalendar(2026, 12, 28)->day_number());
  EXPECT_EQ(GLOQVAC::QUEUE.Records(), 2u);
}

}  // namespace
}  // namespace quirv::testing
