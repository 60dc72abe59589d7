// Deletes of lines that a walk by key takes one after another, as the line
// walk makes them: they wait in the file and go out together (on SQLite as
// one statement from the first line to the last in key order). Whatever the
// walk does between and around them, exactly the lines deleted are gone,
// each is gone for every later read, and a failing delete is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "platform/errors.h"
#include "platform/values/text.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// A line of the period: its employee and concept as stored, trailing spaces
// included. Its value (its place in the list, from 1) tells it apart.
struct Line {
  std::string employee;
  std::string concept_code;
};

// What the walk does with each line it takes, by the line's value, the
// first time it takes it (a line taken again is kept):
//   d  delete
//   k  keep
//   r  rewrite its hours
//   R  rewrite its hours, then delete it
//   b  move it back (to employee "E0", before the walk), then delete it
//   f  move it forward, among the lines the walk has read ahead: to the
//      concept of the line two further on in the list, its last digit 5
//   a  keep, and add a new line of concept "0150" for the same employee
//   g  delete, then get the employee's line of concept "0400" by key
//   s  keep, and set the walk anew at the line two further on in the
//      list, past a line it never takes
//   S  delete, then do as s
// Lines whose value is beyond the list (added ones) are kept.
struct Case {
  const char* name;
  std::vector<Line> lines;
  std::string actions;
};

class DeleteRunTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    Relate::MLQ.Close();
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }

  void AddLines(const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      db.AddLine(lines[i].employee, lines[i].concept_code, static_cast<double>(i + 1));
    }
    db.AddLine("E1", "0100", 900, 0, "01", "1", "2");  // another period, never walked
  }

  // The set-up that every walk starts from: the period, then `employee`.
  static void Position(const std::string& employee, const std::string& concept_code) {
    MLQ.ClearToLowest();
    MLQ.RECORD.TIPO_NOM = "01";
    MLQ.RECORD.CLASE_NOM = "1";
    MLQ.RECORD.ANO = "2026";
    MLQ.RECORD.MES = "12";
    MLQ.RECORD.PERIODO = "1";
    MLQ.RECORD.EMPLEADO = employee;
    MLQ.RECORD.CONCEPTO = concept_code;
  }

  // Walks each employee's lines of the period in turn, as the line walk
  // does, doing with each line what `actions` says. Returns the values of
  // the lines taken, in order.
  std::vector<long> Walk(const std::vector<std::string>& employees, const Case& c) {
    const std::string& actions = c.actions;
    std::vector<long> taken;
    std::set<long> seen;
    for (const std::string& employee : employees) {
      Position(employee, "");
      MLQ.Set(MLQ.MLQLLAVE);
      EXPECT_EQ(ErrorCode(), 0) << FileError();
      for (;;) {
        MLQ.Next();
        if (ErrorCode() != 0 || MLQ.RECORD.PERIODO != "1" ||
            !TextEqual(MLQ.RECORD.EMPLEADO, employee)) {
          break;
        }
        const long value = static_cast<long>(MLQ.RECORD.VALOR);
        taken.push_back(value);
        const bool first_time = seen.insert(value).second;
        const char action = first_time && value <= static_cast<long>(actions.size())
                                ? actions[static_cast<size_t>(value - 1)]
                                : 'k';
        Do(action, employee, c.lines, value);
      }
    }
    return taken;
  }

  void Do(char action, const std::string& employee, const std::vector<Line>& lines, long value) {
    switch (action) {
      case 'd':
        MLQ.Delete();
        break;
      case 'r':
        MLQ.RECORD.HORAS = 7;
        MLQ.Put();
        break;
      case 'R':
        MLQ.RECORD.HORAS = 7;
        MLQ.Put();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        MLQ.Delete();
        break;
      case 'b':
        MLQ.RECORD.EMPLEADO = "E0";
        MLQ.Put();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        MLQ.Delete();
        break;
      case 'f': {
        std::string moved = lines[static_cast<size_t>(value) + 1].concept_code;
        moved.back() = '5';
        MLQ.RECORD.CONCEPTO = moved;
        MLQ.Put();
        break;
      }
      case 'a':
        Position(employee, "0150");
        MLQ.RECORD.VALOR = 500;
        MLQ.RECORD.HORAS = 0;
        MLQ.Add();
        break;
      case 'g':
        MLQ.Delete();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        Position(employee, "0400");
        MLQ.Get(MLQ.MLQLLAVE);
        if (ErrorCode() == kRecordNotFound) ClearError();
        break;
      case 'S':
        MLQ.Delete();
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        [[fallthrough]];
      case 's':
        Position(employee, lines[static_cast<size_t>(value) + 1].concept_code);
        MLQ.Set(MLQ.MLQLLAVE);
        break;
      default:
        break;
    }
    ASSERT_EQ(ErrorCode(), 0) << action << ": " << FileError();
  }

  // The values of the lines that the table holds, in value order.
  std::vector<long> Left() {
    std::vector<long> out;
    for (const auto& r : db.Query("SELECT VALOR FROM MLQ ORDER BY VALOR")) {
      out.push_back(std::stol(r[0]));
    }
    return out;
  }

  PayrollDb db;
};

TEST_P(DeleteRunTest, ExactlyTheLinesDeletedAreGone) {
  const Case& c = GetParam();
  AddLines(c.lines);
  std::vector<std::string> employees;
  for (const Line& l : c.lines) {
    if (employees.empty() || !TextEqual(employees.back(), l.employee)) {
      employees.push_back(l.employee);
    }
  }
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  ASSERT_EQ(ErrorCode(), 0);
  Walk(employees, c);

  std::vector<long> want;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    const char a = c.actions[i];
    const bool deleted = a == 'd' || a == 'R' || a == 'b' || a == 'g' || a == 'S';
    if (!deleted) want.push_back(static_cast<long>(i + 1));
  }
  if (c.actions.find('a') != std::string::npos) want.push_back(500);
  want.push_back(900);
  // Before the commit, as the run's own reads see the table, and after it.
  EXPECT_EQ(Left(), want);
  Relate::MLQ.Close();
  ASSERT_TRUE(db.session().Commit());
  EXPECT_EQ(Left(), want);
  // Lines rewritten kept their new hours; no other line changed.
  for (size_t i = 0; i < c.lines.size(); ++i) {
    if (c.actions[i] != 'r') continue;
    EXPECT_EQ(db.Value("SELECT HORAS FROM MLQ WHERE VALOR = " + std::to_string(i + 1)), "7");
  }
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE HORAS = 7"),
            std::to_string(std::count(c.actions.begin(), c.actions.end(), 'r')));
}

// Lines are listed in key order unless a case says otherwise; the walk takes
// them employee by employee.
const std::vector<Line> kTwelve = {{"E1", "0100"}, {"E1", "0110"}, {"E1", "0120"}, {"E1", "0130"},
                                   {"E1", "0140"}, {"E1", "0160"}, {"E2", "0100"}, {"E2", "0200"},
                                   {"E2", "0300"}, {"E2", "0310"}, {"E2", "0400"}, {"E3", "0100"}};

INSTANTIATE_TEST_SUITE_P(
    Walks, DeleteRunTest,
    ::testing::Values(
        Case{"every_line", kTwelve, "dddddddddddd"},
        Case{"a_kept_line_between_deleted_ones", kTwelve, "ddkdddkdddkd"},
        Case{"lines_rewritten_between_deleted_ones", kTwelve, "ddrddrrddrdd"},
        Case{"a_line_rewritten_then_deleted", kTwelve, "dRddRdRRdddd"},
        Case{"a_line_moved_back_then_deleted_between_deleted_ones", kTwelve, "ddbddddbdddd"},
        Case{"a_line_moved_forward_between_deleted_ones", kTwelve, "dfdddddfdddd"},
        Case{"a_line_added_between_deleted_ones", kTwelve, "dadddddddddd"},
        Case{"a_get_between_deleted_ones", kTwelve, "dgdddddgdddd"},
        // Lines 3 and 9 are never taken.
        Case{"a_walk_set_past_a_line_it_never_takes", kTwelve, "dskddddskddd"},
        Case{"a_walk_set_past_a_line_it_never_takes_after_a_delete", kTwelve, "dSkddddSkddd"},
        // Ties of the whole key: rows of one employee and concept, told
        // apart by their row identity alone.
        Case{"ties_of_the_key",
             {{"E1", "0100"},
              {"E1", "0200"},
              {"E1", "0200"},
              {"E1", "0200"},
              {"E1", "0200"},
              {"E1", "0200"},
              {"E1", "0300"},
              {"E2", "0200"},
              {"E2", "0200"}},
             "ddkddkddk"},
        Case{"ties_of_the_key_all_deleted",
             {{"E1", "0200"}, {"E1", "0200"}, {"E1", "0200"}, {"E1", "0200"}},
             "dddd"},
        // Texts that differ only in trailing spaces are equal keys, ordered
        // by their row identity: "E1" and "E1 " are one employee.
        Case{"trailing_spaces_in_key_texts",
             {{"E1", "010"},
              {"E1 ", "010 "},
              {"E1", "010"},
              {"E1  ", "020"},
              {"E1", "020 "},
              {"E1 ", "030"},
              {"E1", "030"},
              {"E2 ", "010"},
              {"E2", "010 "}},
             "dkddkdddk"},
        Case{"trailing_spaces_all_deleted",
             {{"E1", "010"}, {"E1 ", "010 "}, {"E1", "010"}, {"E1  ", "020"}, {"E1", "020 "}},
             "ddddd"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Around a run of deletes: the deleted lines are gone for every read that
// follows (a get by key, a count, a new walk), a rollback drops the run,
// and a file closed in the middle of a run sends it.
class DeleteRunEndsTest : public DeleteRunTest {};

TEST_F(DeleteRunEndsTest, DeletedLinesAreGoneForEveryLaterRead) {
  AddLines(kTwelve);
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  Position("E1", "");
  MLQ.Set(MLQ.MLQLLAVE);
  for (int i = 0; i < 3; ++i) {
    MLQ.Next();
    ASSERT_EQ(ErrorCode(), 0);
    MLQ.Delete();
    ASSERT_EQ(ErrorCode(), 0);
  }
  EXPECT_EQ(MLQ.Records(), 10) << "13 lines, 3 deleted";
  Position("E1", "0110");
  MLQ.Get(MLQ.MLQLLAVE);
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  // A new walk over the employee starts at the first line left.
  Position("E1", "");
  MLQ.Set(MLQ.MLQLLAVE);
  MLQ.Next();
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(MLQ.RECORD.CONCEPTO, "0130");
  // A pass-through statement of another file sees the table as it is.
  MLQ.Delete();
  MLQ.Next();
  MLQ.Delete();
  NVN.Open();
  NVN.Send("SELECT COUNT(*) AS CONSECUTIVO FROM MLQ WHERE EMPLEADO = 'E1'");
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  NVN.Next();
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  EXPECT_EQ(NVN.RECORD.CONSECUTIVO, 2) << "E1's two lines left and its line of period 2";
  NVN.Close();
}

// A line whose concept is null ends a run of deletes: a bound null
// compares as nothing, so the run cannot go out as one range from or to it,
// and each of its lines is deleted by its identity.
TEST_F(DeleteRunEndsTest, ALineWithANullKeyFieldIsDeletedInARun) {
  if (OnPostgres()) GTEST_SKIP() << "deletes wait in batches there, never in a run";
  // MLQ as a site may have made it before the schema did: its concept may
  // be null.
  db.LeaveOutColumnChecks("MLQ");
  const Rows made = db.Query(
      "SELECT type, sql FROM sqlite_master WHERE tbl_name = 'MLQ' AND sql IS NOT NULL "
      "ORDER BY type DESC");
  db.Exec("DROP TABLE MLQ");
  for (const std::vector<std::string>& m : made) {
    std::string sql = m[1];
    if (m[0] == "table") {
      const size_t column = sql.find("CONCEPTO ");
      ASSERT_NE(column, std::string::npos) << sql;
      const size_t not_null = sql.find(" NOT NULL", column);
      ASSERT_NE(not_null, std::string::npos) << sql;
      sql.erase(not_null, 9);
    }
    db.Exec(sql);
  }
  db.AddLine("E1", "0100", 1);
  db.Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
      "VALUES ('01', '1', '2026', '12', '1', 'E2', NULL, 2)");
  db.AddLine("E2", "0100", 3);
  db.AddLine("E3", "0100", 4);
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  // From E1 on, the lines of value 1 and 2 deleted, the others kept.
  Position("E1", "");
  MLQ.Set(MLQ.MLQLLAVE);
  std::vector<long> taken;
  for (MLQ.Next(); ErrorCode() == 0; MLQ.Next()) {
    if (MLQ.RECORD.PERIODO != "1") break;
    const long value = static_cast<long>(MLQ.RECORD.VALOR);
    taken.push_back(value);
    if (value <= 2) {
      MLQ.Delete();
      ASSERT_EQ(ErrorCode(), 0) << FileError();
    }
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<long>{1, 2, 3, 4}));
  Relate::MLQ.Close();
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
  EXPECT_EQ(db.Query("SELECT VALOR FROM MLQ WHERE PERIODO = '1' ORDER BY VALOR"),
            (Rows{{"3"}, {"4"}}));
}

TEST_F(DeleteRunEndsTest, RollbackDropsTheRunAndCloseSendsIt) {
  AddLines(kTwelve);
  auto delete_first = [](int n) {
    Position("E1", "");
    MLQ.Set(MLQ.MLQLLAVE);
    for (int i = 0; i < n; ++i) {
      MLQ.Next();
      MLQ.Delete();
    }
    ASSERT_EQ(ErrorCode(), 0);
  };
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  delete_first(4);
  ASSERT_TRUE(db.session().Rollback());
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "13");

  ASSERT_TRUE(db.session().Begin());
  delete_first(4);
  Relate::MLQ.Close();
  ASSERT_EQ(ErrorCode(), 0);
  ASSERT_TRUE(db.session().Commit());
  EXPECT_EQ(Left(), (std::vector<long>{5, 6, 7, 8, 9, 10, 11, 12, 900}));
}

// A delete that the database refuses: on SQLite the next operation on the
// file reports it, and the lines around it are deleted as they would have
// been one at a time; the commit keeps them.
TEST_F(DeleteRunEndsTest, ARefusedDeleteIsReportedByTheNextOperationOnTheFile) {
  if (OnPostgres()) GTEST_SKIP() << "PostgreSQL sends its deletes in batches by row identity";
  AddLines(kTwelve);
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  // Made once the file is open, which judged its table then: its deletes
  // wait in a run.
  db.Exec(
      "CREATE TRIGGER keep_line BEFORE DELETE ON MLQ WHEN OLD.VALOR = 3 "
      "BEGIN SELECT RAISE(ABORT, 'line 3 is kept'); END");
  Position("E1", "");
  MLQ.Set(MLQ.MLQLLAVE);
  for (int i = 0; i < 5; ++i) {
    MLQ.Next();
    ASSERT_EQ(ErrorCode(), 0);
    MLQ.Delete();
    ASSERT_EQ(ErrorCode(), 0);
  }
  // Line 6 comes from the rows read ahead, and the next read ends the run;
  // or reading the next rows sends the run first.
  MLQ.Next();
  if (ErrorCode() == 0) {
    EXPECT_EQ(MLQ.RECORD.VALOR, 6);
    MLQ.Next();
  }
  EXPECT_NE(ErrorCode(), 0);
  EXPECT_NE(FileError().find("line 3 is kept"), std::string::npos) << FileError();
  Relate::MLQ.Close();
  ASSERT_TRUE(db.session().Commit());
  EXPECT_EQ(Left(), (std::vector<long>{3, 6, 7, 8, 9, 10, 11, 12, 900}));
}

TEST_F(DeleteRunEndsTest, ARefusedDeleteIsReportedByTheCommitAtTheLatest) {
  if (OnPostgres()) GTEST_SKIP() << "PostgreSQL sends its deletes in batches by row identity";
  AddLines(kTwelve);
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  // Made once the file is open, which judged its table then: its deletes
  // wait in a run.
  db.Exec(
      "CREATE TRIGGER keep_line BEFORE DELETE ON MLQ WHEN OLD.VALOR = 2 "
      "BEGIN SELECT RAISE(ABORT, 'line 2 is kept'); END");
  Position("E1", "");
  MLQ.Set(MLQ.MLQLLAVE);
  for (int i = 0; i < 4; ++i) {
    MLQ.Next();
    MLQ.Delete();
    ASSERT_EQ(ErrorCode(), 0);
  }
  const Status committed = db.session().Commit();
  EXPECT_FALSE(committed);
  EXPECT_NE(committed.message().find("line 2 is kept"), std::string::npos) << committed.message();
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "13") << "nothing of the run is kept";
}

}  // namespace
}  // namespace quirv::testing
