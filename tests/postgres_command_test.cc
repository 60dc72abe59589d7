// The quirv command on a PostgreSQL server: init, demo and run give the same
// payroll as on SQLite, credentials stay out of every output, a second run
// is kept out while one holds the payroll tables, a lock met by a run, an
// undo or a forget is named with nothing changed, errors name their real
// cause, a libpq keyword string reaches the server as a URI does, and init
// keeps room in a new MLQ's pages for the rewrites of distribution mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "data/dictionary.h"
#include "platform/drivers/driver.h"
#include "platform/values/number_text.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using Output = CommandOutcome;

Output Quirv(const TempDir& dir, const std::vector<std::string>& args) {
  return RunCommand(dir, args);
}

std::vector<std::string> RunArgs(const std::string& db) {
  return {"run",    "--db",      db,        "--type", "01",       "--class", "1",
          "--year", "2026",      "--month", "12",     "--period", "1",       "--dispatch",
          "01",     "--concept", "9000",    "--user", "demo",     "--batch", "--json"};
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
    Output demo =
        Quirv(dir, {"demo", "--db", db, "--employees", "30", "--lines", "400", "--seed", "7"});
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
  std::unique_ptr<Statement> st;
  (void)s->connection().Prepare(rows, &st);
  ASSERT_TRUE(st);
  for (bool more = false; st->Step(&more).ok() && more;) {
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
      {"run", "--db",     db,  "--type",     "09", "--class",   "1",    "--year", "2026", "--month",
       "12",  "--period", "1", "--dispatch", "01", "--concept", "9000", "--user", "x",    "--json"},
      {"run",       "--db",       "postgresql://quirv:Sup3r-Secret@127.0.0.1:1/nomina",
       "--type",    "01",         "--class",
       "1",         "--year",     "2026",
       "--month",   "12",         "--period",
       "1",         "--dispatch", "01",
       "--concept", "9000",       "--user",
       "x",         "--json"},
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

// Another session writes to NVN: the run waits for it as long as any run
// waits for a lock, then ends before anything runs, naming the table.
TEST_F(PostgresCommandTest, ALockOnTheNoveltiesStopsTheRunNamingIt) {
  PayrollDb pg;
  ASSERT_EQ(Quirv(dir, {"demo", "--db", pg.path(), "--employees", "5", "--lines", "40"}).status, 0);
  const std::string before = pg.Digest();
  std::unique_ptr<Connection> writer;
  const Status opened = OpenDatabase(pg.path(), &writer);
  ASSERT_TRUE(writer) << opened.message();
  ASSERT_TRUE(writer->Execute("BEGIN")) << writer->LastStatus().message();
  ASSERT_TRUE(writer->Execute("LOCK TABLE nvn IN ROW EXCLUSIVE MODE"))
      << writer->LastStatus().message();
  const auto start = std::chrono::steady_clock::now();
  Output o = Quirv(dir, RunArgs(pg.path()));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(writer->Execute("ROLLBACK")) << writer->LastStatus().message();
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, ::testing::HasSubstr("NVN is locked by another session (waited 10 s)"));
  EXPECT_THAT(o.err, ::testing::HasSubstr("SQLSTATE 55P03"));
  EXPECT_EQ(o.out, "") << "nothing ran: no report";
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_EQ(pg.Digest(), before);
}

// Sets QUIRV_LOCK_WAIT_MS for the commands this test starts, so that a
// wait for a lock held on purpose is short.
class ShortLockWait {
 public:
  explicit ShortLockWait(const char* ms) { ::setenv("QUIRV_LOCK_WAIT_MS", ms, 1); }
  ~ShortLockWait() { ::unsetenv("QUIRV_LOCK_WAIT_MS"); }
  ShortLockWait(const ShortLockWait&) = delete;
  ShortLockWait& operator=(const ShortLockWait&) = delete;
};

// A lock that another session holds on any table of the run: the run
// takes every table before it reads one, so it stops at once, naming the
// table and the wait, with nothing run; a lock that only keeps out writers
// stops it on the tables it writes, and a read table's row lock not at all.
TEST_F(PostgresCommandTest, ALockOnAnyTableStopsTheRunNamingIt) {
  PayrollDb pg;
  ASSERT_EQ(Quirv(dir, {"demo", "--db", pg.path(), "--employees", "5", "--lines", "40"}).status, 0);
  const std::string before = pg.Digest();
  const ShortLockWait wait("300");
  struct Case {
    std::string lock;  // what the other session does; {t} stands for the table
    bool stops_read_tables;
  };
  const std::vector<Case> locks = {
      {"LOCK TABLE {t}", true},  // ACCESS EXCLUSIVE: keeps out even reads
      {"LOCK TABLE {t} IN SHARE MODE", false},
      {"LOCK TABLE {t} IN ROW EXCLUSIVE MODE", false},               // what a writer holds
      {"SELECT ID FROM {t} ORDER BY ID LIMIT 1 FOR UPDATE", false},  // a row lock
      {"UPDATE {t} SET ID = ID WHERE ID = (SELECT MIN(ID) FROM {t})", false},
  };
  const std::vector<std::pair<std::string, bool>> tables = {
      {"EMP", false}, {"MLQ", true},       {"CPT", false},           {"CAD", false},
      {"NVN", true},  {"TEV", true},       {"CPR", false},           {"VAC", false},
      {"CVR", false}, {"QUIRV_RUN", true}, {"QUIRV_RUN_IMAGE", true}};
  for (const auto& [table, written] : tables) {
    for (const Case& c : locks) {
      std::string lock = c.lock;
      for (size_t at; (at = lock.find("{t}")) != std::string::npos;) lock.replace(at, 3, table);
      SCOPED_TRACE(lock);
      const bool stops = written || c.stops_read_tables;
      std::unique_ptr<Connection> other;
      const Status opened = OpenDatabase(pg.path(), &other);
      ASSERT_TRUE(other) << opened.message();
      ASSERT_TRUE(other->Execute("BEGIN")) << other->LastStatus().message();
      ASSERT_TRUE(other->Execute(lock)) << other->LastStatus().message();
      std::vector<std::string> args = RunArgs(pg.path());
      if (!stops) args.push_back("--dry-run");  // the payroll stays as it was for the next case
      Output o = Quirv(dir, args);
      ASSERT_TRUE(other->Execute("ROLLBACK")) << other->LastStatus().message();
      if (stops) {
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_THAT(o.err,
                    ::testing::HasSubstr(table + " is locked by another session (waited 300 ms)"));
        EXPECT_THAT(o.err, ::testing::HasSubstr("lock timeout (SQLSTATE 55P03)"));
        EXPECT_EQ(o.out, "") << "nothing ran: no report";
      } else {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(nlohmann::json::parse(o.out).at("status"), "completed") << o.out;
      }
      EXPECT_EQ(pg.Digest(), before);
    }
  }
}

// A lock that another session holds on a table that an undo writes or
// reads, or on the journal's tables that forgetting writes: the command
// takes every one before it changes anything, so it stops at once, naming
// the table and saying that nothing was changed; the run can still be
// undone once the lock is gone.
TEST_F(PostgresCommandTest, ALockMetByAnUndoOrAForgetIsNamedAndChangesNothing) {
  PayrollDb pg;
  ASSERT_EQ(Quirv(dir, {"demo", "--db", pg.path(), "--employees", "5", "--lines", "40"}).status, 0);
  ASSERT_EQ(Quirv(dir, RunArgs(pg.path())).status, 0);
  auto state = [&] {
    std::string all = pg.Digest();
    for (const auto& row : pg.Query("SELECT ID, UNDONE_BY, FORGOTTEN_AT FROM QUIRV_RUN")) {
      for (const auto& v : row) all += v + "|";
    }
    return all + pg.Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE");
  };
  const std::string before = state();
  const ShortLockWait wait("300");
  const std::vector<std::string> undo = {"undo", "--db", pg.path(), "--run", "1", "--user", "u"};
  const std::vector<std::string> forget = {"runs", "--db", pg.path(), "--forget-through", "1"};
  struct Case {
    std::string table, mode;
    std::vector<std::string> command;
  };
  const std::vector<Case> cases = {
      {"NVN", "ROW EXCLUSIVE", undo},
      {"MLQ", "ROW EXCLUSIVE", undo},
      {"TEV", "ROW EXCLUSIVE", undo},
      {"QUIRV_RUN", "ROW EXCLUSIVE", undo},
      {"QUIRV_RUN_IMAGE", "ACCESS EXCLUSIVE", undo},  // read only: a lock that keeps out reads
      {"QUIRV_RUN", "ROW EXCLUSIVE", forget},
      {"QUIRV_RUN_IMAGE", "ROW EXCLUSIVE", forget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " with " + c.table + " locked in " + c.mode);
    std::unique_ptr<Connection> other;
    const Status opened = OpenDatabase(pg.path(), &other);
    ASSERT_TRUE(other) << opened.message();
    ASSERT_TRUE(other->Execute("BEGIN")) << other->LastStatus().message();
    ASSERT_TRUE(other->Execute("LOCK TABLE " + c.table + " IN " + c.mode + " MODE"))
        << other->LastStatus().message();
    Output o = Quirv(dir, c.command);
    ASSERT_TRUE(other->Execute("ROLLBACK")) << other->LastStatus().message();
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err,
                ::testing::HasSubstr(c.table + " is locked by another session (waited 300 ms)"));
    EXPECT_THAT(o.err, ::testing::HasSubstr("nothing was changed"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(state(), before);
  }
  Output undone = Quirv(dir, undo);
  EXPECT_EQ(undone.status, 0) << undone.err;
}

// A write that the server refuses fails the transaction: the stop prompt
// says that the run can only end, once, and nothing is written.
TEST_F(PostgresCommandTest, AFailedTransactionEndsTheRunAtItsFirstPrompt) {
  PayrollDb pg;
  ASSERT_EQ(Quirv(dir, {"demo", "--db", pg.path(), "--employees", "5", "--lines", "40"}).status, 0);
  pg.RefuseInserts("NVN");
  const std::string before = pg.Digest();
  Output o = Quirv(dir, RunArgs(pg.path()));
  EXPECT_EQ(o.status, 2) << o.err;
  const std::string why = "\n  the transaction has failed: the run can only end\n";
  const size_t at = o.err.find(why);
  ASSERT_NE(at, std::string::npos) << o.err;
  EXPECT_EQ(o.err.find(why, at + 1), std::string::npos) << "one prompt only: " << o.err;
  EXPECT_THAT(o.err, ::testing::HasSubstr("refused (SQLSTATE P0001)"));
  EXPECT_EQ(pg.Digest(), before);
}

// Settings of the connection under which a run cannot work, and a view
// where a payroll table belongs: refused with the reason, never as a
// missing schema.
TEST_F(PostgresCommandTest, ATimeoutOrAViewIsRefusedWithItsReason) {
  PayrollDb pg;
  const std::string base = std::getenv("QUIRV_TEST_PG_URI");
  const std::string timed =
      base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-cstatement_timeout%3D1";
  for (const std::string command : {"init", "run", "check"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {"init", "--db", timed};
    if (command != "init") {
      args = RunArgs(timed);
      args[0] = command;
      if (command == "check") args.resize(13);  // no --dispatch, --concept, --user, ...
    }
    Output o = Quirv(dir, args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err, ::testing::HasSubstr("statement_timeout is 1ms on PostgreSQL database"));
    EXPECT_THAT(o.err, ::testing::Not(::testing::HasSubstr("lacks the payroll schema")));
  }
  pg.Exec("DROP TABLE IF EXISTS emp");
  pg.Exec("CREATE TABLE people (id BIGINT, empleado TEXT)");
  pg.Exec("CREATE VIEW emp AS SELECT * FROM people");
  for (const std::string command : {"init", "run"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {"init", "--db", pg.path()};
    if (command == "run") args = RunArgs(pg.path());
    Output o = Quirv(dir, args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err, ::testing::HasSubstr(
                           "EMP is a view, not a table: the payroll's tables must be tables"));
  }
  EXPECT_EQ(pg.Value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = "
                     "current_schema() AND table_name = 'emp' AND table_type = 'BASE TABLE'"),
            "0")
      << "init made no table in the view's place";
}

// A search_path whose schema is not there: the run is refused at once,
// naming it, rather than failing later with a guess.
TEST_F(PostgresCommandTest, ASearchPathWithoutASchemaIsNamed) {
  PayrollDb pg;  // the server is there
  const std::string base = std::getenv("QUIRV_TEST_PG_URI");
  const std::string uri = base + (base.find('?') == std::string::npos ? "?" : "&") +
                          "options=-csearch_path%3Dno_such_payroll";
  const auto start = std::chrono::steady_clock::now();
  Output o = Quirv(dir, RunArgs(uri));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, ::testing::HasSubstr("no schema of search_path (no_such_payroll) exists"));
  EXPECT_THAT(o.err, ::testing::Not(::testing::HasSubstr("another run")));
}

// The URI of the test server as a libpq keyword string.
std::string KeywordString(const std::string& uri, const std::string& schema_option) {
  // postgresql://user@host:port/database
  const size_t scheme = uri.find("://") + 3;
  const size_t at = uri.find('@', scheme);
  const size_t colon = uri.find(':', at);
  const size_t slash = uri.find('/', at);
  const size_t query = uri.find('?', slash);
  std::string out =
      "user=" + uri.substr(scheme, at - scheme) + " host=" + uri.substr(at + 1, colon - at - 1) +
      " port=" + uri.substr(colon + 1, slash - colon - 1) +
      " dbname=" + uri.substr(slash + 1, query == std::string::npos ? query : query - slash - 1);
  if (!schema_option.empty()) out += " options='" + schema_option + "'";
  return out;
}

TEST_F(PostgresCommandTest, AKeywordStringReachesTheServer) {
  const std::string base = std::getenv("QUIRV_TEST_PG_URI");
  if (base.find('?') != std::string::npos || base.find('@') == std::string::npos) {
    GTEST_SKIP() << "the server URI is not of the plain user@host:port/database form";
  }
  PayrollDb pg;
  const std::string schema =
      pg.Value("SELECT current_schema()");  // the schema of this test database
  const std::string keywords = KeywordString(base, "-csearch_path=" + schema);
  Output init = Quirv(dir, {"init", "--db", keywords});
  ASSERT_EQ(init.status, 0) << init.err;
  Output demo = Quirv(dir, {"demo", "--db", keywords, "--employees", "5", "--lines", "40"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  Output run = Quirv(dir, RunArgs(keywords));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out).at("status"), "completed");
  EXPECT_EQ(pg.Value("SELECT COUNT(*) FROM TEV"), "1");
  // No file of that name was made for SQLite.
  EXPECT_FALSE(std::filesystem::exists(keywords));
}

// init makes MLQ with room in its pages for the lines that distribution
// mode rewrites in place, and no other table so; a table that is already
// there keeps its storage options, whatever they are.
TEST_F(PostgresCommandTest, InitLeavesRoomForRewritesInANewLineTableOnly) {
  PayrollDb pg;
  auto options = [&](const std::string& table) {
    return pg.Value(
        "SELECT coalesce(array_to_string(reloptions, ','), '') FROM pg_class "
        "WHERE oid = '" +
        table + "'::regclass");
  };
  pg.Exec("DROP TABLE MLQ");
  Output made = Quirv(dir, {"init", "--db", pg.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const File* f : zorda::AllFiles()) {
    EXPECT_EQ(options(f->table()), f->table() == "MLQ" ? "fillfactor=70" : "") << f->table();
  }
  pg.Exec("ALTER TABLE MLQ RESET (fillfactor)");
  pg.Exec("ALTER TABLE NVN SET (fillfactor = 60)");
  Output again = Quirv(dir, {"init", "--db", pg.path()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(options("MLQ"), "");
  EXPECT_EQ(options("NVN"), "fillfactor=60");
}

}  // namespace
}  // namespace quirv::testing
