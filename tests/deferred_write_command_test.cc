// The quirv command on a payroll whose site refuses one write of the run:
// the refusal changes exactly what the same refusal of a write sent at once
// would, however the runtime defers its writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using Json = nlohmann::json;

class DeferredWriteCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1); }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }

  // The demo payroll of six employees on the current backend; two made
  // alike hold the same rows under the same row identities.
  std::unique_ptr<PayrollDb> Demo() {
    auto db = std::make_unique<PayrollDb>();
    const CommandOutcome o = RunCommand(
        dir, {"demo", "--db", db->path(), "--employees", "6", "--lines", "48", "--seed", "7"});
    EXPECT_EQ(o.status, 0) << o.err;
    return db;
  }

  CommandOutcome Run(PayrollDb& db) {
    return RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--json"}));
  }

  TempDir dir;
};

// The third employee's first line of concept 0110 is netted: the line walk
// deletes it among the employee's other netted lines, one after another.
constexpr const char* kNettedLine =
    "SELECT MIN(ID) FROM MLQ WHERE EMPLEADO = 'E0000003' AND CONCEPTO = '0110'";

// A site's trigger refuses the delete of one netted line. Sent at once, that
// delete fails at its own call, which the line walk does not test: the walk
// counts the line as netted, folds its value into the net and reads on. On
// SQLite a failed statement leaves the transaction as it was, so the run
// ends as the same run without the trigger, except that the line is still
// in MLQ: the reference is that run, with the line put back under its own
// row identity. On PostgreSQL the failed statement fails the transaction:
// the run cannot be committed and nothing is written.
TEST_F(DeferredWriteCommandTest, ARefusedDeleteOfANettedLineLeavesOnlyThatLine) {
  auto reference = Demo();
  auto refused = Demo();
  const std::string id = reference->Value(kNettedLine);
  ASSERT_EQ(refused->Value(kNettedLine), id);
  reference->Exec("CREATE TABLE KEPT_LINE AS SELECT * FROM MLQ WHERE ID = " + id);
  if (OnPostgres()) {
    refused->Exec("CREATE FUNCTION keep_line() RETURNS trigger AS $$ BEGIN IF OLD.ID = " + id +
                  " THEN RAISE EXCEPTION 'the site keeps line " + id +
                  "'; END IF; RETURN OLD; END $$ LANGUAGE plpgsql");
    refused->Exec(
        "CREATE TRIGGER keep_line BEFORE DELETE ON MLQ FOR EACH ROW EXECUTE FUNCTION keep_line()");
  } else {
    refused->Exec("CREATE TRIGGER keep_line BEFORE DELETE ON MLQ WHEN OLD.ID = " + id +
                  " BEGIN SELECT RAISE(ABORT, 'the site keeps line " + id + "'); END");
  }
  const std::string before = refused->Digest();

  const CommandOutcome r = Run(*reference);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(reference->Value("SELECT COUNT(*) FROM MLQ WHERE ID = " + id), "0")
      << "the run deletes the line";
  reference->Exec("INSERT INTO MLQ SELECT * FROM KEPT_LINE");

  const CommandOutcome o = Run(*refused);
  if (OnPostgres()) {
    // The failed transaction fails the next statement that the process
    // tests, or else the commit.
    EXPECT_THAT(o.status, AnyOf(2, 3)) << o.err;
    EXPECT_THAT(o.err, HasSubstr("nothing was written"));
    EXPECT_EQ(refused->Digest(), before);
    return;
  }
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out), Json::parse(r.out));
  EXPECT_EQ(ContentDigest(*refused), ContentDigest(*reference));
}

// A site's constraint refuses one novelty, the third employee's net: the
// run stops at that novelty's own add, its stop prompt naming the employee
// and the database's text the refused row, with the novelties before it
// counted and none after; nothing is kept.
TEST_F(DeferredWriteCommandTest, ARefusedNoveltyStopsTheRunAtItsOwnAdd) {
  auto reference = Demo();
  auto refused = Demo();
  const CommandOutcome r = Run(*reference);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string refused_novelty = "EMPLEADO = 'E0000003' AND CONCEPTO = '9000'";
  const std::string earlier = reference->Value(
      "SELECT COUNT(*) FROM NVN WHERE ID < (SELECT ID FROM NVN WHERE " + refused_novelty + ")");
  ASSERT_GT(std::stoi(earlier), 0);
  if (OnPostgres()) {
    refused->Exec("ALTER TABLE NVN ADD CONSTRAINT SITE_RULE CHECK (NOT (" + refused_novelty + "))");
  } else {
    // SQLite cannot add a constraint to a table, nor name the row it
    // refuses: the trigger's own text names it.
    refused->Exec("CREATE TRIGGER site_rule BEFORE INSERT ON NVN WHEN " +
                  std::string("NEW.EMPLEADO = 'E0000003' AND NEW.CONCEPTO = '9000' ") +
                  "BEGIN SELECT RAISE(ABORT, 'novelty E0000003 9000 refused'); END");
  }
  const std::string before = refused->Digest();
  const CommandOutcome o = Run(*refused);
  EXPECT_EQ(o.status, 2) << o.err;
  const Json report = Json::parse(o.out);
  EXPECT_EQ(report.at("status"), "ended");
  EXPECT_EQ(report.at("novelties").get<int>(), std::stoi(earlier));
  ASSERT_FALSE(report.at("messages").empty());
  const Json& stop = report["messages"].back();
  EXPECT_EQ(stop.at("kind"), "stop");
  // The employee whose walk was under way, and the database's text, which
  // names the row it refused.
  EXPECT_EQ(stop.at("employee"), "E0000003");
  EXPECT_THAT(stop.at("detail").get<std::string>(), HasSubstr("E0000003"));
  EXPECT_THAT(stop.at("detail").get<std::string>(), HasSubstr("9000"));
  EXPECT_EQ(refused->Digest(), before);
}

// The events that the journal keeps of a run (its prompts, exceptions and
// employees on vacation, in QUIRV_RUN_EVENT): where no code runs on their
// table, PostgreSQL takes them in statements of many rows; each row's own
// command shows how (cmin, the command of the transaction that wrote it).
TEST_F(DeferredWriteCommandTest, TheJournalsEventsGoInOneStatementWhereNoCodeRunsOnTheirTable) {
  if (!OnPostgres()) GTEST_SKIP() << "SQLite writes each row at its own call";
  auto db = Demo();
  const CommandOutcome o = Run(*db);
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_GE(std::stoi(db->Value("SELECT COUNT(*) FROM QUIRV_RUN_EVENT")), 2);
  EXPECT_EQ(db->Value("SELECT COUNT(DISTINCT cmin::text) FROM QUIRV_RUN_EVENT"), "1");
}

// A site's constraint refuses one event of the journal, the row that says
// the employees on vacation were kept, which follows the prompts and the
// exceptions: the run fails at the journal's write, the database's text
// naming that row, and nothing is kept, as when each row goes at its own
// call.
TEST_F(DeferredWriteCommandTest, ARefusedEventOfTheJournalFailsTheRunAndKeepsNothing) {
  auto db = Demo();
  if (OnPostgres()) {
    db->Exec("ALTER TABLE QUIRV_RUN_EVENT ADD CONSTRAINT SITE_RULE CHECK (KIND <> 'vacations')");
  } else {
    db->Exec("CREATE TRIGGER site_rule BEFORE INSERT ON QUIRV_RUN_EVENT WHEN NEW.KIND = "
             "'vacations' BEGIN SELECT RAISE(ABORT, 'event vacations refused'); END");
  }
  const std::string before = db->Digest();
  const CommandOutcome o = Run(*db);
  EXPECT_EQ(o.status, 3) << o.err;
  EXPECT_THAT(o.err, HasSubstr("the run journal could not be written"));
  EXPECT_THAT(o.err, HasSubstr("vacations"));
  if (OnPostgres()) {
    EXPECT_THAT(o.err, HasSubstr("site_rule"));
  }
  EXPECT_EQ(db->Digest(), before);
  EXPECT_EQ(db->Value("SELECT COUNT(*) FROM QUIRV_RUN_EVENT"), "0");
}

// A site's trigger skips one event of the journal: the run completes as
// the same run without the trigger, its journal without that row alone,
// as when each row goes at its own call (a statement of many rows would
// write fewer rows than it sent, which fails it).
TEST_F(DeferredWriteCommandTest, AnEventOfTheJournalThatATriggerSkipsIsLeftOutAlone) {
  auto reference = Demo();
  auto skipped = Demo();
  if (OnPostgres()) {
    skipped->Exec("CREATE FUNCTION skip_event() RETURNS trigger AS $$ BEGIN IF NEW.KIND = "
                  "'vacations' THEN RETURN NULL; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    skipped->Exec("CREATE TRIGGER skip_event BEFORE INSERT ON QUIRV_RUN_EVENT FOR EACH ROW "
                  "EXECUTE FUNCTION skip_event()");
  } else {
    skipped->Exec("CREATE TRIGGER skip_event BEFORE INSERT ON QUIRV_RUN_EVENT WHEN NEW.KIND = "
                  "'vacations' BEGIN SELECT RAISE(IGNORE); END");
  }
  const CommandOutcome r = Run(*reference);
  ASSERT_EQ(r.status, 0) << r.err;
  const CommandOutcome o = Run(*skipped);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out), Json::parse(r.out));
  EXPECT_EQ(ContentDigest(*skipped), ContentDigest(*reference));
  const std::string events =
      "SELECT KIND, WHAT, EMPLEADO, NOMBRE, PROMPT, REASON, ANSWER, ASKED, AMOUNT, LINES, "
      "CONCEPTO FROM QUIRV_RUN_EVENT ";
  EXPECT_EQ(skipped->Query(events + "ORDER BY SEQ"),
            reference->Query(events + "WHERE KIND <> 'vacations' ORDER BY SEQ"));
}

// A site's trigger on the lines' rewrites, which records the line of each
// firing. However the runtime writes a rescaled line, the trigger fires as
// it would for a rewrite of every column outside the keys: once for every
// line rescaled, also when the trigger names a column that the rescale
// leaves alone; and the run leaves every table as the same run without it.
struct FiringCase {
  const char* name;
  const char* event;  // of the trigger, after AFTER
};

void PrintTo(const FiringCase& c, std::ostream* os) { *os << c.name; }

class RewriteTriggerTest : public DeferredWriteCommandTest,
                           public ::testing::WithParamInterface<FiringCase> {};

TEST_P(RewriteTriggerTest, FiresForEveryRescaledLine) {
  auto reference = Demo();
  auto fired = Demo();
  fired->Exec("CREATE TABLE LINE_FIRED (LINE_ID BIGINT)");
  const std::string event = GetParam().event;
  if (OnPostgres()) {
    fired->Exec(
        "CREATE FUNCTION line_fired() RETURNS trigger AS $$ BEGIN "
        "INSERT INTO LINE_FIRED VALUES (OLD.ID); RETURN NULL; END $$ LANGUAGE plpgsql");
    fired->Exec("CREATE TRIGGER line_fired AFTER " + event +
                " ON MLQ FOR EACH ROW EXECUTE FUNCTION line_fired()");
  } else {
    fired->Exec("CREATE TRIGGER line_fired AFTER " + event +
                " ON MLQ BEGIN INSERT INTO LINE_FIRED VALUES (OLD.ID); END");
  }
  Payroll p;
  p.concept_code = "9100";  // distribution: the grouped lines are rescaled in place
  const std::vector<std::string> args = RunArguments(fired->path(), p, {"--batch", "--json"});
  const CommandOutcome r =
      RunCommand(dir, RunArguments(reference->path(), p, {"--batch", "--json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const CommandOutcome o = RunCommand(dir, args);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out), Json::parse(r.out));
  const int64_t rescaled = Json::parse(o.out).at("lines").at("rescaled").get<int64_t>();
  ASSERT_GT(rescaled, 0);
  EXPECT_EQ(fired->Value("SELECT COUNT(*) FROM LINE_FIRED"), std::to_string(rescaled));
  EXPECT_EQ(fired->Value("SELECT COUNT(DISTINCT LINE_ID) FROM LINE_FIRED"),
            std::to_string(rescaled));
  EXPECT_EQ(ContentDigest(*fired), ContentDigest(*reference));
}

INSTANTIATE_TEST_SUITE_P(Triggers, RewriteTriggerTest,
                         ::testing::Values(FiringCase{"OfAColumnLeftAlone", "UPDATE OF ATR_1"},
                                           FiringCase{"OfTheValue", "UPDATE OF VALOR"},
                                           FiringCase{"OfAnyColumn", "UPDATE"}),
                         [](const auto& info) { return info.param.name; });

// A site's trigger that writes a payroll table when the run writes one
// (another, or the same): the run sees the rows as the trigger left them,
// and the trigger sees the run's writes made before, as if each of its
// reads and writes went out when asked, however the runtime reads rows
// ahead or lets writes wait. Each trigger fires once, before the walk
// reaches the rows it writes, so the reference is the same run on a
// payroll to which the trigger's statements were done beforehand.
struct SiteWriteCase {
  const char* name;
  const char* table;  // the trigger's table
  const char* event;  // after which it fires: INSERT or DELETE
  // The condition on the row, NEW.COLUMN or OLD.COLUMN; $LINE stands for
  // the row identity that `line` gives.
  std::string when;
  std::string line;
  // What the trigger does: statements, each ended by a semicolon.
  std::string body;
  // The lines of the third employee in MLQ when the trigger fires: those
  // that the run has deleted before are gone.
  int lines_seen = 0;
  // Distribution mode instead of net mode.
  bool distribution = false;
};

void PrintTo(const SiteWriteCase& c, std::ostream* os) { *os << c.name; }

class SiteWriteTest : public DeferredWriteCommandTest,
                      public ::testing::WithParamInterface<SiteWriteCase> {};

// The third employee's lines that the walk reaches after the novelty of
// its line of concept 0130 (ungrouped, the only one before them that
// becomes a novelty while the walk is under way): rewritten and deleted.
constexpr const char* kLaterLinesWritten =
    "UPDATE MLQ SET VALOR = 1000 WHERE EMPLEADO = 'E0000003' AND CONCEPTO = '0200'; "
    "DELETE FROM MLQ WHERE EMPLEADO = 'E0000003' AND CONCEPTO = '0210'; ";

TEST_P(SiteWriteTest, TheRunSeesWhatTheTriggerWrote) {
  const SiteWriteCase& c = GetParam();
  auto reference = Demo();
  auto site = Demo();
  std::string when = c.when;
  if (!c.line.empty()) {
    const std::string id = reference->Value(c.line);
    ASSERT_EQ(site->Value(c.line), id);
    when.replace(when.find("$LINE"), 5, id);
  }
  const std::string body =
      "INSERT INTO SITE_FIRED SELECT COUNT(*) FROM MLQ WHERE EMPLEADO = 'E0000003'; " + c.body;
  reference->Exec("CREATE TABLE SITE_FIRED (N INTEGER)");
  site->Exec("CREATE TABLE SITE_FIRED (N INTEGER)");
  for (size_t at = 0, end; (end = body.find(';', at)) != std::string::npos; at = end + 1) {
    const std::string statement = body.substr(at, end - at);
    if (statement.find_first_not_of(' ') != std::string::npos) reference->Exec(statement);
  }
  if (OnPostgres()) {
    site->Exec("CREATE FUNCTION site_write() RETURNS trigger AS $$ BEGIN IF " + when + " THEN " +
               body + "END IF; RETURN NULL; END $$ LANGUAGE plpgsql");
    site->Exec("CREATE TRIGGER site_write AFTER " + std::string(c.event) + " ON " + c.table +
               " FOR EACH ROW EXECUTE FUNCTION site_write()");
  } else {
    site->Exec("CREATE TRIGGER site_write AFTER " + std::string(c.event) + " ON " + c.table +
               " WHEN " + when + " BEGIN " + body + "END");
  }
  Payroll p;
  if (c.distribution) p.concept_code = "9100";
  const CommandOutcome r =
      RunCommand(dir, RunArguments(reference->path(), p, {"--batch", "--json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const CommandOutcome o = RunCommand(dir, RunArguments(site->path(), p, {"--batch", "--json"}));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(site->Value("SELECT COUNT(*) FROM SITE_FIRED"), "1") << "the trigger fires once";
  EXPECT_EQ(site->Value("SELECT MIN(N) FROM SITE_FIRED"), std::to_string(c.lines_seen));
  EXPECT_EQ(Json::parse(o.out), Json::parse(r.out));
  EXPECT_EQ(ContentDigest(*site), ContentDigest(*reference));
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, SiteWriteTest,
    ::testing::Values(
        // A novelty added while the walk holds the employee's later lines.
        SiteWriteCase{"NoveltyWritesLaterLines", "NVN", "INSERT",
                      "rtrim(NEW.EMPLEADO) = 'E0000003' AND rtrim(NEW.CONCEPTO) = '0130'", "",
                      kLaterLinesWritten, 3},
        SiteWriteCase{"NoveltyWritesLaterLinesDistributed", "NVN", "INSERT",
                      "rtrim(NEW.EMPLEADO) = 'E0000003' AND rtrim(NEW.CONCEPTO) = '0130'", "",
                      kLaterLinesWritten, 8, true},
        // The net of one employee, added once the walk over its lines
        // has read the next employee's first line.
        SiteWriteCase{"NetWritesTheNextEmployeesFirstLine", "NVN", "INSERT",
                      "rtrim(NEW.EMPLEADO) = 'E0000003' AND rtrim(NEW.CONCEPTO) = '9000'", "",
                      "UPDATE MLQ SET VALOR = 1000 WHERE EMPLEADO = 'E0000004' AND "
                      "CONCEPTO = '0100'; ",
                      1},
        // A line netted (deleted) while the walk holds the employee's
        // later lines: a trigger on the walked table itself.
        SiteWriteCase{"NettedLineWritesLaterLines", "MLQ", "DELETE", "OLD.ID = $LINE",
                      "SELECT MIN(ID) FROM MLQ WHERE EMPLEADO = 'E0000003' AND CONCEPTO = '0100'",
                      kLaterLinesWritten, 7},
        // A line of the second employee netted adds a novelty of the
        // third's period, which the third's purge finds and deletes.
        SiteWriteCase{"NettedLineAddsANoveltyALaterPurgeFinds", "MLQ", "DELETE", "OLD.ID = $LINE",
                      "SELECT MIN(ID) FROM MLQ WHERE EMPLEADO = 'E0000002' AND CONCEPTO = '0110'",
                      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, "
                      "CONCEPTO, VALOR) VALUES ('01', '1', '2026', '12', '1', 'E0000003', "
                      "'0777', 5); ",
                      8}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quirv::testing
