// What a run journals of its writes, through the quirv command on both
// drivers: a delete or a rewrite that a trigger of the site's skips is
// counted and journaled as a line kept, and undo leaves it; NULLs and
// blobs of the rows a run deletes, rewrites and purges, on tables made
// before quirv init wrote its column checks, come back as they were
// stored, kind and bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/schema.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

// Every row of every payroll table, each value with its kind as the
// database stores it (SQLite's typeof(), PostgreSQL's NULL or text).
std::string TypedDigest(PayrollDb& db) {
  std::string out;
  for (File* f : zorda::AllFiles()) {
    std::string columns = "ID";
    for (const FieldInfo& field : f->desc().fields()) {
      const std::string c(field.name);
      columns += OnPostgres() ? ", quote_nullable(" + c + "::text)"
                              : ", typeof(" + c + ") || ':' || quote(" + c + ")";
    }
    out += "[" + f->table() + "]\n";
    for (const auto& row : db.Query("SELECT " + columns + " FROM " + f->table() + " ORDER BY ID")) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

// Makes `table` again as a site makes its own tables, with the rows it
// holds: neither quirv init's column checks nor NOT NULL, so that any
// column may hold a NULL (and on SQLite a blob).
void SiteTable(PayrollDb& db, const std::string& table) {
  const File* file = nullptr;
  for (const File* f : zorda::AllFiles()) {
    if (f->table() == table) file = f;
  }
  ASSERT_NE(file, nullptr) << table;
  db.LeaveOutColumnChecks(table);
  if (OnPostgres()) {
    for (const FieldInfo& f : file->desc().fields()) {
      db.Exec("ALTER TABLE " + table + " ALTER COLUMN " + std::string(f.name) + " DROP NOT NULL");
    }
    return;
  }
  std::string definition = zorda::TableDefinition(db.session().connection().dialect(), *file,
                                                  zorda::ColumnChecks::kLeftOut);
  for (size_t at = definition.find(" NOT NULL"); at != std::string::npos;
       at = definition.find(" NOT NULL")) {
    definition.erase(at, 9);
  }
  db.Exec("CREATE TABLE QT_KEPT AS SELECT * FROM " + table);
  db.Exec("DROP TABLE " + table);
  db.Exec(definition);
  ASSERT_TRUE(zorda::CreateSchema(db.session().connection()));
  db.Exec("INSERT INTO " + table + " SELECT * FROM QT_KEPT");
  db.Exec("DROP TABLE QT_KEPT");
}

// Two employees, each with a line of its own (0300), a line of the
// grouping DIST (0400: netted, or rescaled in distribution mode), a line
// of a concept not in CPT (0999), a line not positive, and a novelty of
// the period from another dispatch, which the run purges.
void Payroll2(PayrollDb& db, bool distribution) {
  db.AddConcept("9000");
  db.AddConcept("0300", "1");
  db.AddConcept("0400", "1");
  db.AddGrouping("DIST", "0400", 60);
  db.AddOption("9000", "Cpt_Agr_Liq", "DIST");
  if (distribution) db.AddOption("9000", "Neto", "S");
  db.AddPeriodControl();
  for (const char* e : {"E1", "E2"}) {
    db.AddEmployee(e);
    db.AddLine(e, "0300", 100.5, 2);
    db.AddLine(e, "0400", 200, 4);
    db.AddLine(e, "0999", 30);
    db.AddLine(e, "0300", -5);
    db.Exec(std::string("INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ANO, MES, PERIODO, "
                        "ENVIO, EMPLEADO, CONCEPTO, HORAS, VALOR) VALUES ('01', '1', 1, '2026', "
                        "'12', '1', '02', '") +
            e + "', '0300', 0, 50)");
  }
}

// A trigger that skips the `event` (INSERT, UPDATE or DELETE) of the rows
// of `table` for which `when` holds (columns as NEW.COLUMN or OLD.COLUMN):
// RAISE(IGNORE) on SQLite, a BEFORE trigger that returns NULL on
// PostgreSQL.
void SkipWrites(PayrollDb& db, const std::string& table, const std::string& event,
                const std::string& when) {
  const std::string name = "skip_" + table + "_" + event;
  if (OnPostgres()) {
    db.Exec("CREATE FUNCTION " + name + "() RETURNS trigger AS $$ BEGIN IF " + when +
            " THEN RETURN NULL; END IF; IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; "
            "RETURN NEW; END $$ LANGUAGE plpgsql");
    db.Exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
            " FOR EACH ROW EXECUTE FUNCTION " + name + "()");
  } else {
    db.Exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + when +
            " BEGIN SELECT RAISE(IGNORE); END");
  }
}

struct SkippedCase {
  std::string name;
  bool distribution;
  std::string table, event, when;
  // The run's counts of lines: kept, and of the other kinds those the
  // case changes.
  int64_t kept, netted, rescaled, unknown, not_positive;
  // Rows that undo puts back: lines, and purged novelties.
  int64_t lines_back, novelties_back;
  // What quirv check says a second run would do of the lines the first
  // consumed: a kept line is none of them.
  std::string check;
};
void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }

class SkippedWriteTest : public ::testing::TestWithParam<SkippedCase> {};

// The run says what happened, the line or novelty stays as it was, and
// undo puts back exactly what the run did, leaving the skipped row alone.
TEST_P(SkippedWriteTest, IsCountedAsKeptAndUndoLeavesIt) {
  const SkippedCase& c = GetParam();
  TempDir dir;
  PayrollDb db;
  Payroll2(db, c.distribution);
  SkipWrites(db, c.table, c.event, c.when);
  const std::string before = TypedDigest(db);
  CommandOutcome o = RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--json"}));
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const auto report = nlohmann::json::parse(o.out);
  const auto& l = report["lines"];
  EXPECT_EQ(l["kept"], c.kept) << o.out;
  EXPECT_EQ(l["netted"], c.netted) << o.out;
  EXPECT_EQ(l["rescaled"], c.rescaled) << o.out;
  EXPECT_EQ(l["deleted_unknown_concept"], c.unknown) << o.out;
  EXPECT_EQ(l["deleted_not_positive"], c.not_positive) << o.out;
  // Every line walked ends in exactly one count.
  EXPECT_EQ(l["novelties"].get<int64_t>() + l["netted"].get<int64_t>() +
                l["rescaled"].get<int64_t>() + l["deleted_unknown_concept"].get<int64_t>() +
                l["deleted_not_positive"].get<int64_t>() + l["kept"].get<int64_t>(),
            8);
  // The journal's record of the run keeps the same counts.
  o = RunCommand(dir, {"runs", "--db", db.path(), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(nlohmann::json::parse(o.out)["runs"][0]["lines"], l) << o.out;
  o = RunCommand(dir, {"check", "--db", db.path(), "--type", "01", "--class", "1", "--year", "2026",
                       "--month", "12", "--period", "1", "--concept", "9000", "--dispatch", "01"});
  EXPECT_THAT(o.out + o.err, HasSubstr(c.check)) << o.out << o.err;
  o = RunCommand(dir, RunArguments(db.path(), Payroll(), {"--rerun"}));
  // The one-line summary says it too (a second run of the period, undone
  // first below).
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  if (c.kept > 0) {
    EXPECT_THAT(o.out, HasSubstr(std::to_string(c.kept) + " kept")) << o.out;
  }
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "2", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_THAT(o.out, HasSubstr(std::to_string(c.lines_back) + " lines put back")) << o.out;
  EXPECT_THAT(o.out, HasSubstr(std::to_string(c.novelties_back) + " purged novelties put back"))
      << o.out;
  EXPECT_EQ(TypedDigest(db), before);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, SkippedWriteTest,
    ::testing::Values(
        SkippedCase{"DeleteOfALineOfAnUnknownConcept", false, "MLQ", "DELETE",
                    "OLD.CONCEPTO = '0999' AND OLD.EMPLEADO = 'E1'", 1, 2, 0, 1, 2, 5, 2,
                    "write no net of the 2 of its 2 netted lines no longer in MLQ"},
        SkippedCase{"DeleteOfANettedLine", false, "MLQ", "DELETE",
                    "OLD.CONCEPTO = '0400' AND OLD.EMPLEADO = 'E2'", 1, 1, 0, 2, 2, 5, 2,
                    "write no net of the 1 of its 1 netted lines no longer in MLQ"},
        SkippedCase{"RewriteOfARescaledLine", true, "MLQ", "UPDATE",
                    "OLD.CONCEPTO = '0400' AND OLD.EMPLEADO = 'E1'", 1, 0, 1, 2, 2, 4, 2,
                    "rescale a second time the 1 lines it rescaled that are still in MLQ"},
        SkippedCase{"DeleteOfAPurgedNovelty", false, "NVN", "DELETE",
                    "OLD.ENVIO = '02' AND OLD.EMPLEADO = 'E1'", 0, 2, 0, 2, 2, 6, 1,
                    "write no net of the 2 of its 2 netted lines no longer in MLQ"}),
    [](const ::testing::TestParamInfo<SkippedCase>& info) { return info.param.name; });

// Undo's own writes are held to the same rule: a trigger that skips its
// put-back of a line fails the undo, which then changes nothing; once the
// trigger is gone the run undoes as it should.
TEST(SkippedUndoWrite, FailsTheUndoAndChangesNothing) {
  TempDir dir;
  PayrollDb db;
  Payroll2(db, false);
  const std::string before = TypedDigest(db);
  SkipWrites(db, "MLQ", "INSERT", "NEW.EMPLEADO = 'E2'");
  CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string after_run = TypedDigest(db);
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
  EXPECT_NE(o.status, 0) << o.out << o.err;
  EXPECT_THAT(o.err, HasSubstr("INSERT INTO MLQ wrote 0 of the 1 rows it was given")) << o.err;
  EXPECT_EQ(TypedDigest(db), after_run);
  db.Exec(OnPostgres() ? "DROP TRIGGER skip_MLQ_INSERT ON MLQ" : "DROP TRIGGER skip_MLQ_INSERT");
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(TypedDigest(db), before);
}

// NULLs, and on SQLite blobs, in the rows that a run deletes (a line of an
// unknown concept, a netted line, a line not positive), rewrites (a
// rescaled line) and purges (an earlier novelty), on tables without the
// column checks of quirv init: the run's rewrite keeps them, and undo puts
// every row back as it was stored.
TEST(StoredKinds, NullsAndBlobsComeBackAsTheyWereStored) {
  for (const bool distribution : {false, true}) {
    SCOPED_TRACE(distribution ? "distribution" : "net");
    TempDir dir;
    PayrollDb db;
    Payroll2(db, distribution);
    for (const char* t : {"MLQ", "NVN"}) SiteTable(db, t);
    const std::string blob = OnPostgres() ? "NULL" : "X'4142432020'";
    db.Exec("UPDATE MLQ SET ATR_1 = NULL, CPT_ASOCIADO = NULL, ATR_9 = " + blob +
            " WHERE EMPLEADO = 'E1' AND CONCEPTO IN ('0400', '0999')");
    db.Exec("UPDATE MLQ SET HORAS = NULL, ATR_5 = " + blob +
            " WHERE EMPLEADO = 'E1' AND CONCEPTO = '0400'");
    db.Exec("UPDATE MLQ SET HORAS = NULL, ATR_2 = NULL WHERE VALOR < 0");
    db.Exec("UPDATE NVN SET HORAS = NULL, ATR_5 = NULL, ATR_10 = " + blob +
            ", FECHA = NULL WHERE ENVIO = '02'");
    const std::string rescaled =
        db.Value("SELECT ID FROM MLQ WHERE EMPLEADO = 'E1' AND CONCEPTO = '0400'");
    const std::string before = TypedDigest(db);
    CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    if (distribution) {
      // The rewrite set the value and left the NULLs and the blob alone.
      EXPECT_EQ(db.Value("SELECT VALOR FROM MLQ WHERE ID = " + rescaled), "120");
      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE ID = " + rescaled +
                         " AND ATR_1 IS NULL AND CPT_ASOCIADO IS NULL AND HORAS IS NULL"),
                "1");
      if (!OnPostgres()) {
        EXPECT_EQ(db.Value("SELECT typeof(ATR_5) || typeof(ATR_9) FROM MLQ WHERE ID = " + rescaled),
                  "blobblob");
      }
    } else {
      EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE ID = " + rescaled), "0");
    }
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN WHERE ENVIO = '02'"), "0");
    o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(TypedDigest(db), before);
  }
}

}  // namespace
}  // namespace quirv::testing
