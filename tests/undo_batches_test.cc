// quirv undo on payrolls whose journal spans many of undo's statements:
// the rows it reads and writes go many to a statement, and the result is
// what one statement per row gives. Each case goes through the command:
// runs, then undos, each undo restoring the tables exactly; the refusals
// name what stands in the way in the journal's order and change nothing;
// where a site's trigger could see the order of the writes, each row goes
// out on its own, in the journal's order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

class UndoBatchesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1); }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }

  // 250 employees, more than one statement of the check reads the
  // novelties of; 6 000 lines, and in distribution mode some 2 600 of them
  // rescaled: every kind of row in more than one statement, the last one
  // short.
  std::unique_ptr<PayrollDb> Demo() {
    auto db = std::make_unique<PayrollDb>();
    const CommandOutcome o = RunCommand(
        dir, {"demo", "--db", db->path(), "--employees", "250", "--lines", "6000", "--seed", "4"});
    EXPECT_EQ(o.status, 0) << o.err;
    return db;
  }

  Payroll Of(const char* dispatch) const {
    Payroll p;
    p.concept_code = GetParam();
    p.dispatch = dispatch;
    return p;
  }

  CommandOutcome Undo(PayrollDb& db, const std::string& run) {
    return RunCommand(dir, {"undo", "--db", db.path(), "--run", run, "--user", "auditor"});
  }

  // The count before `what` in the undo's report.
  static long Count(const std::string& out, const std::string& what) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("([0-9]+) " + what))) return -1;
    return std::stol(m[1]);
  }

  TempDir dir;
};

// A second run of the period purges the first one's novelties; undoing it
// puts them back, and undoing the first puts back the lines.
TEST_P(UndoBatchesTest, RunsUndoneInBatchesLeaveEveryTableAsItWas) {
  auto db = Demo();
  const std::string start = db->Digest();
  CommandOutcome o = RunCommand(dir, RunArguments(db->path(), Of("01")));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string after_first = db->Digest();
  // The first run's images fill more than one row, packed beside the run
  // in several batches; each row starts at an employee.
  EXPECT_GT(std::stol(db->Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE WHERE RUN = 1")), 1);
  EXPECT_EQ(db->Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE WHERE RUN = 1 AND "
                      "substr(IMAGE, 1, 1) <> 'E'"),
            "0");
  o = RunCommand(dir, RunArguments(db->path(), Of("02"), {"--batch", "--rerun"}));
  ASSERT_EQ(o.status, 0) << o.err;

  o = Undo(*db, "2");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_GT(Count(o.out, "novelties and"), 500) << o.out;
  EXPECT_GT(Count(o.out, "purged novelties put back"), 500) << o.out;
  EXPECT_EQ(db->Digest(), after_first);

  o = Undo(*db, "1");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_GT(Count(o.out, "lines put back"), 500) << o.out;
  if (std::string(GetParam()) == "9100") {
    EXPECT_GT(Count(o.out, "rescaled lines given"), 1000) << o.out;
  }
  EXPECT_EQ(db->Digest(), start);
}

// Obstacles in three employees far apart, of two kinds, the kinds not in
// the order of their employees: the refusal names them in the journal's
// order, the order of the employees, and nothing is changed.
TEST_P(UndoBatchesTest, ARefusalNamesItsObstaclesInTheJournalsOrder) {
  auto db = Demo();
  const std::string lines = "SELECT ID, EMPLEADO FROM MLQ ORDER BY EMPLEADO, ID";
  const Rows before_run = db->Query(lines);
  CommandOutcome o = RunCommand(dir, RunArguments(db->path(), Of("01")));
  ASSERT_EQ(o.status, 0) << o.err;
  const Rows after_run = db->Query(lines);
  const Rows with_novelties =
      db->Query("SELECT EMPLEADO FROM NVN WHERE ENVIO = '01' GROUP BY EMPLEADO ORDER BY EMPLEADO");
  ASSERT_GT(with_novelties.size(), 200u);
  const std::string first = with_novelties[30][0], last = with_novelties[200][0];
  // A line that the run deleted, of an employee between the two: a new
  // line takes its ID.
  std::string gone, middle;
  for (const auto& row : before_run) {
    if (row[1] <= with_novelties[120][0] || row[1] >= last) continue;
    if (std::find(after_run.begin(), after_run.end(), row) != after_run.end()) continue;
    gone = row[0];
    middle = row[1];
    break;
  }
  ASSERT_FALSE(gone.empty());
  db->Exec("INSERT INTO MLQ (ID, TIPO_NOM, EMPLEADO, CONCEPTO) VALUES (" + gone +
           ", 'ZZ', 'Z', 'Z')");
  // A novelty of the first employee and one of the last changed since.
  std::vector<std::string> numbers;
  for (const std::string& e : {first, last}) {
    const std::string which = "EMPLEADO = '" + e + "' AND ENVIO = '01'";
    numbers.push_back(
        db->Value("SELECT CAST(MAX(CONSECUTIVO) AS INTEGER) FROM NVN WHERE " + which));
    db->Exec("UPDATE NVN SET ATR_1 = 'CHANGED' WHERE " + which +
             " AND CONSECUTIVO = " + numbers.back());
  }
  const std::string before = db->Digest();
  o = Undo(*db, "1");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  const std::string changed = " (dispatch 01), written by the run, has changed or is gone";
  EXPECT_EQ(o.err, "quirv: run 1 cannot be undone\n  novelty " + numbers[0] + " of employee " +
                       first + changed + "\n  line MLQ ID " + gone + " of employee " + middle +
                       ", deleted by the run, cannot be put back: its ID is taken\n  novelty " +
                       numbers[1] + " of employee " + last + changed + "\nNothing was changed.\n");
  EXPECT_EQ(db->Digest(), before);
}

// A site's triggers on MLQ and NVN log every row put back: they see each
// row written on its own, in the journal's order (an employee's purged
// novelties, then its lines), as undo writes where a trigger is there.
TEST_P(UndoBatchesTest, ASitesTriggersSeeEachRowPutBackInTheJournalsOrder) {
  auto db = Demo();
  CommandOutcome o = RunCommand(dir, RunArguments(db->path(), Of("01")));
  ASSERT_EQ(o.status, 0) << o.err;
  // The second run purges the first one's novelties and, in distribution
  // mode, rescales the lines again: undoing it puts back novelties only.
  // Its lines deleted then come from a line of the employees' own of an
  // unknown concept, added for it.
  db->Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
      "SELECT TIPO_NOM, CLASE_NOM, '2026', '12', '1', EMPLEADO, '0999', 5 FROM EMP "
      "WHERE EMPLEADO IN ('E0000001', 'E0000002', 'E0000003')");
  if (OnPostgres()) {
    db->Exec("CREATE TABLE SITE_LOG (N SERIAL PRIMARY KEY, T TEXT, E TEXT)");
    db->Exec(
        "CREATE FUNCTION site_log() RETURNS trigger AS $$ BEGIN INSERT INTO SITE_LOG (T, E) "
        "VALUES (TG_TABLE_NAME, NEW.EMPLEADO); RETURN NEW; END $$ LANGUAGE plpgsql");
    for (const char* t : {"MLQ", "NVN"}) {
      db->Exec(std::string("CREATE TRIGGER site_log AFTER INSERT ON ") + t +
               " FOR EACH ROW EXECUTE FUNCTION site_log()");
    }
  } else {
    db->Exec("CREATE TABLE SITE_LOG (N INTEGER PRIMARY KEY, T TEXT, E TEXT)");
    for (const char* t : {"MLQ", "NVN"}) {
      db->Exec(std::string("CREATE TRIGGER site_log_") + t + " AFTER INSERT ON " + t +
               " BEGIN INSERT INTO SITE_LOG (T, E) VALUES ('" + t + "', NEW.EMPLEADO); END");
    }
  }
  o = RunCommand(dir, RunArguments(db->path(), Of("02"), {"--batch", "--rerun"}));
  ASSERT_EQ(o.status, 0) << o.err;
  db->Exec("DELETE FROM SITE_LOG");
  const std::string before_second = "SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'";
  o = Undo(*db, "2");
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(Count(o.out, "lines put back"), 3) << o.out;
  // Each employee's novelties, then its line; employee after employee.
  const Rows log = db->Query("SELECT UPPER(T), E FROM SITE_LOG ORDER BY N");
  ASSERT_EQ(log.size(), std::stoul(db->Value(before_second)) + 3);
  std::string seen;
  for (const auto& row : log) {
    const std::string mark = (row[0] == "MLQ" ? "L" : "N") + row[1];
    if (seen.size() < mark.size() || seen.substr(seen.size() - mark.size()) != mark) {
      seen += mark;
    }
  }
  EXPECT_THAT(seen, HasSubstr("NE0000001LE0000001NE0000002LE0000002NE0000003LE0000003NE0000004"));
}

INSTANTIATE_TEST_SUITE_P(Modes, UndoBatchesTest, ::testing::Values("9000", "9100"),
                         [](const auto& info) {
                           return std::string(info.param) == "9000" ? "Net" : "Distribution";
                         });

}  // namespace
}  // namespace quirv::testing
