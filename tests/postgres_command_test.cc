// The quirv command on a PostgreSQL server: init, demo and run give the same
// payroll as on SQLite, credentials stay out of every output, and a second
// run is kept out while one holds the payroll tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/driver.h"
#include "platform/number_text.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using Output = CommandOutcome;

Output Quirv(const TempDir& dir, const std::vector<std::string>& args) {
  return RunCommand(dir, args);
}

std::vector<std::string> RunArgs(const std::string& db) {
  return {"run", "--db", db, "--type", "01", "--class", "1", "--year", "2026",
          "--month", "12", "--period", "1", "--dispatch", "01", "--concept", "9000",
          "--user", "demo", "--batch", "--json"};
}

class PostgresCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL only";
  }
  TempDir dir;
};

TEST_F(PostgresCommandTest, DemoRunGivesTheSameNoveltiesAsOnSqlite) {
  PayrollDb pg;
  const std::string sqlite = dir.File("same.db");
  for (const std::string& db : {pg.path(), sqlite}) {
    SCOPED_TRACE(db);
    Output demo = Quirv(dir, {"demo", "--db", db, "--employees", "30", "--lines", "400",
                              "--seed", "7"});
    ASSERT_EQ(demo.status, 0) << demo.err;
  }
  Output on_pg = Quirv(dir, RunArgs(pg.path()));
  ASSERT_EQ(on_pg.status, 0) << on_pg.err;
  Output on_sqlite = Quirv(dir, RunArgs(sqlite));
  ASSERT_EQ(on_sqlite.status, 0) << on_sqlite.err;
  auto a = nlohmann::json::parse(on_pg.out);
  auto b = nlohmann::json::parse(on_sqlite.out);
  EXPECT_EQ(a["status"], "completed");
  EXPECT_GT(a["novelties"].get<int>(), 0);
  EXPECT_EQ(a["novelties"], b["novelties"]);
  EXPECT_EQ(a["values"], b["values"]);
  EXPECT_EQ(a["hours"], b["hours"]);
  EXPECT_EQ(a["messages"], b["messages"]);

  const std::string rows =
      "SELECT CONSECUTIVO, EMPLEADO, CONCEPTO, VALOR, HORAS, ATR_1, ATR_10 FROM NVN "
      "ORDER BY CONSECUTIVO";
  const Rows pg_rows = pg.Query(rows);
  std::string error;
  std::unique_ptr<Session> s;
  error = Session::Open(sqlite, &s).message();
  ASSERT_TRUE(s) << error;
  Rows sqlite_rows;
  auto st = s->connection().Prepare(rows);
  ASSERT_TRUE(st);
  while (st->Step() == StepResult::kRow) {
    std::vector<std::string> row;
    for (int c = 0; c < st->ColumnCount(); ++c) {
      row.push_back(st->KindOf(c) == ColumnKind::kReal ? DefaultText(st->ColumnReal(c))
                                                       : std::string(st->ColumnText(c)));
    }
    sqlite_rows.push_back(row);
  }
  EXPECT_EQ(pg_rows, sqlite_rows);
}

TEST_F(PostgresCommandTest, NoOutputShowsThePassword) {
  PayrollDb pg;
  // The test server lets the user in whatever password is given.
  std::string db = pg.path();
  db.insert(db.find("://") + 3 + db.substr(db.find("://") + 3).find('@'), ":Sup3r-Secret");
  const std::vector<std::vector<std::string>> commands = {
      {"init", "--db", db},
      {"demo", "--db", db, "--employees", "5", "--lines", "40"},
      RunArgs(db),
      {"run", "--db", db, "--type", "09", "--class", "1", "--year", "2026", "--month", "12",
       "--period", "1", "--dispatch", "01", "--concept", "9000", "--user", "x", "--json"},
      {"run", "--db", "postgresql://quirv:Sup3r-Secret@127.0.0.1:1/nomina", "--type", "01",
       "--class", "1", "--year", "2026", "--month", "12", "--period", "1", "--dispatch", "01",
       "--concept", "9000", "--user", "x", "--json"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Output o = Quirv(dir, args);
    EXPECT_EQ(o.out.find("Sup3r-Secret"), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find("Sup3r-Secret"), std::string::npos) << o.err;
  }
}

TEST_F(PostgresCommandTest, ASecondRunIsKeptOutWhileOneHoldsThePayroll) {
  PayrollDb pg;
  ASSERT_EQ(Quirv(dir, {"demo", "--db", pg.path(), "--employees", "5", "--lines", "40"}).status, 0);
  const std::string before = pg.Digest();
  ASSERT_TRUE(pg.session().Begin());  // another run holds the payroll tables
  Output o = Quirv(dir, RunArgs(pg.path()));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("another run"), std::string::npos) << o.err;
  (void)pg.session().Rollback();
  EXPECT_EQ(pg.Digest(), before);
}

}  // namespace
}  // namespace quirv::testing
