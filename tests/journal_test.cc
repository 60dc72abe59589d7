// The run journal: a run undone leaves every payroll table as it was, a
// rerun after the undo writes what the first run wrote, the trace of a net
// adds up to it, and every refusal of undo changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/journal_tables.h"
#include "data/run_row.h"
#include "host/host_run.h"
#include "platform/values/number_text.h"
#include "platform/values/sha256.h"
#include "process/journal_image.h"
#include "process/journal_packer.h"
#include "process/journal_tools.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// A random payroll of one seed: employees of the payroll and of another,
// lines of known and unknown concepts, values not positive, codes padded
// with spaces, vacations, earlier novelties of the period (another
// dispatch) and of earlier periods, an earlier totals record.
void RandomPayroll(PayrollDb& db, uint32_t seed, bool distribution) {
  // The output of mt19937 is fixed by the standard, so a failing seed can be run again. The draws
  // form one sequence: adding, removing or moving a pick changes everything drawn after it, and so
  // the payroll behind each seed the tests name.
  std::mt19937 rng(seed);
  // Gives 0 to n - 1, so n must be above zero. pick(3) == 0 therefore holds about one time in
  // three.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  // The length is drawn first, from 0 to max letters, and the two spaces come on top of it:
  // text(4) can give six characters.
  auto text = [&](int max) {
    std::string s;
    const int n = pick(max + 1);
    for (int i = 0; i < n; ++i) s += static_cast<char>('A' + pick(26));
    if (pick(4) == 0) s += "  ";  // trailing spaces kept as stored
    return s;
  };
  const std::vector<std::string> concepts = {"0100", "0101", "0102", "0200", "0201", "0300"};
  for (size_t i = 0; i < concepts.size(); ++i) {
    // With i % 3 == 2, concepts 0102 and 0300 get "2" and the others "1"; i == 4 gives the "S" to
    // 0201 alone.
    db.AddConcept(concepts[i], i % 3 == 2 ? "2" : "1", i == 4 ? "S" : "");
  }
  db.AddOption("9000", "Cpt_Agr_Liq", "GRP");
  const char* rounding[] = {"1", "10", "100", ""};
  db.AddOption("9000", "Redondeo", rounding[pick(4)]);
  db.AddOption("9000", "Neto", "N");  // the payroll's key does not match: the default holds
  // Distribution mode is switched on by this second Neto row, whose key is 011; the N row above
  // stays in both modes.
  if (distribution) db.AddOption("9000", "Neto", "S", "011");
  for (const char* c : {"0100", "0101", "0200", "0201"}) {
    // In distribution mode the number runs from 5.5 to 99.5, otherwise it is 100. Only
    // distribution mode draws here, so one seed gives different employees and lines in the two
    // modes. Concepts 0102 and 0300 stay outside the group.
    db.AddGrouping("GRP", c, distribution ? 5 + pick(95) + 0.5 : 100);
  }
  const int employees = 2 + pick(6);
  for (int e = 0; e < employees; ++e) {
    const std::string code = "E" + std::to_string(e + 1);
    db.AddEmployee(code, "01", "1", "SURNAME" + std::to_string(e), "N", pick(3) == 0 ? "S" : "");
    // The vacation starts before December 2026 and ends after it, so it covers the whole month
    // that the tests run.
    if (pick(5) == 0) {
      db.Exec("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) VALUES ('" + code +
              "', 1, '2026-11-20', '2027-01-10', 2)");
    }
    // From 0 to 8 lines, so an employee without lines can occur as well.
    const int lines = pick(9);
    for (int l = 0; l < lines; ++l) {
      // 0999 is missing from the concepts added above, which makes it the unknown concept.
      std::string concept_code = pick(8) == 0 ? "0999" : concepts[static_cast<size_t>(pick(6))];
      // Gives -1000.00 to 18999.99: a draw of 0 becomes -100000 / 100, and about one value in
      // twenty is negative. The next line adds zeros on top, so lines that are not positive turn
      // up regularly.
      double value = (pick(2000000) - 100000) / 100.0;
      if (pick(10) == 0) value = 0;
      const std::string line_code = pick(4) == 0 ? code + " " : code;
      const std::string type = pick(4) == 0 ? "01 " : "01";
      // Hours are eighths from 0 to 49.875, which the six decimals of to_string write exactly. The
      // value goes through DefaultText, the same conversion that the trace test compares stored
      // values with.
      db.Exec(
          "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, HORAS, "
          "VALOR, ATR_1, ATR_2, ATR_4, CPT_ASOCIADO) VALUES ('" +
          type + "', '1', '2026', '12', '1', '" + line_code + "', '" + concept_code + "', " +
          std::to_string(pick(400) / 8.0) + ", " + DefaultText(value) + ", '" + text(12) + "', '" +
          text(8) + "', '" + text(4) + "', '" + (pick(3) == 0 ? "0300" : "") + "')");
    }
    // Earlier novelties: of this period in another dispatch (purged), and
    // of an earlier period (left alone).
    for (const char* period : {"'12', '1', '02'", "'11', '2', '01'"}) {
      if (pick(2) == 0) continue;
      // The period text already holds three quoted values, for MES, PERIODO and ENVIO, so it fills
      // three columns of the list at once.
      db.Exec(
          "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ANO, MES, PERIODO, ENVIO, "
          "EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA, ATR_3) VALUES ('01', '1', " +
          std::to_string(1 + pick(50)) + ", '2026', " + period + ", '" + code + "', '0100', 0, " +
          DefaultText(pick(90000) / 100.0) + ", " + (pick(2) == 0 ? "NULL" : "'2026-11-30'") +
          ", '" + text(6) + "')");
    }
  }
  // Another payroll's employee and lines: left alone.
  db.AddEmployee("X1", "02", "1");
  db.AddLine("X1", "0100", 500, 1, "02");
  db.Exec(
      "INSERT INTO TEV (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, NOVEDADES, VALOR) "
      "VALUES ('01', '1', '2026', '12', '1', '02', 3, 12.5)");
}

// Tests that call the run and the undo in this process use the inherited db and payroll; tests
// that go through the commands pass a database path and use dir.
class JournalTest : public PayrollTest {
 protected:
  // A failed run is reported by EXPECT, which does not stop the test, and the outcome is still
  // returned. Callers look at its run number, which is 0 when no journal was kept.
  process::RunOutcome Run(const Payroll& p) {
    // The running totals start at zero, as in a process of its own.
    GLO::VALORES = 0;
    GLO::HORAS = 0;
    const process::RunOutcome o = RunProtocol(db, p);
    EXPECT_TRUE(o.status) << o.status.message();
    return o;
  }
  // Files are closed first because a run in this same process may have left them open. The status
  // is not checked here, since some callers expect a refusal.
  process::UndoOutcome Undo(int64_t run) {
    for (File* f : zorda::AllFiles()) f->Close();
    return process::UndoRun(db.session(), {run, "auditor", false});
  }
  // Joins the status message and each obstacle, one to a line, so that a failed check shows why
  // the undo was refused.
  static std::string Obstacles(const process::UndoOutcome& u) {
    std::string s = u.status.message();
    for (const auto& o : u.obstacles) s += "\n" + o;
    return s;
  }

  TempDir dir;
};

// Even seeds run in distribution mode and odd ones in net mode, twelve of each. Each seed goes
// through run, undo, run, a later run, and the undos in reverse order.
TEST_F(JournalTest, RunUndoRunOnRandomPayrolls) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const bool distribution = seed % 2 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + (distribution ? " distribution" : " net"));
    // Concept 9000 must stay, because RandomPayroll does not add it. The journal tables are not
    // emptied between seeds, so run numbers are taken from the outcomes and not written as
    // constants.
    db.Exec("DELETE FROM CPT WHERE CONCEPTO <> '9000'");
    for (const char* t : {"EMP", "MLQ", "NVN", "TEV", "CAD", "CVR", "VAC"}) {
      db.Exec(std::string("DELETE FROM ") + t);
    }
    RandomPayroll(db, seed, distribution);
    const std::string start = db.Digest();
    const process::RunOutcome first = Run(payroll);
    const std::string after_first = ContentDigest(db);
    if (first.run == 0) {
      // A run that changed nothing keeps no journal.
      EXPECT_EQ(db.Digest(), start);
      continue;
    }
    process::UndoOutcome u = Undo(first.run);
    ASSERT_TRUE(u.status) << Obstacles(u);
    // The undone run still has its row in the journal, so this equality also relies on Digest
    // leaving the journal tables out.
    EXPECT_EQ(db.Digest(), start);
    // Undone, it cannot be undone again.
    EXPECT_FALSE(Undo(first.run).status);

    // Run, undo, run: the same rows as the first run.
    const process::RunOutcome again = Run(payroll);
    EXPECT_EQ(ContentDigest(db), after_first);

    // A second run of the period: the first cannot be undone before it.
    Payroll other = payroll;
    // Another dispatch of the same period makes this a separate run that comes after the one to be
    // undone.
    other.dispatch = "03";
    const process::RunOutcome second = Run(other);
    // The run before has already worked through the lines, so this one may change nothing and get
    // run 0. Then nothing stands in the way and the undo below must succeed directly.
    if (second.run != 0) {
      u = Undo(again.run);
      EXPECT_FALSE(u.status);
      // ASSERT, not EXPECT: the next line reads the first obstacle, which must exist.
      ASSERT_FALSE(u.obstacles.empty());
      EXPECT_NE(u.obstacles[0].find("undo it first"), std::string::npos) << Obstacles(u);
      // Undo goes from the newest run back: with this one gone, the content is that of the run
      // before, which can then be undone too.
      u = Undo(second.run);
      ASSERT_TRUE(u.status) << Obstacles(u);
      EXPECT_EQ(ContentDigest(db), after_first);
    }
    u = Undo(again.run);
    ASSERT_TRUE(u.status) << Obstacles(u);
    EXPECT_EQ(db.Digest(), start);
  }
}

TEST_F(JournalTest, TheLinesOfATraceAddUpToTheNet) {
  int nets = 0;
  for (uint32_t seed = 101; seed <= 116; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    db.Exec("DELETE FROM CPT WHERE CONCEPTO <> '9000'");
    for (const char* t : {"EMP", "MLQ", "NVN", "TEV", "CAD", "CVR", "VAC"}) {
      db.Exec(std::string("DELETE FROM ") + t);
    }
    RandomPayroll(db, seed, false);
    const process::RunOutcome o = Run(payroll);
    if (o.run == 0) continue;
    for (const auto& row : db.Query("SELECT ID, CONCEPTO, VALOR FROM NVN WHERE ENVIO = '01' AND "
                                    "MES = '12' ORDER BY ID")) {
      std::vector<process::TracedNovelty> t;
      process::TraceRequest req;
      req.id = std::stoll(row[0]);
      ASSERT_TRUE(process::TraceNovelties(db.session(), req, &t));
      ASSERT_EQ(t.size(), 1u) << "novelty " << row[0];
      EXPECT_EQ(t[0].run, o.run);
      ASSERT_FALSE(t[0].lines.empty());
      if (row[1] == "9000") {
        ASSERT_TRUE(t[0].net);
        double sum = 0;
        for (const auto& l : t[0].lines) {
          ASSERT_TRUE(l.sign == '+' || l.sign == '-');
          sum = l.sign == '+' ? sum + l.rounded : sum - l.rounded;
        }
        EXPECT_EQ(sum, t[0].value) << "novelty " << row[0];
        EXPECT_EQ(DefaultText(sum), row[2]);
        ++nets;
      } else {
        ASSERT_EQ(t[0].lines.size(), 1u);
        EXPECT_EQ(t[0].lines[0].sign, '=');
        EXPECT_EQ(t[0].lines[0].concept_code, row[1]);
        EXPECT_EQ(DefaultText(t[0].lines[0].read), row[2]);
        // The line it names is the one it came from: it stays in MLQ, of
        // the novelty's employee, concept and value.
        EXPECT_EQ(db.Query("SELECT MLQ.CONCEPTO, MLQ.VALOR FROM MLQ, NVN WHERE MLQ.ID = " +
                           std::to_string(t[0].lines[0].id) + " AND NVN.ID = " + row[0] +
                           " AND rtrim(MLQ.EMPLEADO) = rtrim(NVN.EMPLEADO)"),
                  (Rows{{row[1], row[2]}}))
            << "novelty " << row[0] << " names line " << t[0].lines[0].id;
      }
    }
  }
  EXPECT_GT(nets, 10);
}

// The dry run goes first, while the lines are still untouched; the run without a journal may
// really change them.
TEST_F(JournalTest, ADryRunAndARunWithoutJournalKeepNone) {
  RandomPayroll(db, 7, false);
  Payroll p = payroll;
  p.dry_run = true;
  EXPECT_EQ(Run(p).run, 0);
  p.dry_run = false;
  p.journal = false;
  EXPECT_EQ(Run(p).run, 0);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM QUIRV_RUN"), "0");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE"), "0");
}

// The refusals of quirv undo, each through the command: exit status 1,
// nothing changed, the reason named.
TEST_F(JournalTest, EveryRefusalOfUndoChangesNothingAndNamesItsReason) {
  struct Case {
    const char* name;
    std::function<void(PayrollDb&)> setup;
    std::string run;  // the run to undo; "1" by default
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"unknown run", nullptr, "7", "there is no run 7"},
      {"undone already",
       [](PayrollDb& db) {
         db.Exec("UPDATE QUIRV_RUN SET UNDONE_BY = 'ana', UNDONE_AT = '2026-12-22 12:00:00'");
       },
       "", "was undone already, by ana"},
      {"a later run not undone", nullptr, "", "run 2 of the same payroll period came later"},
      {"a novelty written by the run changed",
       [](PayrollDb& db) { db.Exec("UPDATE NVN SET VALOR = VALOR + 1 WHERE ENVIO = '01'"); }, "",
       "written by the run, has changed or is gone"},
      {"a line rescaled by the run changed",
       [](PayrollDb& db) { db.Exec("UPDATE MLQ SET ATR_1 = 'CHANGED'"); }, "dist",
       "rescaled by the run, has changed since"},
      {"the ID of a deleted line taken", nullptr, "taken", "its ID is taken"},
      {"a journal of another format",
       [](PayrollDb& db) { db.Exec("UPDATE QUIRV_RUN SET FORMAT = 99"); }, "",
       "of format 99, which this version"},
      {"forgotten", nullptr, "forget", "was forgotten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayrollDb pdb;
    const bool distribution = std::string(c.run) == "dist";
    {
      Session::SetCurrent(&pdb.session());
      pdb.AddConcept("9000");
      pdb.AddPeriodControl();
      RandomPayroll(pdb, 3, distribution);
    }
    ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1);
    const Rows lines_before = pdb.Query("SELECT ID FROM MLQ ORDER BY ID");
    CommandOutcome o = RunCommand(dir, RunArguments(pdb.path()));
    ASSERT_EQ(o.status, 0) << o.err;
    if (std::string(c.reason).find("came later") != std::string::npos) {
      Payroll p2;
      p2.dispatch = "05";
      o = RunCommand(dir, RunArguments(pdb.path(), p2, {"--batch", "--rerun"}));
      // The rerun finds no line to net: it may write no novelty.
      ASSERT_THAT(o.status, ::testing::AnyOf(0, host::kExitNotGenerated)) << o.err;
    }
    if (c.setup) c.setup(pdb);
    if (c.run == "taken") {
      // A line that the run deleted: a new line takes its ID.
      const Rows lines_after = pdb.Query("SELECT ID FROM MLQ ORDER BY ID");
      std::string gone;
      for (const auto& row : lines_before) {
        if (std::find(lines_after.begin(), lines_after.end(), row) == lines_after.end()) {
          gone = row[0];
          break;
        }
      }
      ASSERT_FALSE(gone.empty());
      pdb.Exec("INSERT INTO MLQ (ID, TIPO_NOM, EMPLEADO, CONCEPTO) VALUES (" + gone +
               ", 'ZZ', 'Z', 'Z')");
    }
    if (c.run == "forget") {
      o = RunCommand(dir, {"runs", "--db", pdb.path(), "--forget-through", "1"});
      ASSERT_EQ(o.status, 0) << o.err;
    }
    const std::string before = pdb.Digest();
    const std::string run =
        c.run.empty() || c.run == "dist" || c.run == "taken" || c.run == "forget" ? "1" : c.run;
    o = RunCommand(dir, {"undo", "--db", pdb.path(), "--run", run, "--user", "auditor"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(pdb.Digest(), before);
    EXPECT_EQ(pdb.Value("SELECT COUNT(*) FROM QUIRV_RUN WHERE UNDONE_BY = 'auditor'"), "0");
    ::unsetenv("QUIRV_FIXED_TODAY");
  }
}

// Texts stored longer than their fields by trailing spaces, which a read
// leaves out: a line's employee, concept and attribute, a novelty's
// attribute. Each row that a run deletes, purges or rescales is put back by
// undo byte for byte, through the commands; in distribution mode the
// rescaled line, which the run rewrites with its texts as the fields hold
// them, too.
TEST_F(JournalTest, UndoPutsBackTextsStoredLongerThanTheirFieldsByteForByte) {
  // 25 spaces take each text well past its field: ATR_4 becomes 4 + 25 = 29 characters, and ATR_1,
  // padded twice, 3 + 50 = 53.
  const std::string pad(25, ' ');
  struct Case {
    const char* name;
    bool distribution;
    const char* line_concept;  // the line with long texts: netted or rescaled
  };
  // The three cases lead the long line through different paths: netted, rescaled, and dropped for
  // a concept that CPT does not hold.
  for (const Case& c : {Case{"net", false, "0100"}, Case{"distribution", true, "0100"},
                        Case{"unknown concept", false, "0999"}}) {
    SCOPED_TRACE(c.name);
    PayrollDb pdb;
    {
      Session::SetCurrent(&pdb.session());
      pdb.AddConcept("9000");
      pdb.AddPeriodControl();
      RandomPayroll(pdb, 11, c.distribution);
      pdb.AddEmployee("L1", "01", "1");
      pdb.AddLine("L1", "0100", 250);
    }
    pdb.Exec(
        "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, HORAS, "
        "VALOR, ATR_1, ATR_4) VALUES ('01', '1', '2026', '12', '1', 'L1" +
        pad + "', '" + c.line_concept + pad + "', 8, 1000, 'ONE" + pad + pad + "', 'FOUR" + pad +
        "')");
    // Same period but dispatch 02, so the run of dispatch 01 purges this novelty and the undo has
    // to bring it back.
    pdb.Exec(
        "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ANO, MES, PERIODO, ENVIO, EMPLEADO, "
        "CONCEPTO, HORAS, VALOR, ATR_3) VALUES ('01', '1', 7, '2026', '12', '1', '02', 'L1', "
        "'0100', 0, 50, 'THREE" +
        pad + "')");
    // The rows just inserted have the highest IDs, so MAX finds them. Another insert placed before
    // these two reads would make them point to the wrong row.
    const std::string line = pdb.Value("SELECT MAX(ID) FROM MLQ");
    const std::string novelty = pdb.Value("SELECT MAX(ID) FROM NVN");
    // The empty columns only bring the novelty to the four columns that UNION ALL needs. The same
    // query is repeated after the undo and compared with this result.
    const Rows stored =
        pdb.Query("SELECT EMPLEADO, CONCEPTO, ATR_1, ATR_4 FROM MLQ WHERE ID = " + line +
                  " UNION ALL SELECT ATR_3, '', '', '' FROM NVN WHERE ID = " + novelty);
    ASSERT_EQ(stored.size(), 2u);
    // Shows that the database really stored the trailing spaces. Had it cut them on insert, the
    // comparison after the undo would prove nothing.
    ASSERT_EQ(stored[0][0], "L1" + pad);
    ASSERT_EQ(stored[0][2], "ONE" + pad + pad);
    ASSERT_EQ(stored[1][0], "THREE" + pad);
    const std::string before = pdb.Digest();
    CommandOutcome o = RunCommand(dir, RunArguments(pdb.path()));
    ASSERT_EQ(o.status, 0) << o.err;
    // The run did delete, purge or rewrite them.
    EXPECT_EQ(pdb.Value("SELECT COUNT(*) FROM MLQ WHERE ID = " + line +
                        " AND length(ATR_4) = " + std::to_string(4 + pad.size())),
              "0");
    EXPECT_EQ(pdb.Value("SELECT COUNT(*) FROM NVN WHERE ID = " + novelty), "0");
    o = RunCommand(dir, {"undo", "--db", pdb.path(), "--run", "1", "--user", "auditor"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(pdb.Query("SELECT EMPLEADO, CONCEPTO, ATR_1, ATR_4 FROM MLQ WHERE ID = " + line +
                        " UNION ALL SELECT ATR_3, '', '', '' FROM NVN WHERE ID = " + novelty),
              stored);
    EXPECT_EQ(pdb.Digest(), before);
  }
}

// Only the image table is dropped, and that is enough for a refusal before anything is written.
// The same payroll then runs with --no-journal, which does not need the table.
TEST_F(JournalTest, ARunWithoutTheJournalTablesIsRefusedWithTheFixNamed) {
  RandomPayroll(db, 5, false);
  db.Exec("DROP TABLE QUIRV_RUN_IMAGE");
  const std::string before = db.Digest();
  CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("quirv init"), std::string::npos) << o.err;
  EXPECT_EQ(db.Digest(), before);
  o = RunCommand(dir, RunArguments(db.path(), payroll, {"--batch", "--no-journal"}));
  EXPECT_EQ(o.status, 0) << o.err;
  // quirv init adds the journal and changes nothing else.
  const std::string after = db.Digest();
  o = RunCommand(dir, {"init", "--db", db.path()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(db.Digest(), after);
  // This query can answer only if init has created the table again; the run without a journal left
  // nothing to put in it.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE"), "0");
}

// The steps build on each other: the run makes run 1, the listing and the trace read it, and the
// undo comes last because the final listing must show it.
TEST_F(JournalTest, TheCommandsShowTheJournal) {
  RandomPayroll(db, 9, false);
  ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1);
  CommandOutcome o = RunCommand(dir, RunArguments(db.path(), payroll, {"--batch", "--json"}));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\"run\":1"), std::string::npos) << o.out;
  o = RunCommand(dir, {"runs", "--db", db.path(), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\"user\":\"tester\""), std::string::npos) << o.out;
  // The run was of period 1, so filtering by period 2 must leave nothing to list.
  o = RunCommand(dir, {"runs", "--db", db.path(), "--period", "2"});
  EXPECT_NE(o.out.find("No journaled runs"), std::string::npos) << o.out;
  // Takes an employee for whom the run itself wrote a novelty, so the trace has something to show
  // whatever the seed produced.
  const std::string employee =
      db.Value("SELECT EMPLEADO FROM NVN WHERE ENVIO = '01' AND MES = '12' ORDER BY ID");
  o = RunCommand(
      dir, {"trace", "--db", db.path(), "--employee", employee, "--type", "01", "--class", "1",
            "--year", "2026", "--month", "12", "--period", "1", "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\"employee\":\"" + employee + "\""), std::string::npos) << o.out;
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor", "--dry-run"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("nothing changed"), std::string::npos) << o.out;
  // That the real undo succeeds after the dry one also shows that the dry one did not mark the run
  // as undone.
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
  EXPECT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, {"runs", "--db", db.path()});
  // The exact time can be expected because QUIRV_FIXED_TODAY is still set; it must not be unset
  // before the undo.
  EXPECT_NE(o.out.find("undone by auditor at 2026-12-22 12:00:00"), std::string::npos) << o.out;
  ::unsetenv("QUIRV_FIXED_TODAY");
}

// Every column of a run's row is written from its own member and read back
// into it: a row of distinct values, one per column, comes back whole, and
// no two columns share a name, a member or a key of the JSON.
TEST_F(JournalTest, EveryColumnOfARunsRowGoesBackToItsOwnMember) {
  zorda::RunRow row;
  row.run = 41;
  std::set<std::string> names, shown;
  int n = 0;
  for (const zorda::RunColumn& c : zorda::RunColumns()) {
    ++n;
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_TRUE(shown.insert(c.shown).second) << c.shown;
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(row.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            row.*member = "text " + std::to_string(n);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            row.*member = 1000 + n;
          } else {
            row.*member = n + 0.25;
          }
        },
        c.member);
  }
  const auto& columns = zorda::RunColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    for (size_t j = i + 1; j < columns.size(); ++j) {
      EXPECT_FALSE(columns[i].member == columns[j].member)
          << columns[i].name << " and " << columns[j].name << " hold the same member";
    }
  }
  ASSERT_TRUE(zorda::InsertRunRow(db.session().connection(), row));
  std::vector<process::RunInfo> runs;
  process::RunFilter filter;
  filter.run = 41;
  ASSERT_TRUE(process::ListRuns(db.session(), filter, &runs));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].run, 41);
  for (const zorda::RunColumn& c : zorda::RunColumns()) {
    std::visit([&](auto member) { EXPECT_EQ(runs[0].*member, row.*member) << c.name; }, c.member);
  }
}

// A site's trigger that refuses the journal's rows: the run fails and
// keeps nothing, so that no run is left that undo would "undo" by
// restoring nothing.
TEST_F(JournalTest, ARunWhoseJournalCannotBeWrittenFailsAndKeepsNothing) {
  RandomPayroll(db, 9, false);
  db.RefuseInserts("QUIRV_RUN_IMAGE");
  const std::string before = db.Digest();
  CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
  EXPECT_NE(o.status, 0) << o.out << o.err;
  EXPECT_THAT(o.err + o.out, ::testing::HasSubstr("refused"));
  EXPECT_EQ(db.Digest(), before);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM QUIRV_RUN"), "0");
  o = RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "auditor"});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, ::testing::HasSubstr("there is no run 1"));
}

// What the journal keeps of a run, through the commands on the demo
// payroll: the counts of `quirv runs --json` are the run's own report's,
// each in its place; every net traced is the sum of its own lines, also
// after an employee whose net was not positive; a novelty changed after
// the run is no longer traced to it; a trace never names an undone run.
TEST_F(JournalTest, TheJournalKeepsWhatTheRunReportedAndTracesOnlyWhatStands) {
  PayrollDb demo;
  ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1);
  CommandOutcome o = RunCommand(
      dir, {"demo", "--db", demo.path(), "--employees", "80", "--lines", "1500", "--seed", "4"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, RunArguments(demo.path(), payroll, {"--batch", "--json"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  o = RunCommand(dir, {"runs", "--db", demo.path(), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json kept = nlohmann::json::parse(o.out)["runs"][0];
  for (const char* group : {"employees", "lines"}) {
    SCOPED_TRACE(group);
    // Every count differs from the others of its group, so that two of
    // them swapped would show (the lines a trigger kept are none here, as
    // the rescaled ones: a swap of those two is the undo tests' to see).
    std::vector<int64_t> counts;
    for (const auto& [name, n] : report[group].items()) {
      if (name != "kept") counts.push_back(n.get<int64_t>());
    }
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end()) << report[group];
    EXPECT_EQ(kept[group], report[group]);
  }
  EXPECT_EQ(kept["novelties"], report["novelties"]);
  ASSERT_GT(report["employees"]["net_not_positive"].get<int64_t>(), 0);

  // Every net is the sum of the lines traced to it, each of its own
  // employee's lines in the journal.
  Session::SetCurrent(&demo.session());
  const Rows nets =
      demo.Query("SELECT ID, VALOR FROM NVN WHERE CONCEPTO = '9000' AND ENVIO = '01' ORDER BY ID");
  ASSERT_GT(nets.size(), 10u);
  for (const auto& net : nets) {
    std::vector<process::TracedNovelty> t;
    process::TraceRequest req;
    req.id = std::stoll(net[0]);
    ASSERT_TRUE(process::TraceNovelties(demo.session(), req, &t));
    ASSERT_EQ(t.size(), 1u) << "novelty " << net[0];
    double sum = 0;
    for (const auto& l : t[0].lines) sum = l.sign == '+' ? sum + l.rounded : sum - l.rounded;
    EXPECT_EQ(DefaultText(sum), net[1]) << "novelty " << net[0];
  }

  // A second run of the same dispatch writes the lines' own novelties
  // again, the same; undone, it is no longer named by a trace.
  const std::string own =
      demo.Value("SELECT MIN(ID) FROM NVN WHERE CONCEPTO <> '9000' AND ENVIO = '01'");
  o = RunCommand(dir, RunArguments(demo.path(), payroll, {"--rerun"}));
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, {"undo", "--db", demo.path(), "--run", "2", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, {"trace", "--db", demo.path(), "--id", own});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, ::testing::HasSubstr("(run 1, "));

  // Changed after the run, a novelty is no longer traced to it.
  demo.Exec("UPDATE NVN SET VALOR = VALOR + 1 WHERE ID = " + own);
  o = RunCommand(dir, {"trace", "--db", demo.path(), "--id", own});
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_THAT(o.err, ::testing::HasSubstr("no journaled run wrote it as it stands"));
  ::unsetenv("QUIRV_FIXED_TODAY");
  Session::SetCurrent(&db.session());
}

// The packer packs every batch noted, the last ones still queued when the
// run ends included, into rows of whole employees, each with its
// checksum.
TEST(JournalPackerTest, PacksEveryRecordNotedAndChecksumsEachRow) {
  process::ImagePacker packer;
  const RecordDesc& mlq = zorda::MlqRecord::Desc();
  packer.Start(&mlq, &zorda::NvnRecord::Desc(), &zorda::TevRecord::Desc(), 7);
  // Many batches of events, noted faster than one worker packs them.
  constexpr int kEmployees = 20000;
  zorda::MlqRecord line;
  line.ATR_1 = "A LONGER ATTRIBUTE";
  for (int e = 1; e <= kEmployees; ++e) {
    packer.Employee("E" + std::to_string(e));
    line.VALOR = e;
    packer.LineGone(process::DeleteReason::kUnknownConcept, e, line, {});
  }
  std::vector<process::PackedRow> rows;
  packer.TakeRows(&rows, /*last=*/true);
  packer.Stop();
  ASSERT_GE(rows.size(), 2u);
  int64_t next = 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].checksum, Sha256Hex("7:" + std::to_string(i + 1) + ":" + rows[i].image));
    process::ImageReader r(rows[i].image);
    process::ImageEntry entry;
    while (!r.AtEnd()) {
      ASSERT_TRUE(r.Next(&entry)) << r.error();
      if (entry.tag == process::ImageTag::kEmployee) {
        EXPECT_EQ(entry.text, "E" + std::to_string(next));
      } else {
        ASSERT_EQ(entry.tag, process::ImageTag::kLineDeleted);
        EXPECT_EQ(entry.id, next);
        ++next;
      }
    }
  }
  EXPECT_EQ(next, kEmployees + 1);
}

}  // namespace
}  // namespace quirv::testing
