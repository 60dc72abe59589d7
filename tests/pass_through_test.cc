// Pass-through statements that differ only in their literal values share
// one prepared statement: they must read exactly what the statement as
// written reads on SQLite, whatever the values hold, on both databases: a
// text column compared with a text finds the rows equal under the text
// rule (trailing spaces not significant), a concatenation compares as it
// is.
#include <gtest/gtest.h>

#include "data/dictionary.h"
#include "platform/errors.h"
#include "routines/velni.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

TEST(PassThroughValuesTest, ReadsWhatTheStatementAsWrittenReads) {
  PayrollDb db;
  const std::vector<std::string> codes = {
      "E1", "O'BRIEN", "x' OR '1'='1", "a';DROP TABLE NVN;--", "?1", ":a", "@b", "$c",
      "/* x */", "-- y", "back\\slash", "\"quoted\"", "ÑANDÚ", "", "   ", "E1 "};
  for (const std::string& c : codes) {
    db.Exec("INSERT INTO NVN (EMPLEADO, TIPO_NOM, VALOR) VALUES (" + FNSQLFMT(c) + ", '01', 1)");
  }
  ASSERT_TRUE(db.session().Begin());
  NVN.Open();
  // A write of the run before the statements: it must outlive them all.
  NVN.Clear();
  NVN.RECORD.EMPLEADO = "KEPT";
  NVN.RECORD.TIPO_NOM = "02";
  NVN.Add();
  ASSERT_EQ(ErrorCode(), 0);
  // Statements of several shapes, each sent for every code. Some cannot
  // take their values as parameters (a value in the select list, a typed
  // literal): they run as written.
  std::vector<std::string> shapes = {
      "SELECT * FROM NVN WHERE NVN.EMPLEADO = %",
      "SELECT * FROM NVN WHERE NVN.TIPO_NOM = '01' AND NVN.EMPLEADO = % ORDER BY ID",
      "SELECT * FROM NVN WHERE NVN.EMPLEADO = % -- a comment with 'quotes'",
      "SELECT * FROM NVN WHERE NVN.EMPLEADO = % /* 'x' */",
      "SELECT * FROM NVN WHERE NVN.EMPLEADO || 'z' = % || 'z'",
      "SELECT ID, EMPLEADO, 'k' AS ATR_1 FROM NVN WHERE NVN.EMPLEADO = %",
  };
  if (OnPostgres()) {
    shapes.push_back(
        "SELECT * FROM NVN WHERE NVN.EMPLEADO = % AND DATE '2026-12-01' < CURRENT_DATE + 36500");
    shapes.push_back("SELECT * FROM NVN WHERE NVN.EMPLEADO = % AND E'a\\b' = 'a\\b'");
  }
  for (const std::string& shape : shapes) {
    for (const std::string& c : codes) {
      SCOPED_TRACE(shape + " with " + c);
      std::string sql = shape;
      sql.replace(sql.find('%'), 1, FNSQLFMT(c));
      // What the database finds for the statement with the column compared
      // under the text rule, written out by hand: a concatenation compares
      // as it stands.
      std::string rule = shape;
      if (shape.find("||") == std::string::npos) {
        rule.replace(rule.find("NVN.EMPLEADO = %"), 16, "rtrim(NVN.EMPLEADO) = rtrim(%)");
      }
      rule.replace(rule.find('%'), 1, FNSQLFMT(c));
      const std::string expected =
          db.Value("SELECT COUNT(*) FROM (" + rule.substr(0, rule.find(" --")) + ") AS q");
      if (!OnPostgres()) {
        // SQLite finds exactly these for the statement as written.
        EXPECT_EQ(db.Value("SELECT COUNT(*) FROM (" + sql.substr(0, sql.find(" --")) + ") AS q"),
                  expected);
      }
      NVN.Send(sql);
      ASSERT_EQ(ErrorCode(), 0) << FileError();
      int rows = 0;
      while (Access::NVN.Next() == 0) {
        EXPECT_TRUE(TextEqual(NVN.RECORD.EMPLEADO, c)) << NVN.RECORD.EMPLEADO.str();
        if (shape.find("'k' AS ATR_1") != std::string::npos) {
          EXPECT_EQ(NVN.RECORD.ATR_1.str(), "k");
        }
        ++rows;
      }
      EXPECT_EQ(std::to_string(rows), expected);
    }
  }
  NVN.Close();
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastError();
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '02'"), "1");
}

// Statements sent one after the other on one file, with as many columns as
// the one before but other names or another order: each fills the fields
// that its own columns name, and only those.
TEST(PassThroughValuesTest, EachStatementFillsTheFieldsItsColumnsName) {
  PayrollDb db;
  db.Exec("INSERT INTO NVN (EMPLEADO, ATR_1, CONCEPTO) VALUES ('E1', 'A1', '0100')");
  ASSERT_TRUE(db.session().Begin());
  NVN.Open();
  struct Case {
    const char* sql;
    const char* employee;
    const char* atr_1;
    const char* concept_code;
  };
  const Case cases[] = {
      {"SELECT ID, EMPLEADO, ATR_1 FROM NVN WHERE NVN.EMPLEADO = 'E1'", "E1", "A1", ""},
      {"SELECT ID, EMPLEADO, ATR_1 FROM NVN WHERE NVN.EMPLEADO = 'E1'", "E1", "A1", ""},
      {"SELECT ID, ATR_1, EMPLEADO FROM NVN WHERE NVN.EMPLEADO = 'E1'", "E1", "A1", ""},
      {"SELECT ID, ATR_1 AS EMPLEADO, EMPLEADO AS ATR_1 FROM NVN WHERE NVN.EMPLEADO = 'E1'", "A1",
       "E1", ""},
      {"SELECT ID, CONCEPTO, ATR_1 FROM NVN WHERE NVN.EMPLEADO = 'E1'", "", "A1", "0100"},
      {"SELECT CONCEPTO, ID, ATR_1 FROM NVN WHERE NVN.EMPLEADO = 'E1'", "", "A1", "0100"},
      {"SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E1'", "E1", "A1", "0100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    NVN.Clear();
    NVN.Send(c.sql);
    ASSERT_EQ(ErrorCode(), 0) << FileError();
    ASSERT_EQ(Access::NVN.Next(), 0);
    EXPECT_EQ(NVN.RECORD.EMPLEADO.str(), c.employee);
    EXPECT_EQ(NVN.RECORD.ATR_1.str(), c.atr_1);
    EXPECT_EQ(NVN.RECORD.CONCEPTO.str(), c.concept_code);
    EXPECT_NE(Access::NVN.Next(), 0);
  }
  NVN.Close();
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastError();
}

}  // namespace
}  // namespace quirv::testing
