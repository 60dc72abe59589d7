// What only the PostgreSQL driver has to show: a connection lost in the
// middle of a run, credentials kept out of messages, streamed adds sent in
// batches, and a batched write that the server refuses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/files/file.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

class PostgresDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL only";
  }
};

TEST_F(PostgresDriverTest, ConnectionErrorsNameTheServerButNeverThePassword) {
  std::unique_ptr<Connection> conn;
  std::string error =
      OpenDatabase("postgresql://payroll:s3cr3t-Pw@127.0.0.1:1/nomina", &conn).message();
  EXPECT_EQ(conn, nullptr);
  EXPECT_EQ(error.find("s3cr3t-Pw"), std::string::npos) << error;
  EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
  EXPECT_NE(error.find("nomina"), std::string::npos) << error;
  error = OpenDatabase("postgresql://payroll:s3cr3t-Pw@[bad", &conn).message();
  EXPECT_EQ(conn, nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("s3cr3t-Pw"), std::string::npos) << error;
}

TEST_F(PostgresDriverTest, StreamedAddsReachTheTableInBatches) {
  PayrollDb db;
  ASSERT_TRUE(db.session().Begin());
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.Stream();
  for (int i = 0; i < 1234; ++i) {
    NVN.Clear();
    NVN.RECORD.EMPLEADO = "E" + std::to_string(i);
    NVN.RECORD.VALOR = i;
    NVN.Add();
    ASSERT_EQ(ErrorCode(), 0);
  }
  // Whole batches have been sent; the rest waits for the flush.
  std::unique_ptr<Statement> count;
  (void)db.session().connection().Prepare("SELECT COUNT(*) FROM NVN", &count);
  ASSERT_TRUE(count);
  bool more = false;
  ASSERT_TRUE(count->Step(&more) && more);
  EXPECT_EQ(count->ColumnInt(0), 1000);
  count.reset();
  NVN.Close();
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "1234");
  EXPECT_EQ(db.Value("SELECT SUM(VALOR) FROM NVN"), std::to_string(1233 * 1234 / 2));
  ASSERT_TRUE(db.session().Commit());
}

// Streamed adds and rewrites go out in batches, each value an element of
// its column's array: texts that the array syntax quotes or escapes, the
// text NULL, empty texts, dates and no dates, reals to their last digit
// reach their columns exactly, in full batches and in the last one that
// the close sends, each rewrite on the row it was read from.
TEST_F(PostgresDriverTest, BatchedAddsAndRewritesCarryEveryValueExactly) {
  PayrollDb db;
  const std::vector<std::string> texts = {"",
                                          "NULL",
                                          "\"hi\" said",
                                          "back\\slash",
                                          "{a,b}",
                                          " lead",
                                          "it's",
                                          "\xc3\xb1"
                                          "and\xc3\xba",
                                          "a,bc d",
                                          "(1,2)"};
  const int rows = 1234;  // two whole batches of the driver and a part of one
  auto text = [&](int row, int round) {
    return texts[static_cast<size_t>(row * 3 + round) % texts.size()];
  };
  auto real = [](int row, int round) { return row / 7.0 + round * 1e-9; };
  auto date = [](int row, int round) {
    return (row + round) % 3 == 0 ? Date() : *Date::FromCalendar(2026, 1 + (row + round) % 12, 28);
  };
  auto fill = [&](int row, int round) {
    NVN.RECORD.ATR_1 = text(row, round);
    NVN.RECORD.ATR_10 = text(row + 1, round);
    NVN.RECORD.CPT_ASOCIADO = text(row + 2, round).substr(0, 4);
    NVN.RECORD.VALOR = real(row, round);
    NVN.RECORD.HORAS = -real(row + 1, round);
    NVN.RECORD.FECHA = date(row, round);
  };
  auto expected = [&](int round) {
    Rows want;
    for (int row = 0; row < rows; ++row) {
      const Date d = date(row, round);
      want.push_back({std::to_string(row), text(row, round), text(row + 1, round),
                      text(row + 2, round).substr(0, 4), DefaultText(real(row, round)),
                      DefaultText(-real(row + 1, round)), d.is_zero() ? "NULL" : d.iso()});
    }
    return want;
  };
  const std::string stored =
      "SELECT CONSECUTIVO, ATR_1, ATR_10, CPT_ASOCIADO, VALOR, HORAS, FECHA FROM NVN ORDER BY "
      "CONSECUTIVO";

  ASSERT_TRUE(db.session().Begin());
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.Stream();
  for (int row = 0; row < rows; ++row) {
    NVN.Clear();
    NVN.RECORD.EMPLEADO = "E" + std::to_string(1000 + row);
    NVN.RECORD.CONSECUTIVO = row;
    fill(row, 0);
    NVN.Add();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }
  NVN.Close();
  EXPECT_EQ(db.Query(stored), expected(0));

  // Every record read in key order (the employees' order) and rewritten.
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.ClearToLowest();
  NVN.Set(NVN.NVNLLAVE);
  ASSERT_EQ(ErrorCode(), 0);
  int rewritten = 0;
  for (NVN.Next(); ErrorCode() == 0; NVN.Next()) {
    fill(static_cast<int>(NVN.RECORD.CONSECUTIVO), 1);
    NVN.Put();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
    ++rewritten;
  }
  EXPECT_EQ(rewritten, rows);
  NVN.Close();
  EXPECT_EQ(db.Query(stored), expected(1));
  ASSERT_TRUE(db.session().Commit());
  EXPECT_EQ(db.Query(stored), expected(1));
}

// Reals come back from the server's text exactly, the smallest and the
// largest included, and -0 keeps its sign.
TEST_F(PostgresDriverTest, RealsComeBackExactlyFromTheServersText) {
  PayrollDb db;
  const double reals[] = {
      0.1,     1.0 / 3,       -2.5e-10,           1e300, 5e-324, 2.2250738585072014e-308,
      -1e-320, 123456789.123, 9007199254740993.0, -0.0,  0.0};
  const int n = static_cast<int>(std::size(reals));
  for (int i = 0; i < n; ++i) {
    char v[64];
    std::snprintf(v, sizeof v, "%.17g", reals[i]);
    db.Exec("INSERT INTO NVN (EMPLEADO, CONSECUTIVO, VALOR) VALUES ('E" + std::to_string(100 + i) +
            "', " + std::to_string(i) + ", '" + v + "')");
  }
  NVN.Open(kReadOnly);
  NVN.ClearToLowest();
  NVN.Set(NVN.NVNLLAVE);
  ASSERT_EQ(ErrorCode(), 0);
  int read = 0;
  for (NVN.Next(); ErrorCode() == 0; NVN.Next()) {
    const int i = static_cast<int>(NVN.RECORD.CONSECUTIVO);
    ASSERT_EQ(NVN.RECORD.CONSECUTIVO, i);
    ASSERT_LT(i, n);
    EXPECT_EQ(NVN.RECORD.VALOR, reals[i]) << i;
    EXPECT_EQ(std::signbit(NVN.RECORD.VALOR), std::signbit(reals[i])) << i;
    ++read;
  }
  EXPECT_EQ(read, n);
  NVN.Close();
}

// A batched rewrite that the server refuses fails the statement that waits
// next and the commit, with the server's text; nothing of the transaction
// stays.
TEST_F(PostgresDriverTest, ARefusedBatchedRewriteFailsTheTransaction) {
  PayrollDb db;
  db.AddLine("E1", "0100", 10);
  db.AddLine("E2", "0100", 20);
  ASSERT_TRUE(db.session().Begin());
  MLQ.Open(kReadWrite | kDenyWrite);
  // Made once the file is open, which judged its table then: its rewrites
  // wait for their batch.
  db.Exec(
      "CREATE FUNCTION refuse_rewrite() RETURNS trigger AS $$ BEGIN IF NEW.EMPLEADO = 'E2' "
      "THEN RAISE EXCEPTION 'rewrite refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
  db.Exec(
      "CREATE TRIGGER refuse_rewrite BEFORE UPDATE ON MLQ FOR EACH ROW EXECUTE FUNCTION "
      "refuse_rewrite()");
  MLQ.ClearToLowest();
  MLQ.Set(MLQ.MLQLLAVE);
  ASSERT_EQ(ErrorCode(), 0);
  for (MLQ.Next(); ErrorCode() == 0; MLQ.Next()) {
    MLQ.RECORD.VALOR = MLQ.RECORD.VALOR * 2;
    MLQ.Put();
    ASSERT_EQ(ErrorCode(), 0) << "the rewrite waits for its batch";
  }
  MLQ.Close();
  EXPECT_FALSE(db.session().Commit());
  EXPECT_NE(db.session().connection().LastStatus().message().find("rewrite refused"),
            std::string::npos)
      << db.session().connection().LastStatus().message();
  EXPECT_EQ(db.Value("SELECT SUM(VALOR) FROM MLQ"), "30");
}

// A batched write that the server reports writing fewer rows than it sent
// (a trigger made after the file judged its table skips one) fails the
// transaction as a refused one does, naming what it wrote: the run never
// takes a row that stayed for one it wrote.
TEST_F(PostgresDriverTest, ABatchedWriteThatSkipsARowFailsTheTransaction) {
  for (const int way : {0, 1, 2, 3}) {
    // Rewrites or deletes; sent by the close, which waits for them, or by
    // a flush, which does not: the commit then reads their outcome.
    const bool deletes = way % 2 == 1;
    const bool flushed = way >= 2;
    SCOPED_TRACE(std::string(deletes ? "delete" : "rewrite") + (flushed ? ", flushed" : ""));
    PayrollDb db;
    db.AddLine("E1", "0100", 10);
    db.AddLine("E2", "0100", 20);
    db.AddLine("E3", "0100", 30);
    ASSERT_TRUE(db.session().Begin());
    MLQ.Open(kReadWrite | kDenyWrite);
    db.Exec(
        "CREATE FUNCTION skip_e2() RETURNS trigger AS $$ BEGIN IF OLD.EMPLEADO = 'E2' THEN "
        "RETURN NULL; END IF; IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$ "
        "LANGUAGE plpgsql");
    db.Exec(std::string("CREATE TRIGGER skip_e2 BEFORE ") + (deletes ? "DELETE" : "UPDATE") +
            " ON MLQ FOR EACH ROW EXECUTE FUNCTION skip_e2()");
    MLQ.ClearToLowest();
    MLQ.Set(MLQ.MLQLLAVE);
    ASSERT_EQ(ErrorCode(), 0);
    for (MLQ.Next(); ErrorCode() == 0; MLQ.Next()) {
      if (deletes) {
        MLQ.Delete();
      } else {
        MLQ.RECORD.VALOR = MLQ.RECORD.VALOR * 2;
        MLQ.Put();
      }
      ASSERT_EQ(ErrorCode(), 0) << "the write waits for its batch";
      EXPECT_FALSE(MLQ.WriteSkipped()) << "its outcome is known only when it is sent";
    }
    if (flushed) MLQ.Flush();
    MLQ.Close();
    EXPECT_FALSE(db.session().Commit());
    EXPECT_NE(db.session().connection().LastStatus().message().find(
                  std::string("the batched ") + (deletes ? "delete from" : "rewrite of") +
                  " MLQ wrote 2 of the 3 rows it sent"),
              std::string::npos)
        << db.session().connection().LastStatus().message();
    EXPECT_EQ(db.Value("SELECT SUM(VALOR) FROM MLQ"), "60");
  }
}

// Whether the operator's statement may change the database, as the driver
// reads it: the words of the statement count, wherever they stand and
// whatever separates them; literals, quoted names and comments do not. A
// text that does not read plainly is taken as one that may write.
TEST_F(PostgresDriverTest, WhatAStatementLocksOrWritesIsReadFromItsWordsAlone) {
  PayrollDb db;
  struct Case {
    const char* sql;
    bool read_only;
  };
  const Case cases[] = {
      {"SELECT 1", true},
      {"select empleado from nvn", true},
      {"(SELECT 1)", true},
      {"/* first */ SELECT 1", true},
      {"-- a note\nSELECT 1", true},
      {"SELECT * FROM NVN WHERE EMPLEADO = ' FOR UPDATE'", true},
      {"SELECT * FROM NVN WHERE EMPLEADO = ' INTO '", true},
      {"SELECT * FROM NVN WHERE EMPLEADO = E'it\\'s FOR UPDATE'", true},
      {"SELECT $q$ FOR SHARE $q$", true},
      {"SELECT 1 AS \" INTO \"", true},
      {"SELECT 1 -- FOR UPDATE", true},
      {"SELECT 1 /* INTO x */", true},
      {"SELECT * FROM NVN FOR UPDATE", false},
      {"SELECT * FROM NVN for update", false},
      {"SELECT * FROM NVN FOR/**/UPDATE", false},
      {"SELECT * FROM NVN\nFOR UPDATE", false},
      {"SELECT * FROM NVN FOR\tSHARE", false},
      {"SELECT * FROM NVN FOR NO KEY UPDATE", false},
      {"SELECT * FROM NVN FOR KEY SHARE", false},
      {"SELECT * FROM NVN FOR SHARE", false},
      {"SELECT * INTO NVN_COPY FROM NVN", false},
      {"SELECT *\nINTO NVN_COPY FROM NVN", false},
      {"SELECT *INTO NVN_COPY FROM NVN", false},
      {"SELECT 'unterminated", false},
      {"INSERT INTO NVN (EMPLEADO) VALUES ('E1')", false},
      {"UPDATE NVN SET VALOR = 1", false},
      {"DELETE FROM NVN", false},
      {"WITH d AS (DELETE FROM NVN RETURNING *) SELECT * FROM d", false},
      {"/* SELECT */ DELETE FROM NVN", false},
  };
  Connection& c = db.session().connection();
  for (const Case& k : cases) {
    std::unique_ptr<Statement> st;
    ASSERT_TRUE(c.Prepare(k.sql, StatementKind::kPassThrough, &st).ok()) << k.sql;
    EXPECT_EQ(st->ReadOnly(), k.read_only) << k.sql;
  }
}

// The purge's pass-through statement uses the index once NVN has grown in
// the run, even when NVN was analyzed while empty. Prepared once for the
// whole session, the server would keep the generic plan that it made after
// five executions while the table looked empty: a scan of the whole table
// per employee.
TEST_F(PostgresDriverTest, PassThroughStatementsFollowTheTableAsItGrows) {
  PayrollDb db;
  db.Exec("ANALYZE NVN");
  ASSERT_TRUE(db.session().Begin());
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.Stream();
  auto purge = [](const std::string& code) {
    return "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND NVN.ANO || "
           "NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = '" +
           code + "'";
  };
  // As a run does: each employee's purge, then the employee's novelties.
  for (int e = 0; e < 2000; ++e) {
    const std::string code = "E" + std::to_string(e);
    NVN.Send(purge(code));
    ASSERT_EQ(ErrorCode(), 0) << Error() << " " << FileError();
    ASSERT_NE(Access::NVN.Next(), 0) << "nothing of " << code << " yet";
    for (int i = 0; i < 10; ++i) {
      NVN.Clear();
      NVN.RECORD.TIPO_NOM = "01";
      NVN.RECORD.CLASE_NOM = "1";
      NVN.RECORD.ANO = "2026";
      NVN.RECORD.MES = "12";
      NVN.RECORD.PERIODO = "1";
      NVN.RECORD.EMPLEADO = code;
      NVN.RECORD.VALOR = i;
      NVN.Add();
      ASSERT_EQ(ErrorCode(), 0);
    }
  }
  NVN.Send(purge("E7"));
  int rows = 0;
  while (Access::NVN.Next() == 0) ++rows;
  EXPECT_EQ(rows, 10);
  // The plan that the statement's next execution gets.
  Connection& c = db.session().connection();
  std::unique_ptr<Statement> last;
  (void)c.Prepare(
      "SELECT name FROM pg_prepared_statements WHERE statement LIKE 'SELECT * FROM NVN %' "
      "ORDER BY prepare_time DESC, name DESC LIMIT 1",
      &last);
  ASSERT_TRUE(last);
  bool more = false;
  ASSERT_TRUE(last->Step(&more) && more);
  const std::string name(last->ColumnText(0));
  last.reset();
  std::unique_ptr<Statement> plan;
  (void)c.Prepare("EXPLAIN EXECUTE " + name + "('01', '1', '2026121', 'E7')", &plan);
  ASSERT_TRUE(plan) << c.LastStatus().message();
  std::string text;
  for (bool step_row = false; plan->Step(&step_row).ok() && step_row;)
    text += std::string(plan->ColumnText(0)) + "\n";
  plan.reset();
  EXPECT_NE(text.find("nvn_purge"), std::string::npos) << text;
  EXPECT_EQ(text.find("Seq Scan"), std::string::npos) << text;
  NVN.Close();
  EXPECT_TRUE(db.session().Rollback().ok());
}

// Batched writes go out without waiting for the server. One that the server
// refuses fails the next statement that waits, with the server's own text,
// and every later one of the transaction; nothing of the transaction stays,
// and the connection serves the next one.
TEST_F(PostgresDriverTest, ARefusedBatchedWriteFailsTheRestOfTheTransaction) {
  PayrollDb db;
  db.AddConcept("0300");
  ASSERT_TRUE(db.session().Begin());
  NVN.Open(kReadWrite | kDenyWrite);
  // Made once the file is open, which judged its table then: its adds wait
  // for their batch.
  db.RefuseInserts("NVN", "NEW.EMPLEADO = 'E7'");
  CPT.Open();
  NVN.Stream();
  for (int i = 0; i < 10; ++i) {
    NVN.Clear();
    NVN.RECORD.EMPLEADO = "E" + std::to_string(i);
    NVN.Add();
    ASSERT_EQ(ErrorCode(), 0);
  }
  NVN.Flush();
  // Whatever waits next reports the refusal: a get, a count, a walk, an
  // open.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SCOPED_TRACE(attempt);
    CPT.Clear();
    CPT.RECORD.CONCEPTO = "0300";
    switch (attempt) {
      case 0:
        CPT.Get(CPT.CPTLLAVE);
        break;
      case 1:
        CPT.Records();
        break;
      case 2:
        CPT.Set(CPT.CPTLLAVE);
        if (ErrorCode() == 0) CPT.Next();
        break;
      default:
        CAD.Open();
        break;
    }
    EXPECT_EQ(ErrorCode(), kDriverError);
    EXPECT_NE(FileError().find("refused"), std::string::npos) << FileError();
  }
  EXPECT_FALSE(db.session().Commit());
  EXPECT_NE(db.session().connection().LastStatus().message().find("refused"), std::string::npos)
      << db.session().connection().LastStatus().message();
  CPT.Close();
  NVN.Close();

  // Nothing was kept, and the next transaction works.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
  ASSERT_TRUE(db.session().Begin());
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.Stream();
  NVN.Clear();
  NVN.RECORD.EMPLEADO = "E1";
  NVN.Add();
  NVN.Close();
  EXPECT_EQ(ErrorCode(), 0) << FileError();
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "1");
}

// The one value of the query `st` runs, as text; "" and a failed test when
// it gives no row.
std::string OnlyValue(Statement& st) {
  bool row = false;
  const Status s = st.Step(&row);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(row);
  const std::string value = row ? std::string(st.ColumnText(0)) : "";
  st.Reset();
  return value;
}

// A query sent ahead and forgotten before its result was read: its result
// is read and dropped in its turn, and neither the statement that runs
// next nor the same statement sent ahead again takes it for its own.
TEST_F(PostgresDriverTest, AQueryAheadForgottenUnreadIsTakenByNoStatement) {
  PayrollDb db;
  Connection& c = db.session().connection();
  std::unique_ptr<Statement> ahead, other;
  ASSERT_TRUE(c.Prepare("SELECT $1::text", StatementKind::kBounded, &ahead));
  ASSERT_TRUE(c.Prepare("SELECT $1::text || '!'", StatementKind::kBounded, &other));
  ASSERT_TRUE(c.Begin());
  bool sent = false;
  ahead->BindText(1, "forgotten");
  ASSERT_TRUE(ahead->SendAhead(&sent));
  ASSERT_TRUE(sent);
  ahead->Reset();
  other->BindText(1, "own");
  EXPECT_EQ(OnlyValue(*other), "own!");

  ahead->BindText(1, "forgotten again");
  ASSERT_TRUE(ahead->SendAhead(&sent));
  ahead->Reset();
  ahead->BindText(1, "second");
  ASSERT_TRUE(ahead->SendAhead(&sent));
  ASSERT_TRUE(sent);
  EXPECT_EQ(OnlyValue(*ahead), "second");
  other->BindText(1, "last");
  EXPECT_EQ(OnlyValue(*other), "last!");
  ASSERT_TRUE(c.Commit());
}

// A query sent ahead that the server refuses has failed the transaction,
// whether its result was taken or forgotten: every later statement fails
// with the server's own reason, and so does the commit.
TEST_F(PostgresDriverTest, AFailedQueryAheadIsTheTransactionsFailure) {
  PayrollDb db;
  Connection& c = db.session().connection();
  std::unique_ptr<Statement> divide, other;
  ASSERT_TRUE(c.Prepare("SELECT 10 / $1::int", StatementKind::kBounded, &divide));
  ASSERT_TRUE(c.Prepare("SELECT $1::text", StatementKind::kBounded, &other));
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken" : "forgotten");
    ASSERT_TRUE(c.Begin());
    divide->BindInt(1, 0);
    bool sent = false;
    ASSERT_TRUE(divide->SendAhead(&sent));
    ASSERT_TRUE(sent);
    bool row = false;
    if (taken) {
      const Status s = divide->Step(&row);
      EXPECT_FALSE(s.ok());
      EXPECT_NE(s.message().find("division by zero"), std::string::npos) << s.message();
    }
    divide->Reset();
    for (int i = 0; i < 2; ++i) {
      other->BindText(1, "x");
      const Status s = other->Step(&row);
      other->Reset();
      EXPECT_FALSE(s.ok());
      EXPECT_NE(s.message().find("division by zero"), std::string::npos) << i << s.message();
    }
    EXPECT_FALSE(c.Commit());
    EXPECT_NE(c.LastStatus().message().find("division by zero"), std::string::npos)
        << c.LastStatus().message();
    (void)c.Rollback();
  }
}

// Outside a transaction every read sees what is committed when it is
// made: a walk sends no batch ahead there. Another connection changes every
// row once the walk has read its first batch; the rows still read as they
// were are those of that batch. Inside a transaction, for contrast, the
// batch sent ahead as the first was read is as it was too.
TEST_F(PostgresDriverTest, AWalkOutsideATransactionReadsEachBatchWhenItIsTaken) {
  PayrollDb db;
  const int rows = 100;
  for (int i = 0; i < rows; ++i) {
    db.Exec("INSERT INTO NVN (EMPLEADO, CONSECUTIVO, VALOR) VALUES ('E" + std::to_string(100 + i) +
            "', " + std::to_string(i) + ", 0)");
  }
  std::unique_ptr<Connection> other;
  const Status opened = OpenDatabase(db.path(), &other);
  ASSERT_TRUE(other) << opened.message();
  // A round trip of the walk's connection: what it sent before has run.
  std::unique_ptr<Statement> ping;
  ASSERT_TRUE(db.session().connection().Prepare("SELECT 'pong'", StatementKind::kBounded, &ping));
  // The rows read before the first that shows the change, every later one
  // showing it.
  int round = 0;
  auto unchanged_rows = [&](bool in_transaction) {
    if (in_transaction) {
      EXPECT_TRUE(db.session().Begin());
    }
    NVN.Open(kReadOnly);
    // A walk of three rows first: the walk after it reads four at first.
    NVN.ClearToLowest();
    NVN.Set(NVN.NVNLLAVE);
    for (int i = 0; i < 3; ++i) NVN.Next();
    NVN.ClearToLowest();
    NVN.Set(NVN.NVNLLAVE);
    NVN.Next();
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(OnlyValue(*ping), "pong");
    ++round;
    EXPECT_TRUE(other->Execute("UPDATE NVN SET VALOR = " + std::to_string(round)));
    int unchanged = 1, read = 1;
    for (NVN.Next(); ErrorCode() == 0; NVN.Next()) {
      if (NVN.RECORD.VALOR == round - 1 && unchanged == read) ++unchanged;
      EXPECT_TRUE(NVN.RECORD.VALOR == round || read < unchanged) << NVN.RECORD.EMPLEADO.view();
      ++read;
    }
    EXPECT_EQ(read, rows);
    NVN.Close();
    if (in_transaction) {
      EXPECT_TRUE(db.session().Commit());
    }
    return unchanged;
  };
  const int outside = unchanged_rows(false);
  const int inside = unchanged_rows(true);
  EXPECT_GT(outside, 1);
  EXPECT_LT(outside, inside);
}

// What a statement's columns give, every call of ResultRow on every column
// of one row, the reals by their bits.
struct SeenColumn {
  bool null = false;
  ColumnKind kind = ColumnKind::kNull;
  int64_t integer = 0;
  uint64_t real = 0;
  std::string text;
  ColumnData data{};
  std::string data_bytes;

  bool operator==(const SeenColumn& o) const {
    return null == o.null && kind == o.kind && integer == o.integer && real == o.real &&
           text == o.text && data.kind == o.data.kind && data.integer == o.data.integer &&
           std::memcmp(&data.real, &o.data.real, sizeof data.real) == 0 &&
           data_bytes == o.data_bytes;
  }
};

uint64_t Bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::vector<SeenColumn> SeenRow(const Statement& st) {
  const int n = st.ColumnCount();
  std::vector<ColumnData> data(static_cast<size_t>(n));
  st.Columns(0, n, data.data());
  std::vector<SeenColumn> row(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    SeenColumn& s = row[static_cast<size_t>(c)];
    s.null = st.IsNull(c);
    s.kind = st.KindOf(c);
    s.integer = st.ColumnInt(c);
    s.real = Bits(st.ColumnReal(c));
    s.text = std::string(st.ColumnText(c));
    s.data.kind = data[static_cast<size_t>(c)].kind;
    switch (s.data.kind) {
      case ColumnKind::kInteger:
        s.data.integer = data[static_cast<size_t>(c)].integer;
        break;
      case ColumnKind::kReal:
        s.data.real = data[static_cast<size_t>(c)].real;
        break;
      case ColumnKind::kText:
      case ColumnKind::kBlob:
        s.data_bytes = std::string(data[static_cast<size_t>(c)].bytes);
        break;
      case ColumnKind::kNull:
        break;
    }
  }
  return row;
}

std::vector<std::vector<SeenColumn>> SeenRows(Statement& st) {
  std::vector<std::vector<SeenColumn>> rows;
  for (;;) {
    bool row = false;
    const Status s = st.Step(&row);
    EXPECT_TRUE(s) << s.message();
    if (!row) break;
    rows.push_back(SeenRow(st));
  }
  st.Reset();
  return rows;
}

// Results come in binary form once a statement's columns are known to be of
// types read in that form: a get's runs after its first, a walk's fetches
// after its first. Each value reads exactly as its text does, through
// every call, at the ends of each type's range; a column of another type
// keeps the whole result in text form.
TEST_F(PostgresDriverTest, ValuesReadInBinaryFormAreExactlyThoseOfTheirText) {
  PayrollDb db;
  Connection& conn = db.session().connection();
  // Every byte a text may hold in UTF-8: each character below 128, each
  // continuation byte after one lead, and each lead byte.
  std::string every_byte;
  for (int b = 1; b < 128; ++b) every_byte.push_back(static_cast<char>(b));
  for (int b = 0x80; b < 0xC0; ++b) every_byte += std::string{'\xC2', static_cast<char>(b)};
  for (int b = 0xC3; b < 0xE0; ++b) every_byte += std::string{static_cast<char>(b), '\x80'};
  every_byte += "\xE0\xA0\x80";
  for (int b = 0xE1; b < 0xF0; ++b) every_byte += std::string{static_cast<char>(b), '\x80', '\x80'};
  every_byte += "\xF0\x90\x80\x80";
  for (int b = 0xF1; b < 0xF5; ++b) {
    every_byte += std::string{static_cast<char>(b), '\x80', '\x80', '\x80'};
  }
  const std::vector<std::string> reals = {"1.7976931348623157e308",
                                          "-1.7976931348623157e308",
                                          "2.2250738585072014e-308",
                                          "5e-324",
                                          "-4.9406564584124654e-324",
                                          "-0",
                                          "0",
                                          "0.3333333333333333",
                                          "0.1",
                                          "1e15",
                                          "123456789012345",
                                          "1e-5",
                                          "0.0001",
                                          "-1.5e-7",
                                          "9007199254740993",
                                          "2.5e-310",
                                          "NaN",
                                          "Infinity",
                                          "-Infinity",
                                          "100",
                                          "1e22",
                                          "12345.678"};
  const std::vector<std::string> numerics = {"0",
                                             "-0.00",
                                             "123.45",
                                             "-99999999999999999999.123456789",
                                             "0.0001",
                                             "0.00000001",
                                             "1e-20",
                                             "NaN",
                                             "10000",
                                             "9999.9999",
                                             "1.10",
                                             "Infinity",
                                             "-Infinity",
                                             "1.7976931348623157e308",
                                             "1" + std::string(400, '0'),
                                             "-1e400",
                                             "0.5",
                                             "100000000.01"};
  const std::vector<std::string> dates = {
      "4713-01-01 BC", "5874897-12-31", "0001-01-01", "9999-12-31", "10000-01-01", "2000-01-01",
      "2000-02-29",    "1900-03-01",    "1999-12-31", "infinity",   "-infinity",   "0044-03-15 BC",
      "0001-12-31 BC", "1582-10-04",    "1970-01-01", "2024-02-29"};
  const std::vector<std::string> integers = {"0", "1", "-1", "32767", "-32768"};
  const std::vector<std::string> bigs = {"9223372036854775807", "-9223372036854775808", "0",
                                         "2147483647", "-2147483648"};
  const std::vector<std::string> texts = {every_byte, "", " ", "ab  ", "\xE2\x82\xAC", "'\"\\"};
  db.Exec(
      "CREATE TABLE quirv_forms (k int4, i2 int2, i4 int4, i8 int8, f8 float8, n numeric, "
      "n2 numeric(12,2), t text, v varchar(900), c char(6), d date)");
  std::unique_ptr<Statement> add;
  ASSERT_TRUE(
      conn.Prepare("INSERT INTO quirv_forms VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                   StatementKind::kBounded, &add));
  const size_t base = reals.size() > dates.size() ? reals.size() : dates.size();
  ASSERT_LT(base + 1, 32u);
  for (size_t k = 0; k <= base; ++k) {
    add->BindInt(1, static_cast<int64_t>(k));
    auto pick = [&](int index, const std::vector<std::string>& values) {
      if (k == base) {
        add->BindNull(index);  // a row of NULLs
      } else {
        add->BindText(index, values[k % values.size()]);
      }
    };
    pick(2, integers);
    pick(3, {bigs[3], bigs[4], "7", "-7", "0"});
    pick(4, bigs);
    pick(5, reals);
    pick(6, numerics);
    pick(7, {"0.01", "-9999999999.99", "1.50", "0"});
    pick(8, texts);
    pick(9, texts);
    pick(10, {"a", "abcdef", "", "\xE2\x82\xAC"});
    pick(11, dates);
    bool added = false;
    ASSERT_TRUE(add->Step(&added)) << conn.LastStatus().message();
    add->Reset();
  }
  // Three copies: a walk's first fetch of 32 rows leaves two of each to
  // the fetches in binary form.
  db.Exec(
      "INSERT INTO quirv_forms SELECT k + 100, i2, i4, i8, f8, n, n2, t, v, c, d "
      "FROM quirv_forms");
  db.Exec(
      "INSERT INTO quirv_forms SELECT k + 200, i2, i4, i8, f8, n, n2, t, v, c, d "
      "FROM quirv_forms WHERE k < 100");
  const std::string select = "SELECT k, i2, i4, i8, f8, n, n2, t, v, c, d FROM quirv_forms ";
  std::unique_ptr<Statement> get;
  ASSERT_TRUE(conn.Prepare(select + "WHERE k < 100 ORDER BY k", StatementKind::kBounded, &get));
  const auto text = SeenRows(*get);
  ASSERT_EQ(text.size(), base + 1);
  EXPECT_EQ(text[3][4].text, "5e-324");
  EXPECT_EQ(text[0][10].text, "4713-01-01 BC");
  EXPECT_EQ(SeenRows(*get), text);
  bool sent = false;
  ASSERT_TRUE(conn.Begin());
  ASSERT_TRUE(get->SendAhead(&sent));
  EXPECT_TRUE(sent);
  EXPECT_EQ(SeenRows(*get), text);
  std::unique_ptr<Statement> walk;
  ASSERT_TRUE(conn.Prepare(select + "ORDER BY k", StatementKind::kScan, &walk));
  for (int round = 0; round < 2; ++round) {
    const auto walked = SeenRows(*walk);
    ASSERT_EQ(walked.size(), 3 * (base + 1));
    for (size_t r = 0; r < walked.size(); ++r) {
      auto expected = text[r % (base + 1)];
      expected[0] = walked[r][0];  // k
      EXPECT_EQ(walked[r], expected) << "row " << r;
    }
  }
  ASSERT_TRUE(conn.Commit());
  // A column of a type not read in binary form: the results stay text.
  std::unique_ptr<Statement> other;
  ASSERT_TRUE(
      conn.Prepare("SELECT f8, CAST(k AS float4) / CAST(3 AS float4), d, "
                   "timestamp '2000-01-01 12:00' + k * interval '1 h' FROM quirv_forms "
                   "WHERE k < 100 AND f8 <> 'NaN' ORDER BY k",
                   StatementKind::kBounded, &other));
  const auto first = SeenRows(*other);
  ASSERT_GT(first.size(), 1u);
  EXPECT_EQ(first[1][1].text, "0.33333334");
  EXPECT_EQ(SeenRows(*other), first);
}

// The batches' arrays go in binary form where each value is exactly what
// its text gives the server: rows written in batches of many (in binary
// form, and in text form for a batch holding a NaN, from that row on) and
// rows written one by one (their values as text) store the same bits, the
// extremes and every byte a text may hold included; the same rows
// rewritten in batches too.
TEST_F(PostgresDriverTest, BatchesInBinaryFormStoreExactlyWhatTheirTextWould) {
  PayrollDb db;
  Connection& conn = db.session().connection();
  std::string every_byte;
  for (int b = 1; b < 128; ++b) every_byte.push_back(static_cast<char>(b));
  for (int b = 0x80; b < 0xC0; ++b) every_byte += std::string{'\xC2', static_cast<char>(b)};
  every_byte += "\xF4\x8F\xBF\xBF";
  const double reals[] = {
      DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, -4.9406564584124654e-324, -0.0,     0.0,
      1.0 / 3, 0.1,      1e15,    1e-5,   9007199254740993.0,       HUGE_VAL, -HUGE_VAL,
      2.5e-310};
  const int64_t longs[] = {INT32_MAX, INT32_MIN, 0, -1, 7};
  const int64_t shorts[] = {INT16_MAX, INT16_MIN, 0, 255, -1};
  const std::string texts[] = {every_byte, "", "\"q\" \\ {a,b} NULL", " ", "\xE2\x82\xAC"};
  const std::vector<FieldInfo> fields = {{"k", FieldType::kLong, 9, nullptr, nullptr, nullptr},
                                         {"f", FieldType::kReal, 8, nullptr, nullptr, nullptr},
                                         {"l", FieldType::kLong, 9, nullptr, nullptr, nullptr},
                                         {"s", FieldType::kShort, 4, nullptr, nullptr, nullptr},
                                         {"t", FieldType::kText, 900, nullptr, nullptr, nullptr},
                                         {"g", FieldType::kReal, 8, nullptr, nullptr, nullptr}};
  for (const char* table : {"quirv_many", "quirv_one"}) {
    db.Exec(std::string("CREATE TABLE ") + table +
            " (id bigserial, k int4, f float8, l int4, s int2, t text, g float8)");
  }
  const int rows = 700;  // a batch of 500 and one of 200
  // The values of row r in round `round` (0 added, 1 rewritten); -1 binds
  // NULL everywhere.
  auto bind = [&](Parameters& p, int first, int r, int round) {
    p.BindInt(first, r);
    const size_t i = static_cast<size_t>(r + round);
    if (r % 97 == 5) {
      for (int c = 1; c < 6; ++c) p.BindNull(first + c);
      return;
    }
    p.BindReal(first + 1, reals[i % std::size(reals)]);
    p.BindInt(first + 2, longs[i % std::size(longs)]);
    p.BindInt(first + 3, shorts[i % std::size(shorts)]);
    p.BindText(first + 4, texts[i % std::size(texts)]);
    // A NaN in the first batch only: that batch's column goes as text.
    if (r == 300) {
      p.BindReal(first + 5, std::nan(""));
    } else if (r % 3 == 0) {
      p.BindInt(first + 5, r * 1000003);
    } else {
      p.BindReal(first + 5, r / 7.0);
    }
  };
  ASSERT_TRUE(conn.Begin());
  std::unique_ptr<BulkStatement> many, one;
  ASSERT_TRUE(conn.PrepareBulk(Connection::BulkKind::kAdd, "quirv_many", fields, "id", &many));
  ASSERT_TRUE(conn.PrepareBulk(Connection::BulkKind::kAdd, "quirv_one", fields, "id", &one));
  for (int r = 0; r < rows; ++r) {
    bind(*many, 1, r, 0);
    many->AppendRow();
    if (r % 500 == 499) {
      ASSERT_TRUE(many->SendLater());
    }
    bind(*one, 1, r, 0);
    one->AppendRow();
    ASSERT_TRUE(one->Send());
  }
  ASSERT_TRUE(many->Send());
  ASSERT_TRUE(conn.Commit());
  const std::string stored = "SELECT k, float8send(f), l, s, t, float8send(g) FROM %s ORDER BY k";
  auto query = [&](const char* table) {
    std::string q = stored;
    q.replace(q.find("%s"), 2, table);
    return db.Query(q);
  };
  const Rows added = query("quirv_one");
  ASSERT_EQ(added.size(), static_cast<size_t>(rows));
  EXPECT_EQ(query("quirv_many"), added);

  // Rewritten in batches by identity: the same values as rows added one by
  // one with them.
  ASSERT_TRUE(conn.Begin());
  std::unique_ptr<BulkStatement> rewrite;
  ASSERT_TRUE(
      conn.PrepareBulk(Connection::BulkKind::kUpdate, "quirv_many", fields, "id", &rewrite));
  for (int r = 0; r < rows; ++r) {
    rewrite->BindInt(1, r + 1);  // the identities 1 to rows, in k's order
    bind(*rewrite, 2, r, 1);
    rewrite->AppendRow();
  }
  ASSERT_TRUE(rewrite->Send());
  db.Exec("DELETE FROM quirv_one");
  for (int r = 0; r < rows; ++r) {
    bind(*one, 1, r, 1);
    one->AppendRow();
    ASSERT_TRUE(one->Send());
  }
  ASSERT_TRUE(conn.Commit());
  const Rows rewritten = query("quirv_one");
  EXPECT_NE(rewritten, added);
  EXPECT_EQ(query("quirv_many"), rewritten);
}

// A numeric column may hold a number that no double can: it is read as an
// infinity of its sign, which no field takes for a finite value, and never
// as some finite number.
TEST_F(PostgresDriverTest, ANumericBeyondTheDoublesRangeIsReadAsAnInfinity) {
  PayrollDb db;
  std::unique_ptr<Statement> st;
  ASSERT_TRUE(db.session().connection().Prepare(
      "SELECT CAST(repeat('9', 400) AS numeric), -CAST('1e400' AS numeric), "
      "CAST('1.7976931348623157e308' AS numeric)",
      StatementKind::kBounded, &st));
  bool row = false;
  ASSERT_TRUE(st->Step(&row));
  ASSERT_TRUE(row);
  EXPECT_EQ(st->KindOf(0), ColumnKind::kReal);
  EXPECT_EQ(st->ColumnReal(0), HUGE_VAL);
  EXPECT_EQ(st->ColumnReal(1), -HUGE_VAL);
  EXPECT_EQ(st->ColumnReal(2), 1.7976931348623157e308);
  ColumnData columns[3];
  st->Columns(0, 3, columns);
  EXPECT_EQ(columns[0].real, HUGE_VAL);
  EXPECT_EQ(columns[1].real, -HUGE_VAL);
  EXPECT_EQ(columns[2].real, 1.7976931348623157e308);
}

TEST_F(PostgresDriverTest, ConnectionLostMidRunLeavesNothingHalfWritten) {
  FixClock(2026, 12, 22);
  PayrollDb db;
  db.AddConcept("9000");
  db.AddConcept("0300");
  db.AddPeriodControl();
  for (int i = 0; i < 5; ++i) {
    const std::string e = "E" + std::to_string(i);
    db.AddEmployee(e, "01", "1", "P", "N", "S");
    db.AddLine(e, "0300", 10 + i);
  }
  const std::string before = db.Digest();
  const std::string pid = db.Value("SELECT pg_backend_pid()");

  RecordingOperator op;
  int employees = 0;
  op.on_refresh = [&] {
    if (++employees != 3) return;
    // The server goes away under the run.
    std::unique_ptr<Connection> admin;
    const Status opened = OpenDatabase(db.path(), &admin);
    ASSERT_TRUE(admin) << opened.message();
    ASSERT_TRUE(admin->Execute("SELECT pg_terminate_backend(" + pid + ")"));
  };
  EXPECT_FALSE(TryRunQuirv(db, Payroll()));
  bool reported = false;
  for (const auto& s : op.shown) {
    reported = reported || (s.kind == "stop" && s.text.find("File System Error") == 0);
  }
  EXPECT_TRUE(reported) << "the driver's error reaches the operator";

  // Another connection finds every table as it was.
  std::string error;
  std::unique_ptr<Session> fresh;
  error = Session::Open(db.path(), &fresh).message();
  ASSERT_TRUE(fresh) << error;
  for (File* f : zorda::AllFiles()) f->ReleaseSession();
  Session::SetCurrent(fresh.get());
  std::string after;
  for (File* f : zorda::AllFiles()) {
    after += "[" + f->table() + "]\n";
    std::unique_ptr<Statement> st;
    (void)fresh->connection().Prepare("SELECT * FROM " + f->table() + " ORDER BY ID", &st);
    ASSERT_TRUE(st);
    for (bool more = false; st->Step(&more).ok() && more;) {
      for (int c = 0; c < st->ColumnCount(); ++c) {
        after += st->KindOf(c) == ColumnKind::kNull   ? "NULL"
                 : st->KindOf(c) == ColumnKind::kReal ? DefaultText(st->ColumnReal(c))
                                                      : std::string(st->ColumnText(c));
        after += "|";
      }
      after += "\n";
    }
  }
  Session::SetCurrent(&db.session());
  EXPECT_EQ(after, before);
  RestoreClock();
}

}  // namespace
}  // namespace quirv::testing
