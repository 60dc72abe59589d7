// Pass-through statements that differ only in their literal values share
// one prepared statement: they must read exactly what the statement as
// written reads on SQLite, whatever the values hold, on both databases: a
// text column compared with a text finds the rows equal under the text
// rule (trailing spaces not significant), a concatenation compares as it
// is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "platform/errors.h"
#include "platform/values/number_text.h"
#include "routines/velni.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// NVN's buffer cleared, holding a novelty of `code` for the payroll and
// period that the tests' statements name.
void PeriodNovelty(const char* code) {
  NVN.Clear();
  NVN.RECORD.TIPO_NOM = "01";
  NVN.RECORD.CLASE_NOM = "1";
  NVN.RECORD.ANO = "2026";
  NVN.RECORD.MES = "12";
  NVN.RECORD.PERIODO = "1";
  NVN.RECORD.EMPLEADO = code;
}

TEST(PassThroughValuesTest, ReadsWhatTheStatementAsWrittenReads) {
  PayrollDb db;
  const std::vector<std::string> codes = {
      "E1",      "O'BRIEN", "x' OR '1'='1", "a';DROP TABLE NVN;--", "?1",    ":a", "@b",  "$c",
      "/* x */", "-- y",    "back\\slash",  "\"quoted\"",           "ÑANDÚ", "",   "   ", "E1 "};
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
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '02'"), "1");
}

// Writes wait in the files (on PostgreSQL: adds, rewrites and deletes go
// out in batches), and a pass-through statement that reads only its own
// table leaves those of other tables, and its own adds that it cannot find,
// waiting. Each statement must find exactly what it finds with every write
// sent before it, and the tables must end the same, row identities
// included.
TEST(PassThroughValuesTest, StatementsFindWhatTheyFindWithEveryWriteSent) {
  struct Step {
    const char* add;  // an NVN add of this employee code, or nullptr
    const char* sql;  // then this statement on NVN (or MLQ), or nullptr
    const char* table;
  };
  const Step steps[] = {
      {"E7", nullptr, nullptr},
      {"E8 ", nullptr, nullptr},
      // The purge's form: the adds waiting are other employees.
      {nullptr,
       "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND "
       "NVN.ANO || NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = 'E1'",
       "NVN"},
      // ... and one of them, with trailing spaces on either side.
      {nullptr, "SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E8'", "NVN"},
      {"E9", nullptr, nullptr},
      {nullptr, "select id, empleado from nvn where empleado = 'E9  '", "NVN"},
      {"E10", nullptr, nullptr},
      // Forms that may read any row: every write goes out first.
      {nullptr, "SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E1' OR NVN.EMPLEADO = 'E10'", "NVN"},
      {"E11", nullptr, nullptr},
      {nullptr, "SELECT * FROM NVN WHERE NVN.ANO || NVN.MES || NVN.PERIODO = '2026121'", "NVN"},
      {"E12", nullptr, nullptr},
      {nullptr,
       "SELECT * FROM NVN WHERE NVN.EMPLEADO IN "
       "(SELECT EMPLEADO FROM MLQ WHERE MLQ.CONCEPTO = '0200')",
       "NVN"},
      {"E13", nullptr, nullptr},
      {nullptr, "SELECT * FROM NVN", "NVN"},
      {"E14", nullptr, nullptr},
      {nullptr, "SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E2' /* 'E14' */", "NVN"},
      {nullptr, "SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E1' || '4'", "NVN"},
      // MLQ's deletes waited through the statements on NVN.
      {nullptr, "SELECT * FROM MLQ WHERE MLQ.EMPLEADO = 'E1'", "MLQ"},
      {nullptr, "SELECT * FROM MLQ ORDER BY ID", "MLQ"},
  };
  std::vector<std::string> found[2];
  std::string tables[2];
  for (const bool send_first : {true, false}) {
    SCOPED_TRACE(send_first ? "every write sent first" : "writes waiting");
    std::vector<std::string>& seen = found[send_first ? 0 : 1];
    PayrollDb db;
    for (const char* code : {"E1", "E2", "E8"}) {
      db.Exec(
          "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) "
          "VALUES ('01', '1', '2026', '12', '1', '" +
          std::string(code) + "', 1)");
      db.AddLine(code, "0100", 5);
      db.AddLine(code, "0200", 6);
    }
    ASSERT_TRUE(db.session().Begin());
    NVN.Open();
    MLQ.Open();
    NVN.Stream();
    // Every line of E1 and E2 deleted, E2's first line rewritten before.
    MLQ.ClearToLowest();
    MLQ.Set(MLQ.MLQLLAVE);
    for (;;) {
      MLQ.Next();
      if (ErrorCode() != 0) break;
      if (TextEqual(MLQ.RECORD.EMPLEADO, "E8")) continue;
      if (TextEqual(MLQ.RECORD.EMPLEADO, "E2") && TextEqual(MLQ.RECORD.CONCEPTO, "0100")) {
        MLQ.RECORD.VALOR = 50;
        MLQ.Put();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        continue;
      }
      MLQ.Delete();
      ASSERT_EQ(ErrorCode(), 0) << FileError();
    }
    for (const Step& step : steps) {
      if (step.add != nullptr) {
        PeriodNovelty(step.add);
        NVN.Add();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
      }
      if (step.sql == nullptr) continue;
      SCOPED_TRACE(step.sql);
      if (send_first) {
        ASSERT_TRUE(db.session().FlushMembers()) << FileError();
      }
      const bool on_nvn = std::string(step.table) == "NVN";
      File& file = on_nvn ? static_cast<File&>(NVN) : static_cast<File&>(MLQ);
      file.Send(step.sql);
      ASSERT_EQ(ErrorCode(), 0) << FileError();
      std::string rows;
      for (;;) {
        file.Next();
        if (ErrorCode() != 0) break;
        rows += on_nvn ? NVN.RECORD.EMPLEADO.str()
                       : MLQ.RECORD.EMPLEADO.str() + "/" + DefaultText(MLQ.RECORD.VALOR);
        rows += ";";
        // The purge deletes each row it reads: the deletes wait too.
        if (on_nvn && TextEqual(NVN.RECORD.EMPLEADO, "E1")) NVN.Delete();
      }
      seen.push_back(std::string(step.sql) + " -> " + rows);
    }
    NVN.Close();
    MLQ.Close();
    ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
    tables[send_first ? 0 : 1] = db.Digest();
  }
  EXPECT_EQ(found[1], found[0]);
  EXPECT_EQ(tables[1], tables[0]);
  // What the statements find, for the record: the adds waiting are found
  // by the statements that name them, with trailing spaces not significant.
  // Lines deleted or rewritten are found as they were left.
  ASSERT_EQ(found[0].size(), 11u);
  EXPECT_NE(found[0][1].find("-> E8;E8 ;"), std::string::npos) << found[0][1];
  EXPECT_NE(found[0][2].find("-> E9;"), std::string::npos) << found[0][2];
  EXPECT_NE(found[0][5].find(" -> E8;"), std::string::npos) << found[0][5];
  EXPECT_EQ(found[0][5].find("E2"), std::string::npos) << found[0][5];
  EXPECT_EQ(found[0][8].substr(found[0][8].find(" -> ")), " -> E14;") << found[0][8];
  EXPECT_EQ(found[0][9].substr(found[0][9].find(" -> ")), " -> ") << found[0][9];
  EXPECT_NE(found[0][10].find("E2/50;E8/5;E8/6;"), std::string::npos) << found[0][10];
}

// The purge's statement sent for one employee after another, on a file
// that holds the table's write lock: the statements after the first are
// answered from rows read ahead. Whatever the run does between them (adds for the employee just
// purged or for a later one, a rewrite, a code that goes back, a code that
// no row has, an employee with more rows than a batch, another text that
// changes), each statement must find what it finds on its own with every
// write sent first, and the tables must end the same.
TEST(PassThroughValuesTest, RepeatedStatementsFindWhatEachFindsOnItsOwn) {
  auto purge = [](const std::string& type, const std::string& code) {
    return "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = " + FNSQLFMT(type) +
           " AND NVN.CLASE_NOM = '1' AND NVN.ANO || NVN.MES || NVN.PERIODO = '2026121' AND "
           "NVN.EMPLEADO = " +
           FNSQLFMT(code);
  };
  struct Step {
    std::string sql;
    bool rewrite = false;        // rewrite the rows found (to E12) instead of deleting them
    const char* add = nullptr;   // then add a novelty of this code
    const char* drop = nullptr;  // then delete a novelty of this code, got by its key
  };
  std::vector<Step> steps;
  for (const char* code : {"E01", "E02", "E03", "E05", "E06 ", "E07", "E04", "E08", "E09"}) {
    steps.push_back({purge("01", code), false, code});
  }
  steps.push_back({purge("01", "E10"), true, "E10"});
  steps.push_back({purge("01", "E11"), false, "E11"});
  steps.push_back({purge("01", "E12"), false, "E12"});
  steps.push_back({purge("01", "E13"), false, "E16"});  // a later employee's novelty
  steps.push_back({purge("01", "E14"), false, "E14"});
  steps.push_back({purge("01", "E16"), false, "E16", "E17"});
  steps.push_back({purge("01", "E17"), false, "E17"});
  steps.push_back({purge("F1", "E17"), false, nullptr});  // another text changes
  steps.push_back({purge("F2", "E17"), false, nullptr});
  for (const char* code : {"E18", "E19", "E20", "E20", "E21"}) {
    steps.push_back({purge("01", code), false, code});
  }

  std::vector<std::string> found[2];
  std::string tables[2];
  std::string streamed;
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "each statement on its own" : "as a run sends them");
    std::vector<std::string>& seen = found[alone ? 0 : 1];
    PayrollDb db;
    // Earlier novelties: several of the period for most employees (one
    // with more rows than a batch read ahead, one code with trailing
    // spaces), others of other periods and payroll types.
    std::string values;
    auto row = [&](const std::string& type, const std::string& period, const std::string& code,
                   int value) {
      if (!values.empty()) values += ", ";
      values += "(" + FNSQLFMT(type) + ", '1', '2026', '12', " + FNSQLFMT(period) + ", " +
                FNSQLFMT(code) + ", " + std::to_string(value) + ")";
    };
    for (int e = 1; e <= 21; ++e) {
      char code[8];
      std::snprintf(code, sizeof code, "E%02d", e);
      if (e == 3 || e == 15) continue;
      const int rows = e == 5 ? 1100 : e % 4 + 1;
      for (int r = 0; r < rows; ++r) row("01", "1", code, e * 100 + r);
      row("01", "2", code, 1);
      row("02", "1", code, 2);
      if (e == 7) row("01", "1", "E07  ", 7);
      if (e == 17) row("F1", "1", code, 17);
    }
    db.Exec("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) VALUES " +
            values);
    ASSERT_TRUE(db.session().Begin());
    // The run's way: the table locked for the transaction, adds streamed.
    NVN.Open(alone ? kReadWrite : kReadWrite | kDenyWrite);
    NVN.Stream();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.sql);
      if (alone) {
        ASSERT_TRUE(db.session().FlushMembers()) << FileError();
      }
      NVN.Send(step.sql);
      ASSERT_EQ(ErrorCode(), 0) << FileError();
      std::vector<std::string> rows;
      for (;;) {
        NVN.Next();
        if (ErrorCode() != 0) break;
        rows.push_back(DefaultText(NVN.RECORD.CONSECUTIVO) + "/" + NVN.RECORD.EMPLEADO.str() + "/" +
                       DefaultText(NVN.RECORD.VALOR));
        if (step.rewrite) {
          // Rewritten into a later employee's novelties.
          NVN.RECORD.VALOR = 7;
          NVN.RECORD.EMPLEADO = "E12";
          NVN.Put();
        } else {
          NVN.Delete();
        }
        ASSERT_EQ(ErrorCode(), 0) << FileError();
      }
      std::sort(rows.begin(), rows.end());
      std::string all = step.sql + " ->";
      for (const std::string& r : rows) all += " " + r;
      seen.push_back(all);
      if (step.drop != nullptr) {
        PeriodNovelty(step.drop);
        NVN.Get(NVN.NVNLLAVE);
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        NVN.Delete();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
      }
      if (step.add != nullptr) {
        PeriodNovelty(step.add);
        NVN.RECORD.CONSECUTIVO = static_cast<double>(seen.size());
        NVN.Add();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
      }
    }
    NVN.Close();
    if (OnPostgres() && !alone) {
      streamed = db.Value(
          "SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE '%ORDER BY rtrim%'");
    }
    ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
    tables[alone ? 0 : 1] = db.Digest();
  }
  EXPECT_EQ(found[1], found[0]);
  EXPECT_EQ(tables[1], tables[0]);
  // The run read ahead (seen on the server: the batches' template).
  if (OnPostgres()) {
    EXPECT_NE(streamed, "0");
  }
  // What the statements find, for the record: every earlier novelty of the
  // employee and the period, trailing spaces not significant, and the
  // novelty added before the employee's own purge.
  ASSERT_EQ(found[0].size(), steps.size());
  EXPECT_EQ(std::count(found[0][3].begin(), found[0][3].end(), '/'), 2 * 1100) << found[0][3];
  EXPECT_NE(found[0][5].find("/E07  /7"), std::string::npos) << found[0][5];
  EXPECT_NE(found[0][11].find("0/E12/7"), std::string::npos) << found[0][11];
  EXPECT_NE(found[0][14].find("13/E16/0"), std::string::npos) << found[0][14];
  // E17's two novelties, less the one deleted by its key; its novelty of
  // payroll type F1.
  EXPECT_EQ(std::count(found[0][15].begin(), found[0][15].end(), '/'), 2 * 1) << found[0][15];
  EXPECT_EQ(std::count(found[0][16].begin(), found[0][16].end(), '/'), 2 * 1) << found[0][16];
}

// The purge's statement for one employee after another, on a file that
// holds the table's write lock, as a run sends them: six employees with
// two novelties each of the period. Each case does something between or
// during the statements that a stream of repeated reads must not answer
// from the rows it read ahead: the statement after it must find what it
// finds as written.
class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string values;
    for (int e = 1; e <= 6; ++e) {
      for (int r = 0; r < 2; ++r) {
        if (!values.empty()) values += ", ";
        values += "('01', '1', '2026', '12', '1', 'E0" + std::to_string(e) + "', " +
                  std::to_string(e * 100 + r) + ")";
      }
    }
    db.Exec("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) VALUES " +
            values);
    ASSERT_TRUE(db.session().Begin());
    NVN.Open(kReadWrite | kDenyWrite);
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }
  void TearDown() override {
    NVN.Close();
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }

  static std::string Purge(const std::string& code) {
    return "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND "
           "NVN.ANO || NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = " +
           FNSQLFMT(code);
  }
  // Sends `sql` on NVN and reads every row: their values, sorted.
  static std::string Found(const std::string& sql) {
    NVN.Send(sql);
    EXPECT_EQ(ErrorCode(), 0) << FileError();
    std::vector<std::string> rows;
    while (Access::NVN.Next() == 0) rows.push_back(DefaultText(NVN.RECORD.VALOR));
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const std::string& r : rows) all += r + ";";
    return all;
  }
  // A novelty of the period for `code`, of value `value`, added through NVN.
  static void AddNovelty(const char* code, double value) {
    PeriodNovelty(code);
    NVN.RECORD.VALOR = value;
    NVN.Add();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }

  PayrollDb db;
};

// A code with trailing spaces after its twin (E02, then "E02 ") is the same
// employee's again: its statement finds what the twin left and what was
// added since, not the rows read ahead past it.
TEST_F(ReadAheadTest, APaddedTwinCodeRunsAsWritten) {
  EXPECT_EQ(Found(Purge("E01")), "100;101;");
  EXPECT_EQ(Found(Purge("E02")), "200;201;");
  AddNovelty("E02", 7);
  EXPECT_EQ(Found(Purge("E02 ")), "200;201;7;");
}

// Deleting, while a statement's rows are read, a row of a later employee
// that it did not give: that employee's statement does not find it.
TEST_F(ReadAheadTest, ADeleteMidAnswerOfARowNotGivenIsSeenByTheNextStatement) {
  EXPECT_EQ(Found(Purge("E01")), "100;101;");
  NVN.Send(Purge("E02"));
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  ASSERT_EQ(Access::NVN.Next(), 0);
  PeriodNovelty("E03");
  NVN.Get(NVN.NVNLLAVE);
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  const std::string gone = DefaultText(NVN.RECORD.VALOR);
  NVN.Delete();
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  while (Access::NVN.Next() == 0) {
  }
  const std::string e03 = Found(Purge("E03"));
  EXPECT_EQ(e03.find(gone), std::string::npos) << e03;
  EXPECT_EQ(e03.size(), 4u) << e03;
}

// A plain read of the file's own table finds a rewrite that waits in the
// file (on PostgreSQL rewrites wait for a batch).
TEST_F(ReadAheadTest, APlainReadOfItsOwnTableFindsAWaitingRewrite) {
  PeriodNovelty("E04");
  NVN.Get(NVN.NVNLLAVE);
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  NVN.RECORD.VALOR = 77;
  NVN.Put();
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  EXPECT_EQ(Found("SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E04'"), "401;77;");
}

// A second file on the same table reads what the first one deleted as
// gone, though the delete still waits in the first (in its run of deletes
// on SQLite, its queue on PostgreSQL).
TEST_F(ReadAheadTest, ASecondFileOnTheTableDoesNotSeeTheFirstOnesWaitingDeletes) {
  NVN.ClearToLowest();
  NVN.Set(NVN.NVNLLAVE);
  ASSERT_EQ(Access::NVN.Next(), 0);
  ASSERT_EQ(NVN.RECORD.EMPLEADO.str(), "E01");
  NVN.Delete();
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  zorda::NvnFile second;
  second.Open();
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  second.Send("SELECT * FROM NVN WHERE NVN.EMPLEADO = 'E01'");
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  int rows = 0;
  for (second.Next(); ErrorCode() == 0; second.Next()) ++rows;
  EXPECT_EQ(rows, 1);
  second.Close();
}

// The rows read ahead under the write lock of one transaction answer
// nothing in the next, where the file holds no lock and another connection
// may write to the table (PostgreSQL: on SQLite the transaction keeps every
// other writer out).
TEST_F(ReadAheadTest, TheReadAheadEndsWithTheTransactionThatHeldTheLock) {
  if (!OnPostgres()) GTEST_SKIP() << "another connection cannot write while a transaction runs";
  EXPECT_EQ(Found(Purge("E01")), "100;101;");
  EXPECT_EQ(Found(Purge("E02")), "200;201;");
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
  ASSERT_TRUE(db.session().Begin());
  EXPECT_EQ(Found(Purge("E03")), "300;301;");
  std::unique_ptr<Session> other;
  const Status opened = Session::Open(db.path(), &other);
  ASSERT_TRUE(other) << opened.message();
  ASSERT_TRUE(other->connection().Execute(
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) "
      "VALUES ('01', '1', '2026', '12', '1', 'E04', 9)"))
      << other->connection().LastStatus().message();
  EXPECT_EQ(Found(Purge("E04")), "400;401;9;");
}

// A SELECT that calls a function which writes to the table (PostgreSQL)
// may read nothing of the table itself: the stream stops, and the next
// statement finds what the function wrote.
TEST_F(ReadAheadTest, ASelectCallingAWritingFunctionStopsTheReadAhead) {
  if (!OnPostgres()) GTEST_SKIP() << "SQLite has no functions that write";
  db.Exec(
      "CREATE FUNCTION add_novelty(code TEXT) RETURNS INTEGER AS $$ "
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, VALOR) "
      "VALUES ('01', '1', '2026', '12', '1', code, 8) RETURNING 1 $$ LANGUAGE SQL");
  EXPECT_EQ(Found(Purge("E01")), "100;101;");
  EXPECT_EQ(Found(Purge("E02")), "200;201;");
  NVN.Send("SELECT add_novelty('E03') AS ATR_1");
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  while (Access::NVN.Next() == 0) {
  }
  EXPECT_EQ(Found(Purge("E03")), "300;301;8;");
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
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
}

}  // namespace
}  // namespace quirv::testing
