// A whole run over a small payroll, compared row by row with the result
// worked out by hand.
#include <gtest/gtest.h>

#include "data/globals.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

TEST(FullRunTest, SmallPayrollGivesTheHandWorkedNoveltiesLinesAndTotals) {
  FixClock(2026, 12, 22, 18, 45);
  GLO::VALORES = 0;
  GLO::HORAS = 0;
  PayrollDb db;
  RecordingOperator op;
  db.AddConcept("9000");
  db.AddConcept("0100", "1");       // salary, grouped
  db.AddConcept("0200", "2");       // deduction, grouped
  db.AddConcept("0220", "2", "S");  // loan, grouped, bypass with an associated concept
  db.AddConcept("0300", "1");       // bonus, not grouped
  db.AddPeriodControl();
  db.AddPeriodControl("02", "1");
  db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
  db.AddOption("9000", "Redondeo", "1");
  db.AddGrouping("NETO", "0100", 100);
  db.AddGrouping("NETO", "0200", 100);
  db.AddGrouping("NETO", "0220", 100);

  // A: net 1000.4 -> 1000, -40.6 -> -41; bonus 55.25 kept; net 959.
  db.AddEmployee("A", "01", "1", "ALBA", "ANA");
  db.AddLine("A", "0100", 1000.4, 120);
  db.AddLine("A", "0200", 40.6);
  db.AddLine("A", "0300", 55.25, 2);
  // B: on vacation (state 2): every known positive line is its own novelty.
  db.AddEmployee("B", "01", "1", "BRAVO", "LUIS");
  db.Exec(
      "INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) "
      "VALUES ('B', 1, '2026-12-05', '2026-12-20', 2)");
  db.AddLine("B", "0100", 800, 80);
  db.AddLine("B", "0999", 5);  // unknown concept: deleted
  // C: loan with an associated concept bypasses; net 300 - 500 < 0: warned.
  db.AddEmployee("C", "01", "1", "CRUZ", "EVA");
  db.AddLine("C", "0100", 300);
  db.AddLine("C", "0220", 500);
  db.AddLine("C", "0220", 70, 0, "01", "1", "1", "0100");
  db.AddLine("C", "0300", -3);  // not positive: deleted
  // D: another payroll, untouched.
  db.AddEmployee("D", "02", "1", "DURAN", "OLGA");
  db.AddLine("D", "0100", 999, 0, "02");
  // An earlier novelty of A for the period is replaced.
  db.Exec(
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
      "VALUES ('01', '1', '2026', '12', '1', 'A', '9000', 12345)");

  Payroll payroll;
  payroll.dispatch = "02";
  RunQuirv(db, payroll);

  EXPECT_EQ(
      db.Query("SELECT CONSECUTIVO, EMPLEADO, CONCEPTO, VALOR, HORAS, ENVIO, FECHA, "
               "FCH_GRABA, CPT_ASOCIADO, ATR_1, ATR_4, ATR_10 FROM NVN ORDER BY ID"),
      (Rows{
          {"1", "A", "0300", "55.25", "2", "02", "2026-12-15", "2026-12-22", "", "L1", "L4",
           "E10-A"},
          {"2", "A", "9000", "959", "0", "02", "2026-12-15", "2026-12-22", "", "E1-A", "", "E10-A"},
          {"3", "B", "0100", "800", "80", "02", "2026-12-15", "2026-12-22", "", "L1", "L4",
           "E10-B"},
          {"4", "C", "0220", "70", "0", "02", "2026-12-15", "2026-12-22", "0100", "L1", "L4",
           "E10-C"},
      }));
  EXPECT_EQ(db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM MLQ ORDER BY ID"),
            (Rows{{"A", "0300", "55.25"},
                  {"B", "0100", "800"},
                  {"C", "0220", "70"},
                  {"D", "0100", "999"}}));
  EXPECT_EQ(db.Query("SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALOR, "
                     "NOVEDADES, USUARIO, FECHA, HORA, ESTADO FROM TEV"),
            (Rows{{"01", "1", "2026", "12", "1", "02", "82", "1884.25", "4", "tester", "2026-12-22",
                   "18:45:00", "1"}}));
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{"message:Neto Negativo -200 CRUZ"}));
  EXPECT_EQ(GLO::TREG, 75);
  EXPECT_EQ(GLO::NMBEMP.str(), "Neto de CRUZ EVA");
  RestoreClock();
}

}  // namespace
}  // namespace quirv::testing
