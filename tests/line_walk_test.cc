// The liquidation line walk: the four fates of a line, distribution,
// netting and the value rounding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/globals.h"
#include "platform/session/operator.h"
#include "process/run_process.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

class LineWalkTest : public PayrollTest {
 protected:
  void SetUp() override {
    PayrollTest::SetUp();
    db.AddConcept("0100", "1");
    db.AddConcept("0200", "2");
    db.AddConcept("0220", "2", "S");
    db.AddConcept("0300", "1");
    db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
    db.AddOption("9000", "Redondeo", "1");
    db.AddGrouping("NETO", "0100", 50);
    db.AddGrouping("NETO", "0200", 100);
    db.AddGrouping("NETO", "0220", 100);
    db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  }

  void Distribution() { db.AddOption("9000", "Neto", "S"); }
};

TEST_F(LineWalkTest, LinesWithUnknownConceptsOrNoPositiveValueAreDeleted) {
  db.AddLine("E1", "0999", 10);  // unknown concept
  db.AddLine("E1", "0300", 0);
  db.AddLine("E1", "0300", -5);
  db.AddLine("E1", "0300", 7);  // not grouped: a novelty of its own
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR FROM MLQ"), (Rows{{"0300", "7"}}));
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR FROM NVN"), (Rows{{"0300", "7"}}));
}

TEST_F(LineWalkTest, NetModeFoldsGroupedLinesIntoTheNet) {
  db.Exec("UPDATE CAD SET PORCENTAJE = 100");
  db.AddLine("E1", "0100", 300.4);
  db.AddLine("E1", "0200", 100.6);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "0");
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR, HORAS FROM NVN"), (Rows{{"9000", "199", "0"}}));
}

TEST_F(LineWalkTest, DistributionRescalesGroupedLinesInPlace) {
  Distribution();
  db.AddLine("E1", "0100", 250.5, 7);
  db.AddLine("E1", "0300", 10);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR, HORAS FROM MLQ ORDER BY ID"),
            (Rows{{"0100", "125", "3.5"}, {"0300", "10", "0"}}));
  // Only the ungrouped line becomes a novelty; the net stays 0 with no
  // warning in distribution mode.
  EXPECT_EQ(db.Query("SELECT CONCEPTO FROM NVN"), (Rows{{"0300"}}));
  EXPECT_TRUE(op.shown.empty());
}

// An employee with more lines than one batch of waiting writes holds (a
// batch goes out while the walk goes on): every line is rescaled, netted
// or written, and no write reports an error that an earlier read left.
TEST_F(LineWalkTest, AnEmployeeWithMoreLinesThanABatchRunsThrough) {
  for (const bool distribution : {false, true}) {
    SCOPED_TRACE(distribution ? "distribution" : "net");
    db.Exec("DELETE FROM MLQ");
    db.Exec("DELETE FROM NVN");
    db.Exec("DELETE FROM TEV");
    if (distribution) Distribution();
    op.shown.clear();
    db.Exec("BEGIN");
    for (int i = 0; i < 1300; ++i) {
      db.AddLine("E1", "0100", 2);  // grouped: netted, or rescaled to 50 %
      db.AddLine("E1", "0300", 1);  // a novelty of its own
    }
    db.Exec("COMMIT");
    RunQuirv(db, payroll);
    EXPECT_EQ(op.Texts(), std::vector<std::string>{});
    if (distribution) {
      EXPECT_EQ(db.Query("SELECT CONCEPTO, COUNT(*), SUM(VALOR) FROM MLQ GROUP BY CONCEPTO "
                         "ORDER BY CONCEPTO"),
                (Rows{{"0100", "1300", "1300"}, {"0300", "1300", "1300"}}));
      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "1300");
    } else {
      EXPECT_EQ(db.Query("SELECT CONCEPTO, COUNT(*) FROM MLQ GROUP BY CONCEPTO"),
                (Rows{{"0300", "1300"}}));
      EXPECT_EQ(db.Query("SELECT CONCEPTO, COUNT(*), SUM(VALOR) FROM NVN GROUP BY CONCEPTO "
                         "ORDER BY CONCEPTO"),
                (Rows{{"0300", "1300", "1300"}, {"9000", "1", "2600"}}));
    }
    EXPECT_EQ(db.Value("SELECT MAX(CONSECUTIVO) FROM NVN"), distribution ? "1300" : "1301");
  }
}

TEST_F(LineWalkTest, DistributionRunAgainAppliesThePercentageAgain) {
  Distribution();
  db.AddLine("E1", "0100", 400, 8);
  db.AddLine("E1", "0300", 1);
  RunQuirv(db, payroll);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT VALOR, HORAS FROM MLQ WHERE CONCEPTO = '0100'"), (Rows{{"100", "2"}}));
}

TEST_F(LineWalkTest, AssociatedConceptBypassesTheGrouping) {
  db.AddOption("9000", "Debug", "1");
  db.AddLine("E1", "0220", 55.5, 0, "01", "1", "1", "0100");  // bypass
  db.AddLine("E1", "0220", 20, 0, "01", "1", "1", "");        // grouped: netted
  db.AddLine("E1", "0220", 30, 0, "01", "1", "1", "   ");     // blank: netted
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR, CPT_ASOCIADO FROM MLQ"),
            (Rows{{"0220", "55.5", "0100"}}));
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR FROM NVN"), (Rows{{"0220", "55.5"}}));
  std::vector<std::string> traces;
  for (const auto& s : op.shown) {
    if (s.kind == "trace") traces.push_back(s.text);
  }
  EXPECT_EQ(traces, (std::vector<std::string>{" Estado de Vacaciones 0 PEREZ",
                                              " Graba Novedad 55.5 Concepto 0220 PEREZ",
                                              " Concepto Asociado 0220 Valor 55.5",
                                              " Valor Total -20 PEREZ", " Valor Total -50 PEREZ"}));
}

TEST_F(LineWalkTest, LowerCaseAssociatedMarkDoesNotBypass) {
  db.Exec("UPDATE CPT SET IND_ASOCIADO = 's' WHERE CONCEPTO = '0220'");
  db.AddLine("E1", "0220", 55.5, 0, "01", "1", "1", "0100");
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "0");
}

TEST_F(LineWalkTest, DistributionTraceShowsTheRoundedValue) {
  Distribution();
  db.AddOption("9000", "Debug", "1");
  db.AddLine("E1", "0100", 250.5, 7);
  RunQuirv(db, payroll);
  ASSERT_GE(op.shown.size(), 2u);
  EXPECT_EQ(op.shown[1].text, " Grabar No Neto  125 PEREZ");
}

TEST_F(LineWalkTest, BlankGroupingCodeFindsOnlyBlankGroupings) {
  db.Exec("DELETE FROM CVR");
  db.AddLine("E1", "0100", 10);
  db.AddLine("E1", "0200", 20);
  db.AddGrouping("", "0200", 100);
  RunQuirv(db, payroll);
  // 0100 belongs only to NETO: its own novelty. 0200 is in the blank
  // grouping: netted (negative net, and the employee is marked).
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR FROM NVN"), (Rows{{"0100", "10"}}));
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "1");
}

TEST_F(LineWalkTest, WalkStopsAtAnotherEmployeePeriodOrPayroll) {
  db.AddEmployee("E2", "01", "1", "P", "N", "S");
  db.AddLine("E1", "0300", 1);
  db.AddLine("E1", "0300", 2, 0, "01", "1", "2");  // another period
  db.AddLine("E1", "0300", 3, 0, "01", "2");       // another class
  db.AddLine("E2", "0300", 4);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT EMPLEADO, VALOR FROM NVN ORDER BY ID"),
            (Rows{{"E1", "1"}, {"E2", "4"}}));
}

TEST_F(LineWalkTest, StopTestsCompareJoinedTexts) {
  db.Exec("DELETE FROM CPR; DELETE FROM EMP");
  db.AddPeriodControl("12", "3");
  db.AddEmployee("E1", "12", "3", "P", "N", "S");
  db.AddLine("E1", "0300", 1, 0, "12", "3");
  db.AddLine("E1", "0300", 2, 0, "123", "");
  payroll.type = "12";
  payroll.klass = "3";
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT VALOR FROM NVN ORDER BY ID"), (Rows{{"1"}, {"2"}}));
}

struct RoundingCase {
  std::string factor;
  double value;
  std::string net;
};

class ValueRoundingTest : public LineWalkTest,
                          public ::testing::WithParamInterface<RoundingCase> {};

TEST_P(ValueRoundingTest, RoundsTheNettedValue) {
  db.Exec("DELETE FROM CVR");
  db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
  db.AddOption("9000", "Redondeo", GetParam().factor);
  db.Exec("UPDATE CAD SET PORCENTAJE = 100");
  db.AddLine("E1", "0100", GetParam().value);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Value("SELECT VALOR FROM NVN"), GetParam().net);
}

INSTANTIATE_TEST_SUITE_P(
    Factors, ValueRoundingTest,
    ::testing::Values(RoundingCase{"1", 123.45, "123"}, RoundingCase{"10", 123.45, "120"},
                      RoundingCase{"100", 123.45, "100"}, RoundingCase{"1000", 600.4, "1000"},
                      RoundingCase{"1000", 499.99, "<none>"},  // net 0: nothing written
                      RoundingCase{"", 123.45, "123.45"}, RoundingCase{"0", 123.45, "123.45"},
                      RoundingCase{"5", 123.45, "123.45"}, RoundingCase{"1", 2.5, "3"},
                      RoundingCase{"100", 0.125, "<none>"}));

TEST_F(LineWalkTest, DistributionRoundsTheDecimalTheRealStandsFor) {
  // 35 % of 350 is 122.5 in decimal, although the binary product is just
  // below it.
  Distribution();
  db.Exec("UPDATE CAD SET PORCENTAJE = 35 WHERE CONCEPTO = '0100'");
  db.AddLine("E1", "0100", 350);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Value("SELECT VALOR FROM MLQ"), "123");
}

TEST_F(LineWalkTest, VacationSetWritesEveryLineUnrounded) {
  db.Exec(
      "INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) "
      "VALUES ('E1', 1, '2026-12-01', '2026-12-30', 2)");
  db.AddLine("E1", "0100", 123.45, 4);
  db.AddLine("E1", "0200", 10.5);
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT CONCEPTO, VALOR, HORAS FROM NVN ORDER BY ID"),
            (Rows{{"0100", "123.45", "4"}, {"0200", "10.5", "0"}}));
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "2");
}

// A concept row that cannot be read is not a concept missing from CPT: the
// program ends at the stop prompt, even when the operator answers that it
// should go on, before the walk could delete the line as one of an unknown
// concept. The halt hook looks at the run's work before it is rolled back.
TEST_F(LineWalkTest, UnreadableConceptEndsTheProgramBeforeItsLineIsDeleted) {
  // The child of a death test would share the parent's server session; the
  // command-line tests cover this on PostgreSQL.
  if (OnPostgres()) GTEST_SKIP() << "covered through the quirv command";
  db.LeaveOutColumnChecks("CPT");
  db.Exec("UPDATE CPT SET NOMBRE = '" + std::string(41, 'N') + "' WHERE CONCEPTO = '0300'");
  db.AddLine("E1", "0299", 10);  // unknown: walked first, and deleted
  db.AddLine("E1", "0300", 7);
  op.continue_stops = true;
  static PayrollDb* at;
  static RecordingOperator* shown;
  at = &db;
  shown = &op;
  EXPECT_EXIT(
      {
        SetHaltHook([](int) {
          std::fprintf(stderr, "%s; unknown concept lines deleted %lld; left: 0299 %s, 0300 %s\n",
                       shown->shown.empty() ? "" : shown->shown.back().text.c_str(),
                       static_cast<long long>(
                           process::LastRunResults().counts.lines.deleted_unknown_concept),
                       at->Value("SELECT COUNT(*) FROM MLQ WHERE CONCEPTO = '0299'").c_str(),
                       at->Value("SELECT COUNT(*) FROM MLQ WHERE CONCEPTO = '0300'").c_str());
        });
        RunQuirv(db, payroll);
      },
      ::testing::ExitedWithCode(kHaltedAtPrompt),
      "Invalid Stored Value \\(CPT\\.NOMBRE, ID .+: 'N+\\.\\.\\.'\\); unknown concept lines "
      "deleted 1; left: 0299 0, 0300 1");
}

}  // namespace
}  // namespace quirv::testing
