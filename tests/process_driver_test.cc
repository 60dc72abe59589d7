// QUIRV from entry to exit: the process concept_code, its options, the end-of-run
// messages, the dispatch totals record and the transaction of a run.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "data/dictionary.h"
#include "data/globals.h"
#include "platform/errors.h"
#include "platform/session/operator.h"
#include "process/quirv.h"
#include "process/run_process.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

class ProcessDriverTest : public PayrollTest {
 protected:
  void SetUp() override {
    PayrollTest::SetUp();
    FixClock(2026, 12, 22, 9, 30);
    db.AddConcept("0100", "1");
    // Marked, so that a net that is not positive brings no warning here.
    db.AddEmployee("E1", "01", "1", "PEREZ", "ANA", "S");
  }
};

TEST_F(ProcessDriverTest, MissingProcessConceptShowsOnlyItsMessage) {
  db.AddLine("E1", "0100", 10);
  db.Exec("INSERT INTO NVN (EMPLEADO, TIPO_NOM) VALUES ('OLD', '01')");
  const std::string before = db.Digest();
  GLO::TREG = 42;
  GLO::NUMERO = 7;
  GLO::F_FINAL = Date::FromCalendar(2020, 1, 1).value();
  payroll.concept_code = "9999";
  RunQuirv(db, payroll);
  ASSERT_EQ(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].kind, "message");
  EXPECT_EQ(op.shown[0].text, "Concepto No Ubicado 9999");
  EXPECT_EQ(op.shown[0].icon, Icon::kQuestion);
  EXPECT_EQ(db.Digest(), before);
  EXPECT_EQ(GLO::TREG, 42);
  EXPECT_EQ(GLO::NUMERO, 7);
  EXPECT_EQ(GLO::F_FINAL, Date::FromCalendar(2020, 1, 1).value());
  EXPECT_FALSE(NVN.is_open()) << "NVN is neither closed nor reopened";
}

// The host's protocol refuses before QUIRV runs, and changes nothing, when
// a value would be stored cut or there is no period control record of the
// payroll; it sets GLO:DRIVERPEGAR from the database it runs on.
struct RefusedRunCase {
  const char* name;
  std::function<void(Payroll&, PayrollDb&)> change;
  std::string says;
};

class RefusedRunTest : public ProcessDriverTest,
                       public ::testing::WithParamInterface<RefusedRunCase> {};

TEST_P(RefusedRunTest, NothingIsCalledOrWritten) {
  db.AddLine("E1", "0100", 10);
  GetParam().change(payroll, db);
  const std::string before = db.Digest();
  GLO::DRIVERPEGAR = "";
  const process::RunOutcome o = RunProtocol(db, payroll);
  EXPECT_FALSE(o.status);
  EXPECT_FALSE(o.called);
  EXPECT_NE(o.status.message().find(GetParam().says), std::string::npos) << o.status.message();
  EXPECT_FALSE(db.session().InTransaction());
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(db.Digest(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, RefusedRunTest,
    ::testing::Values(RefusedRunCase{"UserLongerThanItsField",
                                     [](Payroll& p, PayrollDb&) { p.user = std::string(31, 'U'); },
                                     "GLO:USUARIO: '" + std::string(31, 'U') +
                                         "' is longer than the 30 characters of TEV.USUARIO"},
                      RefusedRunCase{
                          "NoPeriodControlRecord", [](Payroll& p, PayrollDb&) { p.period = "2"; },
                          "no period control record (CPR) for type 01, class 1, year 2026, "
                          "month 12, period 2"}),
    [](const ::testing::TestParamInfo<RefusedRunCase>& i) { return std::string(i.param.name); });

TEST_F(ProcessDriverTest, TheProtocolTakesTheConcatenationOperatorFromTheDatabase) {
  GLO::DRIVERPEGAR = "";
  RunQuirv(db, payroll);
  EXPECT_EQ(GLO::DRIVERPEGAR, db.session().connection().dialect().ConcatOperator());
}

TEST_F(ProcessDriverTest, ProcessConceptIsTheFirstFourCharactersOfTheParameter) {
  db.AddLine("E1", "0100", 10);
  payroll.concept_code = "9000";
  SetGlobals(payroll);
  GLO::STRING = "9000 and whatever the host appends";
  LoadPeriodControl(payroll);
  ASSERT_TRUE(db.session().Begin());
  QUIRV();
  ASSERT_TRUE(db.session().Commit());
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "1");
}

struct NothingWrittenCase {
  std::string neto;
  std::string text;
  Icon icon;
};

class NothingWrittenTest : public ProcessDriverTest,
                           public ::testing::WithParamInterface<NothingWrittenCase> {};

TEST_P(NothingWrittenTest, EndsWithTheDispatchMessageAndNoTotals) {
  if (!GetParam().neto.empty()) db.AddOption("9000", "Neto", GetParam().neto);
  payroll.dispatch = "07";
  RunQuirv(db, payroll);
  ASSERT_EQ(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].text, GetParam().text);
  EXPECT_EQ(op.shown[0].icon, GetParam().icon);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "0");
}

TEST_F(ProcessDriverTest, NvnIsGivenBackToItsManagerEvenWhenNothingIsWritten) {
  SetGlobals(payroll);
  LoadPeriodControl(payroll);
  ASSERT_TRUE(db.session().Begin());
  QUIRV();
  EXPECT_TRUE(NVN.is_open());
  NVN.Close();
  ASSERT_TRUE(db.session().Commit());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NothingWrittenTest,
    ::testing::Values(NothingWrittenCase{"S", "Envio 07 No distribuido en novedades",
                                         Icon::kInformation},
                      NothingWrittenCase{"s", "Envio 07 No generado - Revise", Icon::kQuestion},
                      NothingWrittenCase{"", "Envio 07 No generado - Revise", Icon::kQuestion},
                      NothingWrittenCase{"N", "Envio 07 No generado - Revise", Icon::kQuestion}));

TEST_F(ProcessDriverTest, DispatchTotalsRecordCarriesTheRunAndTheEarlierTotals) {
  db.AddLine("E1", "0100", 10, 2);
  db.AddLine("E1", "0100", 20.5, 1.5);
  db.AddLine("E1", "0100", 30);
  GLO::VALORES = 1000;
  GLO::HORAS = 4;
  payroll.user = "OPERADORA CON UN NOMBRE DE USUARIO MUY LARGO";
  payroll.dispatch = "03";
  // A user longer than TEV.USUARIO, which the host's protocol refuses: the
  // module cuts it where it copies it.
  SetGlobals(payroll);
  ASSERT_TRUE(LoadPeriodControl(payroll));
  ASSERT_TRUE(db.session().Begin());
  QUIRV();
  NVN.Close();
  ASSERT_TRUE(db.session().Commit());
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(GLO::NUMERO, 3);
  EXPECT_DOUBLE_EQ(GLO::VALORES, 1060.5);
  EXPECT_DOUBLE_EQ(GLO::HORAS, 7.5);
  const Rows tev = db.Query(
      "SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, HORAS, VALOR, NOVEDADES, "
      "USUARIO, FECHA, HORA, ESTADO FROM TEV");
  ASSERT_EQ(tev.size(), 1u);
  EXPECT_EQ(tev[0], (std::vector<std::string>{"01", "1", "2026", "12", "1", "03", "7.5", "1060.5",
                                              "3", "OPERADORA CON UN NOMBRE DE USU", "2026-12-22",
                                              "09:30:00", "1"}));
}

TEST_F(ProcessDriverTest, GlobalsLongerThanTheirFieldsArriveCut) {
  db.Exec("DELETE FROM EMP; DELETE FROM CPR");
  db.AddEmployee("E1", "ABCD", "1", "PEREZ", "ANA", "S");
  db.AddPeriodControl("ABCD", "1");
  payroll.type = "ABCDE";
  payroll.dispatch = "123";
  SetGlobals(payroll);
  // The host found the period control record of the payroll.
  payroll.type = "ABCD";
  LoadPeriodControl(payroll);
  db.Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
      "VALUES ('ABCD', '1', '2026', '12', '1', 'E1', '0100', 5)");
  ASSERT_TRUE(db.session().Begin());
  QUIRV();
  ASSERT_TRUE(db.session().Commit());
  // The key of the walk takes the global cut to ABCD, and the stop test
  // compares the whole global, so no employee belongs to the payroll ABCDE.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "0");
}

TEST_F(ProcessDriverTest, PeriodDatesAndAccountingMonthReachTheGlobals) {
  RunQuirv(db, payroll);
  EXPECT_EQ(GLO::F_INICIAL.iso(), "2026-12-01");
  EXPECT_EQ(GLO::F_FINAL.iso(), "2026-12-15");
  EXPECT_EQ(GLO::F_CIERRE.iso(), "2026-12-18");
  EXPECT_EQ(GLO::MES_CONTABLE.str(), "12");
}

// The options decide the run: each case is the observable effect of one.
TEST_F(ProcessDriverTest, OptionsAreReadForThePayrollAndCutToTheirFields) {
  db.AddConcept("0200", "2");
  db.AddGrouping("GRUP", "0100", 100);
  db.AddGrouping("GRUP", "0200", 100);
  // "Cpt_Agr_Liq" longer than four characters is cut to "GRUP"; "Redondeo"
  // for this payroll ("011") wins over the general row.
  db.AddOption("9000", "Cpt_Agr_Liq", "GRUPO");
  db.AddOption("9000", "Redondeo", "1", "");
  db.AddOption("9000", "Redondeo", "10", "011");
  db.AddLine("E1", "0100", 304.9);
  db.AddLine("E1", "0200", 100.6);
  RunQuirv(db, payroll);
  // 300 - 100: each netted value rounded to tens.
  EXPECT_EQ(db.Value("SELECT VALOR FROM NVN WHERE CONCEPTO = '9000'"), "200");
}

TEST_F(ProcessDriverTest, DebugOptionShowsTracesForAnyNonZeroNumber) {
  for (const std::string debug : {"0", "1", "256", "0.5", "abc", ""}) {
    SCOPED_TRACE(debug);
    db.Exec("DELETE FROM CVR; DELETE FROM NVN; DELETE FROM TEV; DELETE FROM MLQ");
    db.AddOption("9000", "Debug", debug);
    db.AddLine("E1", "0100", 10);
    op.shown.clear();
    RunQuirv(db, payroll);
    bool traced = false;
    for (const auto& s : op.shown) traced = traced || s.kind == "trace";
    const bool expected = debug == "1" || debug == "256" || debug == "0.5";
    EXPECT_EQ(traced, expected);
  }
}

TEST_F(ProcessDriverTest, FailedTotalsAddIsReportedWithAStopPrompt) {
  db.AddLine("E1", "0100", 10);
  db.RefuseInserts("TEV");
  const bool committed = TryRunQuirv(db, payroll);
  ASSERT_FALSE(op.shown.empty());
  EXPECT_EQ(op.shown.back().kind, "stop");
  EXPECT_EQ(op.shown.back().text, "File System Error");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "0");
  // SQLite goes on after the failed statement and the operator chose to
  // continue; PostgreSQL has failed the whole transaction, so nothing of the
  // run is kept.
  EXPECT_EQ(committed, !OnPostgres());
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), OnPostgres() ? "0" : "1");
}

TEST_F(ProcessDriverTest, TotalBeyondDecimalRangeIsRefusedNotWrittenWrong) {
  db.AddLine("E1", "0100", 10);
  GLO::VALORES = 1e15;
  RunQuirv(db, payroll);
  ASSERT_FALSE(op.shown.empty());
  EXPECT_EQ(op.shown.back().kind, "stop");
  EXPECT_NE(op.shown.back().text.find("TEV.VALOR"), std::string::npos);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "0");
}

TEST_F(ProcessDriverTest, RunEndedAtAStopPromptLeavesEveryTableAsItWas) {
  // The child of a death test would share the parent's server session; the
  // command-line tests cover this on PostgreSQL.
  if (OnPostgres()) GTEST_SKIP() << "covered through the quirv command";
  db.AddOption("9000", "Debug", "1");
  db.AddLine("E1", "0100", 10);
  db.Exec(
      "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO) "
      "VALUES ('01', '1', '2026', '12', '1', 'E1')");
  const std::string before = db.Digest();
  op.continue_stops = false;
  EXPECT_EXIT(
      {
        // A trace prompt answered with "end the program".
        struct EndingOperator : Operator {
          void Message(std::string_view, std::string_view, Icon) override {}
          bool Stop(std::string_view, bool) override { return false; }
          void Refresh() override {}
        } ending;
        SetOperator(&ending);
        RunQuirv(db, payroll);
      },
      ::testing::ExitedWithCode(kHaltedAtPrompt), "");
  EXPECT_EQ(db.Digest(), before);
}

TEST_F(ProcessDriverTest, SecondCallWhileARunIsUnderWayIsRefused) {
  db.AddLine("E1", "0100", 10);
  std::vector<std::string> refused;
  op.on_refresh = [&] {
    // Another thread of the host calls QUIRV while this run is in its pass.
    std::thread other([&] {
      RecordingOperator* none = nullptr;
      (void)none;
      QUIRV();
    });
    other.join();
  };
  RunQuirv(db, payroll);
  ASSERT_GE(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].kind, "message");
  EXPECT_NE(op.shown[0].text.find("QUIRV"), std::string::npos);
  // The first run is unharmed.
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "1");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "1");
}

// A run's counts, exceptions and prompts are its own: a second run in the
// same process starts with nothing of the first, and the host reads them in
// the outcome and, once the run is over, through LastRunResults.
TEST_F(ProcessDriverTest, EachRunHasResultsOfItsOwn) {
  db.AddLine("E1", "0299", 10);  // unknown concept: deleted, and named
  const process::RunOutcome first = RunProtocol(db, payroll);
  ASSERT_TRUE(first.status) << first.status.message();
  EXPECT_EQ(first.results.counts.lines.deleted_unknown_concept, 1);
  EXPECT_EQ(first.results.exceptions.size(), 1u);
  EXPECT_EQ(first.results.prompts.size(), op.shown.size());
  EXPECT_FALSE(first.results.prompts.empty());

  // Its line is gone: the second run of the payroll deletes nothing.
  op.shown.clear();
  payroll.dispatch = "02";
  const process::RunOutcome second = RunProtocol(db, payroll);
  ASSERT_TRUE(second.status) << second.status.message();
  const process::RunCounts& c = second.results.counts;
  EXPECT_EQ(c.lines.deleted_unknown_concept, 0);
  EXPECT_EQ(c.employees.visited, 1);
  EXPECT_TRUE(second.results.exceptions.empty());
  ASSERT_EQ(second.results.prompts.size(), op.shown.size());
  EXPECT_EQ(second.results.prompts.back().text, op.shown.back().text);

  const process::RunResults& last = process::LastRunResults();
  EXPECT_EQ(last.counts.employees.visited, 1);
  EXPECT_EQ(last.counts.lines.deleted_unknown_concept, 0);
  EXPECT_EQ(last.prompts.size(), second.results.prompts.size());
  EXPECT_EQ(process::LastRunNumber(), second.run);
}

}  // namespace
}  // namespace quirv::testing
