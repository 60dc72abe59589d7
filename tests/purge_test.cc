// The purge of an employee's earlier novelties of the period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "process/quirv.h"
#include "routines/velni.h"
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

// A novelty of the period, its texts stored exactly as given.
struct StoredNovelty {
  std::string employee, type, klass, ano, mes, periodo;
  bool purged;  // whether the run's purge deletes it
};

std::string Describe(const StoredNovelty& n) {
  return "[" + n.employee + "|" + n.type + "|" + n.klass + "|" + n.ano + "|" + n.mes + "|" +
         n.periodo + "]";
}

// Employees whose codes hold quotes and trailing spaces, and novelties that
// differ from theirs only in trailing spaces (found: the text rule) or in
// anything else (kept). The joined period compares as it is joined, so a
// trailing space inside it counts. Several employees: on a server the first
// purge runs as it is written, the later ones are answered from rows read
// ahead, and both must find the same.
const std::vector<std::string> kQuotedEmployees = {"A'B", "E1", "x' OR '1'='1", "Z  "};
const std::vector<StoredNovelty> kQuotedNovelties = {
    {"A'B", "01", "1", "2026", "12", "1", true},
    {"A'B   ", "01", "1", "2026", "12", "1", true},
    {"A'B", "01  ", "1 ", "2026", "12", "1", true},
    {"A''B", "01", "1", "2026", "12", "1", false},
    {"A'B'", "01", "1", "2026", "12", "1", false},
    {" A'B", "01", "1", "2026", "12", "1", false},
    {"E1  ", "01 ", "1", "2026", "12", "1", true},
    {"e1", "01", "1", "2026", "12", "1", false},
    {"E1", "01", "1", "2026", "12", "1 ", false},
    {"E1", "01", "1", "2026 ", "12", "1", false},
    {"E1", " 01", "1", "2026", "12", "1", false},
    {"x' OR '1'='1", "01", "1", "2026", "12", "1", true},
    {"x' OR '1'='1 ", "01", "1 ", "2026", "12", "1", true},
    {"x' OR '1'='", "01", "1", "2026", "12", "1", false},
    {"Z", "01", "1", "2026", "12", "1", true},
    {"Z    ", "01", "1", "2026", "12", "1", true},
    {"Z  x", "01", "1", "2026", "12", "1", false},
};

class PurgeTextTest : public PurgeTest {
 protected:
  void SetUp() override {
    PurgeTest::SetUp();
    for (const std::string& code : kQuotedEmployees) db.AddEmployee(code, "01", "1", "P", "N", "S");
    for (size_t i = 0; i < kQuotedNovelties.size(); ++i) {
      const StoredNovelty& n = kQuotedNovelties[i];
      db.Exec(
          "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, ENVIO, CONCEPTO, "
          "VALOR) VALUES (" +
          FNSQLFMT(n.type) + ", " + FNSQLFMT(n.klass) + ", " + FNSQLFMT(n.ano) + ", " +
          FNSQLFMT(n.mes) + ", " + FNSQLFMT(n.periodo) + ", " + FNSQLFMT(n.employee) +
          ", '01', '0300', " + std::to_string(i) + ")");
    }
  }
};

TEST_F(PurgeTextTest, TextTermsFollowTheTextRuleWhateverTheCodesHold) {
  RunQuirv(db, payroll);
  std::vector<std::string> kept, expected;
  for (const auto& row : db.Query("SELECT VALOR FROM NVN ORDER BY VALOR")) {
    kept.push_back(Describe(kQuotedNovelties.at(std::stoul(row[0]))));
  }
  for (const StoredNovelty& n : kQuotedNovelties) {
    if (!n.purged) expected.push_back(Describe(n));
  }
  EXPECT_EQ(kept, expected);
  for (const auto& s : op.shown) EXPECT_NE(s.kind, "stop") << s.text;
}

// What the server is asked, on the run's own connection: the purge's
// statement as it is built, each text term under the key expression that
// the index NVN_PURGE is made on, every value a parameter; the statement
// prepared once for all the employees, and every statement that reads
// NVN's rows for the purge (the read ahead too) finding an employee's rows
// through an index.
TEST_F(PurgeTextTest, TheServerGetsThePurgeWithItsValuesAsParameters) {
  if (!OnPostgres()) GTEST_SKIP() << "prepared statements of a server";
  RunQuirv(db, payroll);
  const Dialect& dialect = db.session().connection().dialect();
  const auto key = [&](const char* column, const std::string& expr) {
    const RecordDesc& d = NVN.desc();
    return dialect.KeyExpr(d.fields()[static_cast<size_t>(d.Find(column))], expr);
  };
  const std::string pegar(dialect.ConcatOperator());
  const std::string purge = "SELECT * FROM NVN  WHERE " + key("TIPO_NOM", "NVN.TIPO_NOM") + " = " +
                            key("TIPO_NOM", "$1") + " AND " + key("CLASE_NOM", "NVN.CLASE_NOM") +
                            " = " + key("CLASE_NOM", "$2") + " AND NVN.ANO " + pegar + " NVN.MES " +
                            pegar + " NVN.PERIODO = $3 AND " + key("EMPLEADO", "NVN.EMPLEADO") +
                            " = " + key("EMPLEADO", "$4");
  const Rows reads = db.Query(
      "SELECT name, statement FROM pg_prepared_statements WHERE statement LIKE 'SELECT % FROM NVN "
      "%' AND statement NOT LIKE '%pg_prepared_statements%' ORDER BY prepare_time, name");
  int purges = 0;
  db.Exec("SET enable_seqscan = off");
  for (const auto& read : reads) {
    SCOPED_TRACE(read[1]);
    if (read[1] == purge) ++purges;
    // The only quoted text left is the trim character of the key expression.
    std::string text = read[1];
    for (size_t at; (at = text.find("' '")) != std::string::npos;) text.erase(at, 3);
    EXPECT_EQ(text.find('\''), std::string::npos);
    // The employee's term is an index condition: the rows of one employee
    // are looked up, not searched for.
    std::string plan, condition;
    for (const auto& row :
         db.Query("EXPLAIN EXECUTE " + read[0] + "('01', '1', '2026121', 'E1')")) {
      plan += row[0] + "\n";
      if (row[0].find("Index Cond: ") != std::string::npos) condition += row[0];
    }
    EXPECT_NE(condition.find("rtrim(empleado, ' '::text)"), std::string::npos) << plan;
  }
  EXPECT_EQ(purges, 1) << "the purge as it is built, prepared once";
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
