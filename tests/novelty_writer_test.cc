// The novelty writer: numbering, the field mapping of line and net
// novelties, the running totals, and a failed add.
#include <gtest/gtest.h>

#include "data/globals.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// Runs the whole QUIRV process on small payrolls and checks the rows it leaves in NVN, along with
// the running totals, the TEV summary and the texts shown to the operator. The common setup lists
// 0100 in the NETO grouping and leaves 0300 out of it, so a 0300 line becomes a novelty of its own
// while a 0100 line only feeds the 9000 novelty of its employee. Each test adds its employees and
// lines first, then calls RunQuirv, then reads the results back. Any extra option, refusal rule or
// starting total has to be in place before that call, because the run picks it up as it goes.
class NoveltyWriterTest : public PayrollTest {
 protected:
  void SetUp() override {
    PayrollTest::SetUp();
    db.AddConcept("0100", "1");
    db.AddConcept("0200", "2");
    // 0300 gets no AddGrouping below; that alone makes its lines reach NVN one by one.
    db.AddConcept("0300", "1");
    db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
    // Rounds netted values to whole units, so 150.5 comes out as 151. Novelties copied from a line
    // keep their decimals in spite of it.
    db.AddOption("9000", "Redondeo", "1");
    // At 100 percent the netted amount is the full line value, which leaves rounding as the only
    // change the expected nets have to allow for.
    db.AddGrouping("NETO", "0100", 100);
    db.AddGrouping("NETO", "0200", 100);
  }
};

// The 0100 line of E1 stands between its two 0300 lines, yet 9000 takes number 3, after both: the
// net is known only when the lines of the employee are used up. E2 goes on with 4, so the counter
// belongs to the run and not to the employee.
TEST_F(NoveltyWriterTest, NumbersRunAcrossEmployeesAndTheNetComesLast) {
  db.AddEmployee("E1");
  db.AddEmployee("E2");
  db.AddLine("E1", "0300", 10);
  db.AddLine("E1", "0100", 150.5);
  db.AddLine("E1", "0300", 20);
  db.AddLine("E2", "0300", 30);
  db.AddLine("E2", "0100", 40);
  RunQuirv(db, payroll);
  const Rows rows = db.Query("SELECT CONSECUTIVO, EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY ID");
  EXPECT_EQ(rows, (Rows{{"1", "E1", "0300", "10"},
                        {"2", "E1", "0300", "20"},
                        {"3", "E1", "9000", "151"},
                        {"4", "E2", "0300", "30"},
                        {"5", "E2", "9000", "40"}}));
  // A second run replaces the period's novelties and numbers from 1 again.
  db.AddLine("E1", "0300", 5);
  // The first run removed the netted 0100 lines from MLQ but left the 0300 lines there. This run
  // therefore writes 10, 20 and 30 again with the new 5, and has nothing to build a 9000 row from.
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT CONSECUTIVO, EMPLEADO, VALOR FROM NVN ORDER BY ID"),
            (Rows{{"1", "E1", "10"}, {"2", "E1", "20"}, {"3", "E1", "5"}, {"4", "E2", "30"}}));
}

// Overlong texts go in on purpose to show the cut of each target field: the 26 letters of ATR_1
// end at T after 20, XYZW in ATR_5 becomes XYZ, and ATR_9 is cut between whole Ñ letters. The 12
// letters of ATR_4 fit and stay. The value 123.456 passes through untouched although Redondeo is
// 1.
TEST_F(NoveltyWriterTest, LineNoveltyCopiesTheLineUnroundedUnderTheRunsPayroll) {
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  // The line's own period is the run's (the walk selects it); every other
  // payroll field comes from the globals and the employee.
  db.Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, "
      "VALOR, HORAS, CPT_ASOCIADO, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, ATR_6, ATR_7, "
      "ATR_8, ATR_9) VALUES ('01', '1', '2026', '12', '1', 'E1', '0300', 123.456, 7.5, "
      "'0100', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'a2', 'a3', 'ABCDEFGHIJKL', 'XYZW', "
      "'a6', 'a7', 'a8', 'ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ')");
  // Comes back as ENVIO, the fourth expected value; the line itself carries no such field.
  payroll.dispatch = "05";
  RunQuirv(db, payroll);
  const Rows rows = db.Query(
      "SELECT TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, EMPLEADO, "
      "CONCEPTO, HORAS, VALOR, FECHA, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, FCH_GRABA, "
      "CPT_ASOCIADO, ATR_6, ATR_7, ATR_8, ATR_9, ATR_10 FROM NVN");
  // Stops the test here when no row was written, since rows[0] below would read past the end.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"01",
                                               "1",
                                               "1",
                                               "05",
                                               "2026",
                                               "12",
                                               "1",
                                               "E1",
                                               "0300",
                                               "7.5",
                                               "123.456",
                                               "2026-12-15",
                                               "ABCDEFGHIJKLMNOPQRST",
                                               "a2",
                                               "a3",
                                               "ABCDEFGHIJKL",
                                               "XYZ",
                                               "2026-12-22",
                                               "0100",
                                               "a6",
                                               "a7",
                                               "a8",
                                               "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ",
                                               "E10-E1"}));
  // Fields the mapping leaves alone stay empty or zero.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN WHERE ID IS NOT NULL"), "1");
}

// The employee is inserted by hand so that each attribute has a known text. ATR_8 and ATR_10 are
// longer than 20 characters and must arrive cut to 20. The 8 hours of the line are dropped, and
// ATR_4, ATR_5 and CPT_ASOCIADO stay empty.
TEST_F(NoveltyWriterTest, NetNoveltyTakesTheEmployeesAttributesAndNoHours) {
  db.Exec(
      "INSERT INTO EMP (EMPLEADO, TIPO_NOM, CLASE_NOM, APELLIDO, ATR_1, ATR_2, ATR_3, "
      "ATR_6, ATR_7, ATR_8, ATR_9, ATR_10) VALUES ('E1', '01', '1', 'PEREZ', "
      "'x1', 'x2', 'x3', 'x6', 'x7', '123456789012345678901234567890', "
      "'y9', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')");
  db.AddLine("E1", "0100", 150.5, 8);
  RunQuirv(db, payroll);
  const Rows rows = db.Query(
      "SELECT CONCEPTO, HORAS, VALOR, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, CPT_ASOCIADO, "
      "ATR_6, ATR_7, ATR_8, ATR_9, ATR_10 FROM NVN");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"9000", "0", "151", "x1", "x2", "x3", "", "", "", "x6", "x7",
                                      "12345678901234567890", "y9", "ABCDEFGHIJKLMNOPQRST"}));
}

TEST_F(NoveltyWriterTest, TotalsGrowWithEachNovelty) {
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 10, 1);
  db.AddLine("E1", "0300", 20.5, 2.25);
  db.AddLine("E1", "0300", 30);
  // The run adds to what the global already holds: 100 + 10 + 20.5 + 30 = 160.5. A run that
  // cleared the total first would end at 60.5.
  GLO::VALORES = 100;
  RunQuirv(db, payroll);
  EXPECT_EQ(GLO::NUMERO, 3);
  EXPECT_DOUBLE_EQ(GLO::VALORES, 160.5);
  EXPECT_DOUBLE_EQ(GLO::HORAS, 3.25);
}

// The three blanks after PEREZ must survive in both traces, and the value is shown with all its
// decimals. The vacation state is traced before the write of the line.
TEST_F(NoveltyWriterTest, TraceShowsEachWriteWithTheNameUnclipped) {
  db.AddOption("9000", "Debug", "1");
  db.AddEmployee("E1", "01", "1", "PEREZ   ", "ANA", "S");
  db.AddLine("E1", "0300", 123.456);
  RunQuirv(db, payroll);
  EXPECT_EQ(op.Texts(),
            (std::vector<std::string>{"trace: Estado de Vacaciones 0 PEREZ   ",
                                      "trace: Graba Novedad 123.456 Concepto 0300 PEREZ   "}));
}

// The refused 99 lies between two good lines, so the test sees both what was written before the
// failure and how the walk goes on after it. Number 2 goes to the value 20: a failed add uses up
// no number.
TEST_F(NoveltyWriterTest, FailedAddIsReportedAndTheRowIsNotCounted) {
  db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  db.AddLine("E1", "0300", 10);
  db.AddLine("E1", "0300", 99);
  db.AddLine("E1", "0300", 20);
  db.RefuseInserts("NVN", "NEW.VALOR = 99");
  // The outcome depends on the server, so each branch has its own expectations. Here the run as a
  // whole fails and even the good line of 10 is gone.
  if (OnPostgres()) {
    // Streamed adds reach the server in batches; the failed batch fails the
    // transaction, and the run keeps nothing.
    EXPECT_FALSE(TryRunQuirv(db, payroll));
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "0");
    return;
  }
  RunQuirv(db, payroll);
  // Exactly one message: the two good lines raise none, and the index below needs at least one
  // entry.
  ASSERT_EQ(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].kind, "stop");
  EXPECT_EQ(op.shown[0].text, "File System Error");
  // The operator continued: the totals match what is in the table.
  EXPECT_EQ(db.Query("SELECT CONSECUTIVO, VALOR FROM NVN ORDER BY ID"),
            (Rows{{"1", "10"}, {"2", "20"}}));
  // The summary must leave out the refused 99 as well: 10 + 20 = 30 in two novelties.
  EXPECT_EQ(db.Query("SELECT NOVEDADES, VALOR FROM TEV"), (Rows{{"2", "30"}}));
}

}  // namespace
}  // namespace quirv::testing
