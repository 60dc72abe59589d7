// The events of a data file's deferrals (deferral_events.h), one case per
// row of the table: something waits in the file or is remembered by it,
// the event comes, and what the file reads next must be what the table
// holds. Each case fails when its row's rule is taken out.
//
// The rows whose rule other tests hold, each seen failing with its cells
// set to none (the table's static_asserts off for the trial):
//   resume walk   run        DeleteRunTest (a walk set past a line it never takes)
//   next row      run        DeleteRunTest, DeleteRunEndsTest, LineWalkTest, FullRunTest
//   read ahead    run, queue FileTest.SuccessiveWalksReadWhatTheTableHoldsWhenEachStarts (pg)
//   stream start  run, queue ReadAheadTest, PassThroughValuesTest (pg)
//   release       run, queue ReleaseTest (write_deferral_test), DeleteRunEndsTest
// Walk end, read taken only and write at once have cases here; write at
// once also fails PurgeTest.RerunKeepsAUniqueIndexOnTheNovelties (pg).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "data/dictionary.h"
#include "platform/errors.h"
#include "platform/files/deferral_events.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

struct Case {
  Event event;
  // Does the event and checks what the file reads after it.
  std::function<void(class DeferralEventsTest&)> run;
};

void PrintTo(const Case& c, std::ostream* os) { *os << RulesOf(c.event).name; }

class DeferralEventsTest : public ::testing::TestWithParam<Case> {
 public:
  void SetUp() override {
    db.AddLine("E1", "0100", 1);
    db.AddLine("E1", "0200", 2);
    db.AddLine("E2", "0100", 3);
    ASSERT_TRUE(db.session().Begin());
    MLQ.Open();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }
  void TearDown() override {
    MLQ.Close();
    CPT.Close();
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }

  // The buffer set to the line of `employee` and `concept_code`.
  static void Line(const char* employee, const char* concept_code) {
    MLQ.ClearToLowest();
    MLQ.RECORD.TIPO_NOM = "01";
    MLQ.RECORD.CLASE_NOM = "1";
    MLQ.RECORD.ANO = "2026";
    MLQ.RECORD.MES = "12";
    MLQ.RECORD.PERIODO = "1";
    MLQ.RECORD.EMPLEADO = employee;
    MLQ.RECORD.CONCEPTO = concept_code;
  }
  // The first line (value 1) taken by a walk by key and deleted: the delete
  // waits in the file (in a run of deletes on SQLite, in the queue on
  // PostgreSQL).
  static void WaitingDelete() {
    Line("E1", "");
    MLQ.Set(MLQ.MLQLLAVE);
    MLQ.Next();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
    ASSERT_EQ(MLQ.RECORD.VALOR, 1);
    MLQ.Delete();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }
  // Makes SQLite refuse the delete of the line of value `value`. Made once
  // the file is open, which judged its table then: its deletes still wait.
  static void KeepLine(PayrollDb& db, int value) {
    const std::string v = std::to_string(value);
    db.Exec("CREATE TRIGGER keep_line_" + v + " BEFORE DELETE ON MLQ WHEN OLD.VALOR = " + v +
            " BEGIN SELECT RAISE(ABORT, 'line " + v + " is kept'); END");
  }
  // The values of the rows that Next gives from here on.
  static std::string Rest() {
    std::string all;
    for (MLQ.Next(); ErrorCode() == 0; MLQ.Next()) all += DefaultText(MLQ.RECORD.VALOR) + ";";
    return all;
  }
  // The values in the table, read on the session's connection.
  std::string Table() {
    std::string all;
    for (const auto& row : db.Query("SELECT VALOR FROM MLQ ORDER BY VALOR")) all += row[0] + ";";
    return all;
  }

  PayrollDb db;
};

TEST_P(DeferralEventsTest, TheFileReadsWhatTheTableHolds) {
  SCOPED_TRACE(std::string(RulesOf(GetParam().event).name));
  GetParam().run(*this);
}

const Case kCases[] = {
    {Event::kGet,
     [](DeferralEventsTest&) {
       DeferralEventsTest::WaitingDelete();
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       EXPECT_EQ(ErrorCode(), kRecordNotFound);
     }},
    {Event::kStartWalk,
     [](DeferralEventsTest&) {
       DeferralEventsTest::WaitingDelete();
       MLQ.Set();
       EXPECT_EQ(DeferralEventsTest::Rest(), "2;3;");
     }},
    {Event::kCount,
     [](DeferralEventsTest&) {
       DeferralEventsTest::WaitingDelete();
       EXPECT_EQ(MLQ.Records(), 2);
     }},
    {Event::kOwnRead,
     [](DeferralEventsTest&) {
       DeferralEventsTest::WaitingDelete();
       MLQ.Send("SELECT * FROM MLQ WHERE MLQ.EMPLEADO = 'E1'");
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       EXPECT_EQ(DeferralEventsTest::Rest(), "2;");
     }},
    {Event::kOtherStatement,
     [](DeferralEventsTest&) {
       DeferralEventsTest::WaitingDelete();
       MLQ.Send("SELECT * FROM MLQ ORDER BY ID");
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       EXPECT_EQ(DeferralEventsTest::Rest(), "2;3;");
     }},
    {Event::kFlush,
     [](DeferralEventsTest& t) {
       DeferralEventsTest::WaitingDelete();
       MLQ.Flush();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       EXPECT_EQ(t.Table(), "2;3;");
     }},
    {Event::kRollback,
     [](DeferralEventsTest& t) {
       DeferralEventsTest::WaitingDelete();
       ASSERT_TRUE(t.db.session().Rollback());
       ASSERT_TRUE(t.db.session().Begin());
       MLQ.Flush();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       EXPECT_EQ(t.Table(), "1;2;3;");
     }},
    {Event::kAdd,
     [](DeferralEventsTest&) {
       DeferralEventsTest::Line("E3", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       ASSERT_EQ(ErrorCode(), kRecordNotFound);
       MLQ.RECORD.VALOR = 4;
       MLQ.Add();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       DeferralEventsTest::Line("E3", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       EXPECT_EQ(ErrorCode(), 0);
       EXPECT_EQ(MLQ.RECORD.VALOR, 4);
     }},
    {Event::kPut,
     [](DeferralEventsTest&) {
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       MLQ.RECORD.VALOR = 9;
       MLQ.Put();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       EXPECT_EQ(MLQ.RECORD.VALOR, 9);
     }},
    {Event::kDelete,
     [](DeferralEventsTest&) {
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       MLQ.Delete();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       EXPECT_EQ(ErrorCode(), kRecordNotFound);
     }},
    {Event::kNewEpoch,
     [](DeferralEventsTest&) {
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       // Another file's statement changes the row.
       CPT.Open();
       CPT.Send("UPDATE MLQ SET VALOR = 5 WHERE VALOR = 1");
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       DeferralEventsTest::Line("E1", "0100");
       MLQ.Get(MLQ.MLQLLAVE);
       EXPECT_EQ(MLQ.RECORD.VALOR, 5);
     }},
    // A walk's end sends the run of deletes: its failure fails the Next
    // that finds the end. Runs of deletes are SQLite's; PostgreSQL queues
    // its deletes, which a walk's end leaves waiting.
    {Event::kWalkEnd,
     [](DeferralEventsTest& t) {
       if (OnPostgres()) GTEST_SKIP() << "PostgreSQL collects no run of deletes";
       DeferralEventsTest::KeepLine(t.db, 3);
       DeferralEventsTest::Line("E2", "");
       MLQ.Set(MLQ.MLQLLAVE);
       MLQ.Next();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       ASSERT_EQ(MLQ.RECORD.VALOR, 3);
       MLQ.Delete();
       ASSERT_EQ(ErrorCode(), 0) << "the delete joins the run";
       MLQ.Next();
       EXPECT_NE(ErrorCode(), kRecordNotAvailable);
       EXPECT_NE(FileError().find("line 3 is kept"), std::string::npos) << FileError();
     }},
    // The walk reads its next batch after deleting every row it took: the
    // run goes out first, and its failure fails that Next, while rows are
    // still to come (more of them than any batch holds). SQLite only, as
    // above: on PostgreSQL the queue goes on waiting.
    {Event::kReadTakenOnly,
     [](DeferralEventsTest& t) {
       if (OnPostgres()) GTEST_SKIP() << "PostgreSQL collects no run of deletes";
       constexpr int kLines = 3 + 40;
       for (int v = 4; v <= kLines; ++v) t.db.AddLine("E3", std::to_string(1000 + v), v);
       DeferralEventsTest::KeepLine(t.db, 1);
       DeferralEventsTest::Line("E1", "");
       MLQ.Set(MLQ.MLQLLAVE);
       int taken = 0;
       for (MLQ.Next(); ErrorCode() == 0; MLQ.Next()) {
         ++taken;
         MLQ.Delete();
         ASSERT_EQ(ErrorCode(), 0) << "the delete joins the run";
       }
       EXPECT_LT(taken, kLines) << "reported only at the walk's end";
       EXPECT_NE(FileError().find("line 1 is kept"), std::string::npos) << FileError();
     }},
    // Under a unique index adds may not wait, deletes still do: the add of
    // a line just deleted goes out after the delete. On PostgreSQL the
    // delete waits in the queue, which only this event sends; on SQLite the
    // add event has sent the run already.
    {Event::kWriteAtOnce,
     [](DeferralEventsTest& t) {
       MLQ.Close();
       t.db.Exec(
           "CREATE UNIQUE INDEX MLQ_ONE_PER_CONCEPT ON MLQ "
           "(TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO)");
       MLQ.Open();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       DeferralEventsTest::WaitingDelete();
       DeferralEventsTest::Line("E1", "0100");
       MLQ.RECORD.VALOR = 4;
       MLQ.Add();
       ASSERT_EQ(ErrorCode(), 0) << FileError();
       EXPECT_EQ(t.Table(), "2;3;4;");
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeferralEventsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name(RulesOf(info.param.event).name);
                           std::string out;
                           bool up = true;
                           for (const char c : name) {
                             if (c == ' ') {
                               up = true;
                               continue;
                             }
                             out += up ? static_cast<char>(c - 'a' + 'A') : c;
                             up = false;
                           }
                           return out;
                         });

}  // namespace
}  // namespace quirv::testing
