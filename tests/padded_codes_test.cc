// The same purge on both databases: texts compare with trailing spaces not
// significant, so an employee code padded with spaces in EMP or in NVN
// purges the same novelties on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "data/dictionary.h"
#include "platform/drivers/text_comparisons.h"
#include "platform/session/session.h"
#include "platform/values/number_text.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

Rows QueryOn(Connection& c, const std::string& sql) {
  Rows rows;
  std::unique_ptr<Statement> st;
  (void)c.Prepare(sql, &st);
  EXPECT_NE(st, nullptr) << sql << ": " << c.LastStatus().message();
  if (!st) return rows;
  for (bool more = false; st->Step(&more).ok() && more;) {
    std::vector<std::string> row;
    for (int i = 0; i < st->ColumnCount(); ++i) {
      row.push_back(st->KindOf(i) == ColumnKind::kReal ? DefaultText(st->ColumnReal(i))
                                                       : std::string(st->ColumnText(i)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void ExecOn(Connection& c, const std::string& sql) {
  ASSERT_TRUE(c.Execute(sql)) << sql << ": " << c.LastStatus().message();
}

// What a payroll holds after two runs of its period, codes without their
// trailing spaces.
const char* kOutcome =
    "SELECT rtrim(EMPLEADO), ENVIO, CONSECUTIVO, CONCEPTO, VALOR, HORAS FROM NVN "
    "ORDER BY rtrim(EMPLEADO), ENVIO, CONSECUTIVO, CONCEPTO, VALOR";
const char* kLines =
    "SELECT rtrim(EMPLEADO), CONCEPTO, VALOR, HORAS FROM MLQ "
    "ORDER BY rtrim(EMPLEADO), CONCEPTO, VALOR, HORAS";

// A demo payroll run once with dispatch 01; then, when `pad` is set, some
// employee codes get trailing spaces in EMP and some earlier novelties in
// NVN; then the period is run again with dispatch 02, which purges the
// employees' novelties of the first run.
void TwoRuns(const TempDir& dir, const std::string& target, Connection& c, int seed, bool pad,
             int every) {
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", target, "--employees", "25", "--lines", "300",
                             "--seed", std::to_string(seed)})
                .status,
            0);
  Payroll p;
  ASSERT_EQ(RunCommand(dir, RunArguments(target, p)).status, 0);
  if (pad) {
    ExecOn(c, "UPDATE EMP SET EMPLEADO = EMPLEADO || ' ' WHERE ID % " + std::to_string(every) +
                  " = 0");
    ExecOn(c, "UPDATE NVN SET EMPLEADO = EMPLEADO || '  ' WHERE ID % " + std::to_string(every) +
                  " = 1");
  }
  p.dispatch = "02";
  const CommandOutcome o = RunCommand(dir, RunArguments(target, p, {"--batch", "--rerun"}));
  ASSERT_EQ(o.status, 0) << o.err;
}

TEST(PaddedCodesTest, SameRowsWithAndWithoutPaddingOnBothDrivers) {
  std::mt19937 random(1224);
  for (int round = 0; round < 3; ++round) {
    const int seed = static_cast<int>(random() % 1000);
    const int every = 2 + static_cast<int>(random() % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", every " + std::to_string(every));
    TempDir dir;
    // The current driver, padded; SQLite, padded and not.
    PayrollDb db;
    TwoRuns(dir, db.path(), db.session().connection(), seed, true, every);
    std::string error;
    const std::string padded_file = dir.File("padded.db");
    const std::string plain_file = dir.File("plain.db");
    std::unique_ptr<Session> padded;
    error = Session::Open(padded_file, &padded).message();
    ASSERT_NE(padded, nullptr) << error;
    std::unique_ptr<Session> plain;
    error = Session::Open(plain_file, &plain).message();
    ASSERT_NE(plain, nullptr) << error;
    TwoRuns(dir, padded_file, padded->connection(), seed, true, every);
    TwoRuns(dir, plain_file, plain->connection(), seed, false, every);

    const Rows expected = QueryOn(plain->connection(), kOutcome);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(QueryOn(padded->connection(), kOutcome), expected);
    EXPECT_EQ(QueryOn(db.session().connection(), kOutcome), expected);
    // No novelty of the first run is left.
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'"), "0");
    EXPECT_EQ(QueryOn(db.session().connection(), kLines), QueryOn(plain->connection(), kLines));
  }
}

// The purge's statement as the runtime sends it on PostgreSQL: each text
// column that stands alone beside a quoted text compares under the key
// expression, and the index NVN_PURGE serves it whole.
TEST(PaddedCodesTest, PurgeStatementComparesByTheTextRuleAndUsesItsIndex) {
  PayrollDb db;
  Connection& c = db.session().connection();
  const std::string purge =
      "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND NVN.ANO || "
      "NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = 'O''B ''x'";
  const std::string sent = CompareTextsByKeyRule(purge, NVN.desc(), "NVN", c.dialect());
  if (!OnPostgres()) {
    EXPECT_EQ(sent, purge);
    return;
  }
  EXPECT_EQ(sent,
            "SELECT * FROM NVN  WHERE rtrim(NVN.TIPO_NOM, ' ') = rtrim('01', ' ') AND "
            "rtrim(NVN.CLASE_NOM, ' ') = rtrim('1', ' ') AND NVN.ANO || NVN.MES || "
            "NVN.PERIODO = '2026121' AND rtrim(NVN.EMPLEADO, ' ') = rtrim('O''B ''x', ' ')");
  // Left as written: another table's column, a number, a comparison that is
  // not equality, a literal with a prefix, a statement with a comment.
  for (const std::string& same :
       {std::string("SELECT * FROM NVN WHERE CPT.CONCEPTO = 'x'"),
        std::string("SELECT * FROM NVN WHERE VALOR = '1'"),
        std::string("SELECT * FROM NVN WHERE EMPLEADO <= 'x' AND EMPLEADO >= 'x'"),
        std::string("SELECT * FROM NVN WHERE EMPLEADO = E'x'"),
        std::string("SELECT * FROM NVN WHERE ANO = '1' /* unterminated")}) {
    EXPECT_EQ(CompareTextsByKeyRule(same, NVN.desc(), "NVN", c.dialect()), same);
  }
  EXPECT_EQ(CompareTextsByKeyRule("DELETE FROM NVN WHERE (empleado = 'E1 ') OR ATR_1 = ''",
                                  NVN.desc(), "NVN", c.dialect()),
            "DELETE FROM NVN WHERE (rtrim(empleado, ' ') = rtrim('E1 ', ' ')) OR "
            "rtrim(ATR_1, ' ') = rtrim('', ' ')");
  EXPECT_EQ(
      CompareTextsByKeyRule("SELECT * FROM NVN WHERE /* ANO = 'x' */ ANO = 'y' -- ANO = 'z'",
                            NVN.desc(), "NVN", c.dialect()),
      "SELECT * FROM NVN WHERE /* ANO = 'x' */ rtrim(ANO, ' ') = rtrim('y', ' ') -- ANO = 'z'");

  // Enough novelties of twelve periods that an index pays, then the plan
  // of the statement: every term of it is a condition of the index.
  db.Exec(
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
      "SELECT '01', '1', '2026', lpad(((g / 7) % 12 + 1)::text, 2, '0'), '1', "
      "'E' || (g % 5000), '0100', g FROM generate_series(1, 50000) AS g");
  db.Exec("ANALYZE NVN");
  const Rows plan = db.Query("EXPLAIN " + sent);
  std::string text;
  for (const auto& row : plan) text += row[0] + "\n";
  EXPECT_NE(text.find("nvn_purge"), std::string::npos) << text;
  EXPECT_NE(text.find("Index Cond"), std::string::npos) << text;
  EXPECT_NE(text.find("periodo) = '2026121'"), std::string::npos) << text;
  EXPECT_EQ(text.find("Filter"), std::string::npos) << text;
}

}  // namespace
}  // namespace quirv::testing
