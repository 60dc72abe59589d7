// Pass-through statements that differ only in their literal values share
// one prepared statement: they must read exactly what the statement as
// written reads, whatever the values hold.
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
  // Statements of several shapes, each sent for every code.
  const std::vector<std::string> shapes = {
      "SELECT * FROM NVN WHERE NVN.EMPLEADO = %",
      "SELECT * FROM NVN WHERE NVN.TIPO_NOM = '01' AND NVN.EMPLEADO = % ORDER BY ID",
      "SELECT * FROM NVN WHERE NVN.EMPLEADO = % -- a comment with 'quotes'",
      "SELECT * FROM NVN WHERE NVN.EMPLEADO = % /* 'x' */",
      "SELECT * FROM NVN WHERE NVN.EMPLEADO || 'z' = % || 'z'",
  };
  for (const std::string& shape : shapes) {
    for (const std::string& c : codes) {
      SCOPED_TRACE(shape + " with " + c);
      std::string sql = shape;
      sql.replace(sql.find('%'), 1, FNSQLFMT(c));
      // What the database itself finds for the statement as written.
      const std::string expected =
          db.Value("SELECT COUNT(*) FROM (" + sql.substr(0, sql.find(" --")) + ") AS q");
      NVN.Send(sql);
      ASSERT_EQ(ErrorCode(), 0) << FileError();
      int rows = 0;
      while (Access::NVN.Next() == 0) {
        EXPECT_TRUE(TextEqual(NVN.RECORD.EMPLEADO, c)) << NVN.RECORD.EMPLEADO.str();
        ++rows;
      }
      EXPECT_EQ(std::to_string(rows), expected);
    }
  }
  NVN.Close();
  ASSERT_TRUE(db.session().Commit());
}

}  // namespace
}  // namespace quirv::testing
