// The purge of an employee's earlier novelties of the period.
#include <gtest/gtest.h>

#include "data/globals.h"
#include "process/quirv.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

class PurgeTest : public PayrollTest {
 protected:
  void SetUp() override {
    PayrollTest::SetUp();
    db.AddConcept("0300", "1");
  }

  void Novelty(const std::string& employee, const std::string& type, const std::string& klass,
               const std::string& ano, const std::string& mes, const std::string& periodo,
               const std::string& envio, const std::string& concept_code) {
    db.Exec(
        "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, ENVIO, "
        "CONCEPTO, VALOR) VALUES ('" +
        type + "', '" + klass + "', '" + ano + "', '" + mes + "', '" + periodo + "', '" + employee +
        "', '" + envio + "', '" + concept_code + "', 1)");
  }
};

TEST_F(PurgeTest, DeletesTheEmployeesNoveltiesOfThePeriodOnly) {
  db.AddEmployee("E1", "01", "1", "P", "N", "S");
  db.AddEmployee("E2", "01", "1", "P", "N", "S");
  // Deleted: any dispatch, any concept, the earlier net novelty included.
  Novelty("E1", "01", "1", "2026", "12", "1", "01", "0300");
  Novelty("E1", "01", "1", "2026", "12", "1", "02", "0400");
  Novelty("E1", "01", "1", "2026", "12", "1", "01", "9000");
  // Kept: another period, payroll type or class, another employee.
  Novelty("E1", "01", "1", "2026", "12", "2", "01", "0300");
  Novelty("E1", "01", "1", "2026", "11", "1", "01", "0300");
  Novelty("E1", "02", "1", "2026", "12", "1", "01", "0300");
  Novelty("E1", "01", "2", "2026", "12", "1", "01", "0300");
  Novelty("E9", "01", "1", "2026", "12", "1", "01", "0300");
  // The period term compares the joined texts: "2026" "1" "21" joins to
  // the same "2026121" as "2026" "12" "1".
  Novelty("E1", "01", "1", "2026", "1", "21", "01", "0300");
  // E2 has no lines: it loses the period's novelties and gets none.
  Novelty("E2", "01", "1", "2026", "12", "1", "01", "0300");
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT EMPLEADO, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO FROM NVN "
                     "ORDER BY ID"),
            (Rows{{"E1", "01", "1", "2026", "12", "2"},
                  {"E1", "01", "1", "2026", "11", "1"},
                  {"E1", "02", "1", "2026", "12", "1"},
                  {"E1", "01", "2", "2026", "12", "1"},
                  {"E9", "01", "1", "2026", "12", "1"}}));
  EXPECT_TRUE(op.shown.size() == 1 && op.shown[0].text == "Envio 01 No generado - Revise");
}

TEST_F(PurgeTest, RerunReplacesTheNoveltiesInsteadOfAddingToThem) {
  db.AddEmployee("E1", "01", "1", "P", "N", "S");
  db.AddLine("E1", "0300", 10);
  db.AddLine("E1", "0300", 20);
  RunQuirv(db, payroll);
  const Rows first = db.Query("SELECT CONSECUTIVO, CONCEPTO, VALOR FROM NVN ORDER BY ID");
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT CONSECUTIVO, CONCEPTO, VALOR FROM NVN ORDER BY ID"), first);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "2");
}

// A site may keep one novelty per employee, concept and dispatch of a
// period with a unique index: a rerun deletes the earlier novelties before
// it writes their successors, however the writes wait to be sent.
TEST_F(PurgeTest, RerunKeepsAUniqueIndexOnTheNovelties) {
  db.AddConcept("0400", "1");
  for (const char* e : {"E1", "E2"}) {
    db.AddEmployee(e, "01", "1", "P", "N", "S");
    db.AddLine(e, "0300", 10);
    db.AddLine(e, "0400", 20);
  }
  db.Exec(
      "CREATE UNIQUE INDEX NVN_ONE_PER_CONCEPT ON NVN "
      "(TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, ENVIO, CONCEPTO)");
  RunQuirv(db, payroll);
  const Rows first = db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY ID");
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(TryRunQuirv(db, payroll));
  EXPECT_EQ(db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY ID"), first);
}

TEST_F(PurgeTest, QuotesInTheValuesStayInsideTheirLiterals) {
  const std::vector<std::string> codes = {"O'BRIEN",     "x' OR '1'='1", "a';DROP TABLE NVN;--",
                                          "back\\slash", "semi;colon",   "--comment"};
  for (const std::string& code : codes) {
    std::string quoted;
    for (char c : code) {
      if (c == '\'') quoted += '\'';
      quoted += c;
    }
    db.AddEmployee(code, "01", "1", "P", "N", "S");
    Novelty(quoted, "01", "1", "2026", "12", "1", "01", "0300");
  }
  Novelty("OTHER", "01", "1", "2026", "12", "1", "01", "0300");
  Novelty("x", "01", "1", "2026", "12", "1", "01", "0300");
  // Every other table, row by row: no statement of the purge touches them.
  const auto others = [this] {
    std::string out = db.Digest();
    return out.substr(0, out.find("[NVN]")) + out.substr(out.find("[TEV]"));
  };
  const std::string before = others();
  RunQuirv(db, payroll);
  EXPECT_EQ(db.Query("SELECT EMPLEADO FROM NVN ORDER BY ID"), (Rows{{"OTHER"}, {"x"}}));
  EXPECT_EQ(others(), before);
  for (const auto& s : op.shown) EXPECT_NE(s.kind, "stop") << s.text;
}

TEST_F(PurgeTest, FailingStatementShowsBothErrorTextsAndDeletesNothing) {
  db.AddEmployee("E1", "01", "1", "P", "N", "S");
  Novelty("E1", "01", "1", "2026", "12", "1", "01", "0300");
  SetGlobals(payroll);
  LoadPeriodControl(payroll);
  GLO::DRIVERPEGAR = "!!";  // not an operator of this database
  ASSERT_TRUE(db.session().Begin());
  QUIRV();
  ASSERT_TRUE(db.session().Commit());
  ASSERT_FALSE(op.shown.empty());
  EXPECT_EQ(op.shown[0].kind, "stop");
  EXPECT_EQ(op.shown[0].text.rfind("File System Error ", 0), 0u) << op.shown[0].text;
  EXPECT_GT(op.shown[0].text.size(), std::string("File System Error ").size());
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "1");
}

TEST_F(PurgeTest, NvnHasAnIndexForOneEmployeesNovelties) {
  if (OnPostgres()) {
    db.Exec("SET enable_seqscan = off");
    const Rows plan = db.Query(
        "EXPLAIN SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND "
        "NVN.ANO || NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = 'E1'");
    std::string text;
    for (const auto& row : plan) text += row[0] + "\n";
    EXPECT_NE(text.find("nvn_purge"), std::string::npos) << text;
    return;
  }
  const Rows plan = db.Query(
      "EXPLAIN QUERY PLAN SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND "
      "NVN.CLASE_NOM = '1' AND NVN.ANO || NVN.MES || NVN.PERIODO = '2026121' AND "
      "NVN.EMPLEADO = 'E1'");
  std::string text;
  for (const auto& row : plan) text += row.back() + "\n";
  EXPECT_NE(text.find("USING INDEX NVN_NVNLLAVE"), std::string::npos) << text;
}

}  // namespace
}  // namespace quirv::testing
