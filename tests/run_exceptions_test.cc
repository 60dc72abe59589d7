// The exceptions of a run and its prompts with their answers, through the
// command: every employee left unpaid is named in the summary, in the JSON
// report and in the journal (quirv runs --run N), and the journal keeps
// every message box and prompt the run showed, in order, with the
// employee and the answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/quirv_command.h"
#include "support/terminal_session.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

const char kStopQuestion[] = "(c: continue anyway, Enter: end the program, nothing is written)";
const char kFinalStopQuestion[] = "(Enter: end the program, nothing is written)";
const char kMessageQuestion[] = "(Enter: OK, a: OK to this and every later message)";
const char kTraceQuestion[] = "(c or Enter: continue, e: end the program)";

// A payroll in net mode: 0100 earns and 0200 deducts into the net, 0300 is
// a novelty of its own; 0999 is in no CPT row.
class RunExceptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.AddConcept("9000");
    db.AddConcept("0100", "1");
    db.AddConcept("0200", "2");
    db.AddConcept("0300", "1");
    db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
    db.AddGrouping("NETO", "0100", 100);
    db.AddGrouping("NETO", "0200", 100);
    db.AddPeriodControl();
  }

  // E0000001: a net of -10.25, warned about. E0000003: a line of an
  // unknown concept and one of a negative value, both deleted; its mark
  // keeps the net's warning back. E0000004: paid, a net of 50.
  // E0000005: paid by a novelty of its own line, one line deleted.
  void NegativeNetAndDeletedLines() {
    db.AddEmployee("E0000001", "01", "1", "LOPEZ", "ANA");
    db.AddLine("E0000001", "0100", 100);
    db.AddLine("E0000001", "0200", 110.25);
    db.AddEmployee("E0000003", "01", "1", "RUIZ", "EVA", "S");
    db.AddLine("E0000003", "0999", 75.5);
    db.AddLine("E0000003", "0300", -5);
    db.AddEmployee("E0000004", "01", "1", "SOTO", "LUIS");
    db.AddLine("E0000004", "0100", 50);
    db.AddEmployee("E0000005", "01", "1", "VEGA", "ROSA", "S");
    db.AddLine("E0000005", "0999", 30);
    db.AddLine("E0000005", "0300", 20);
  }

  // E0000002: its net of 1080000 is refused by a trigger of the site.
  void RefusedNet() {
    db.AddEmployee("E0000002", "01", "1", "DIAZ", "JUAN");
    for (int i = 0; i < 6; ++i) db.AddLine("E0000002", "0100", 180000);
    db.RefuseInserts("NVN", "NEW.CONCEPTO = '9000' AND NEW.EMPLEADO = 'E0000002'");
  }

  Json RunsJson(int run) {
    const CommandOutcome o =
        RunCommand(dir, {"runs", "--db", db.path(), "--run", std::to_string(run), "--json"});
    EXPECT_EQ(o.status, 0) << o.err;
    const Json j = Json::parse(o.out, nullptr, false);
    EXPECT_TRUE(j.is_object()) << o.out;
    return j.is_object() ? j.at("runs").at(0) : Json();
  }

  TempDir dir;
  PayrollDb db;
};

const Json kNegativeNet = {{"kind", "net_not_positive"},
                           {"employee", "E0000001"},
                           {"name", "LOPEZ ANA"},
                           {"amount", -10.25},
                           {"text", "Neto Negativo -10.25 LOPEZ"}};
const Json kDeletedLines = {{"kind", "lines_deleted"},
                            {"employee", "E0000003"},
                            {"name", "RUIZ EVA"},
                            {"amount", 70.5},
                            {"lines", 2}};

TEST_F(RunExceptionsTest, NamedInTheSummaryTheReportAndTheJournal) {
  NegativeNetAndDeletedLines();
  const CommandOutcome dry =
      RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--dry-run", "--json"}));
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Json::parse(dry.out).at("exceptions"), Json::array({kNegativeNet, kDeletedLines}));

  const CommandOutcome o = RunCommand(dir, RunArguments(db.path()));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("; 2 exceptions: 1 net not positive, 1 employee with lines "
                               "deleted and no novelty\n"
                               "  E0000001 LOPEZ ANA: net not positive, -10.25\n"
                               "  E0000003 RUIZ EVA: 2 lines deleted and no novelty written, "
                               "values 70.50\n"
                               "Journaled as run 1"));
  // E0000004 and E0000005 are paid, and named nowhere.
  EXPECT_THAT(o.out, Not(HasSubstr("E0000004")));
  EXPECT_THAT(o.out, Not(HasSubstr("E0000005")));

  const Json run = RunsJson(1);
  EXPECT_EQ(run.at("events_kept"), true);
  EXPECT_EQ(run.at("exceptions"), Json::array({kNegativeNet, kDeletedLines}));
  // Without a terminal, the message box counts as answered: no one was
  // asked.
  EXPECT_EQ(run.at("prompts"), Json::array({{{"kind", "message"},
                                             {"icon", "question"},
                                             {"employee", "E0000001"},
                                             {"text", "Neto Negativo -10.25 LOPEZ"},
                                             {"answer", "ok"},
                                             {"asked", false}}}));
  const CommandOutcome text = RunCommand(dir, {"runs", "--db", db.path(), "--run", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out,
              HasSubstr("Messages and prompts: 1\n"
                        "  1. message [question] E0000001: Neto Negativo -10.25 LOPEZ -> OK, "
                        "without asking\n"
                        "Exceptions: 2\n"
                        "  E0000001 LOPEZ ANA: net not positive, -10.25\n"
                        "  E0000003 RUIZ EVA: 2 lines deleted and no novelty written, values "
                        "70.50\n"));
}

// In distribution mode no net is evaluated: only an employee whose lines
// were all deleted is named, not one whose other line was rescaled.
TEST_F(RunExceptionsTest, InDistributionModeOnlyDeletedLinesAreNamed) {
  db.AddOption("9000", "Neto", "S");
  db.AddEmployee("E0000006", "01", "1", "MORA", "ANA");
  db.AddLine("E0000006", "0100", 40);
  db.AddLine("E0000006", "0999", 10);
  // A name that would steer the terminal shows escaped.
  db.AddEmployee("E0000007", "01", "1", "NU\x1b[31mNEZ", "LUIS");
  db.AddLine("E0000007", "0999", 12.3);
  const CommandOutcome o =
      RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--json", "--dry-run"}));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Json::parse(o.out).at("exceptions"), Json::array({{{"kind", "lines_deleted"},
                                                               {"employee", "E0000007"},
                                                               {"name", "NU\x1b[31mNEZ LUIS"},
                                                               {"amount", 12.3},
                                                               {"lines", 1}}}));
  const CommandOutcome text =
      RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--dry-run"}));
  EXPECT_THAT(text.out, HasSubstr("; 1 exception: 1 employee with lines deleted and no novelty "
                                  "(rolled back, nothing written)\n"
                                  "  E0000007 NU\\x1b[31mNEZ LUIS: 1 line deleted and no novelty "
                                  "written, values 12.30\n"));
}

// The stop prompt of a refused net, answered c: on SQLite the run goes on
// without the novelty, and the employee is named with the database's
// reason; on PostgreSQL the refusal has failed the transaction, the prompt
// offers no way on, and the run ends with nothing written and no journal.
TEST_F(RunExceptionsTest, ARefusedNetContinuedPastIsNamedWithTheDatabasesReason) {
  NegativeNetAndDeletedLines();
  RefusedNet();
  const std::string before = db.Digest();
  // At a terminal: OK to the message box of E0000001, c at the stop prompt
  // of E0000002.
  const auto at_terminal = [&](const std::vector<std::string>& extra, const std::string& out) {
    TerminalOptions options;
    options.out_file = out;
    TerminalSession t(RunArguments(db.path(), Payroll(), extra), options);
    EXPECT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();
    t.Type("\n");
    EXPECT_TRUE(t.WaitFor(OnPostgres() ? kFinalStopQuestion : kStopQuestion)) << t.output();
    t.Type("c\n");
    return t.Wait();
  };
  const std::string report = dir.File("report.json");
  const CommandOutcome dry = at_terminal({"--json", "--dry-run"}, report);
  if (OnPostgres()) {
    EXPECT_EQ(dry.status, 2) << dry.out;
    EXPECT_EQ(db.Digest(), before);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM QUIRV_RUN"), "0");
    return;
  }
  ASSERT_EQ(dry.status, 0) << dry.out;
  const Json exceptions = Json::parse(ReadWholeFile(report)).at("exceptions");
  ASSERT_EQ(exceptions.size(), 3u) << exceptions;
  EXPECT_EQ(exceptions[0], kNegativeNet);
  const Json refused = exceptions[1];
  EXPECT_EQ(refused.at("kind"), "write_refused");
  EXPECT_EQ(refused.at("employee"), "E0000002");
  EXPECT_EQ(refused.at("name"), "DIAZ JUAN");
  EXPECT_EQ(refused.at("concept"), "9000");
  EXPECT_EQ(refused.at("amount"), 1080000);
  EXPECT_EQ(refused.at("text"), "File System Error");
  EXPECT_THAT(refused.at("detail").get<std::string>(), HasSubstr("refused"));
  EXPECT_EQ(exceptions[2], kDeletedLines);

  const std::string summary = dir.File("summary.txt");
  ASSERT_EQ(at_terminal({}, summary).status, 0);
  const std::string out = ReadWholeFile(summary);
  EXPECT_THAT(out, HasSubstr("; 3 exceptions: 1 net not positive, 1 novelty refused, 1 employee "
                             "with lines deleted and no novelty\n"));
  EXPECT_THAT(out, HasSubstr("\n  E0000002 DIAZ JUAN: novelty of concept 9000, 1080000.00, "
                             "refused and not written (File System Error: "));
  const Json run = RunsJson(1);
  EXPECT_EQ(run.at("exceptions"), exceptions);
  // The journal keeps the answers: OK asked, continue asked.
  const Json& prompts = run.at("prompts");
  ASSERT_EQ(prompts.size(), 2u) << prompts;
  EXPECT_EQ(prompts[0].at("answer"), "ok");
  EXPECT_EQ(prompts[0].at("asked"), true);
  EXPECT_EQ(prompts[1].at("kind"), "stop");
  EXPECT_EQ(prompts[1].at("employee"), "E0000002");
  EXPECT_EQ(prompts[1].at("text"), "File System Error");
  EXPECT_EQ(prompts[1].at("detail"), refused.at("detail"));
  EXPECT_EQ(prompts[1].at("answer"), "continue");
  EXPECT_EQ(prompts[1].at("asked"), true);
}

// Tracing on; three employees with a net of -110 and one paid. Every
// message box and trace prompt goes into the journal in the order shown,
// each with its employee and its answer; after a, the later message box
// is answered without asking.
TEST_F(RunExceptionsTest, TheJournalKeepsEveryPromptInOrderWithItsAnswer) {
  db.AddOption("9000", "Debug", "1");
  for (const char* code : {"E0000001", "E0000002", "E0000003"}) {
    db.AddEmployee(code, "01", "1", "DIAZ", "ANA");
    db.AddLine(code, "0200", 110);
  }
  db.AddEmployee("E0000004", "01", "1", "SOTO", "LUIS");
  db.AddLine("E0000004", "0100", 50);
  const std::string report = dir.File("report.json");
  TerminalOptions options;
  options.out_file = report;
  TerminalSession t(RunArguments(db.path(), Payroll(), {"--json"}), options);
  // What is asked, in order, and what the operator types.
  const std::vector<std::pair<const char*, std::string>> asked = {
      {kTraceQuestion, "\n"},  {kTraceQuestion, "c\n"}, {kMessageQuestion, "\n"},
      {kTraceQuestion, "C\n"}, {kTraceQuestion, "\n"},  {kMessageQuestion, "a\n"},
      {kTraceQuestion, "\n"},  {kTraceQuestion, "\n"},  {kTraceQuestion, "\n"},
      {kTraceQuestion, "\n"},  {kTraceQuestion, "\n"}};
  for (const auto& [question, answer] : asked) {
    ASSERT_TRUE(t.WaitFor(question)) << t.output();
    t.Type(answer);
  }
  ASSERT_EQ(t.Wait().status, 0) << t.output();
  const Json shown = Json::parse(ReadWholeFile(report)).at("messages");

  const Json prompts = RunsJson(1).at("prompts");
  ASSERT_EQ(prompts.size(), 12u) << prompts;
  ASSERT_EQ(shown.size(), prompts.size()) << shown;
  // The same prompts as the run's report, in the same order.
  for (size_t i = 0; i < prompts.size(); ++i) {
    EXPECT_EQ(prompts[i].at("kind"), shown[i].at("kind")) << i;
    EXPECT_EQ(prompts[i].at("text"), shown[i].at("text")) << i;
    EXPECT_EQ(prompts[i].value("employee", ""), shown[i].value("employee", "")) << i;
  }
  std::vector<std::string> got;
  for (const Json& p : prompts) {
    got.push_back(p.at("kind").get<std::string>() + " " + p.value("employee", "") + " " +
                  p.at("answer").get<std::string>() + (p.at("asked") == true ? "" : " unasked"));
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "trace E0000001 continue", "trace E0000001 continue", "message E0000001 ok",
                "trace E0000002 continue", "trace E0000002 continue", "message E0000002 all",
                "trace E0000003 continue", "trace E0000003 continue", "message E0000003 ok unasked",
                "trace E0000004 continue", "trace E0000004 continue", "trace E0000004 continue"}));
  EXPECT_EQ(prompts[2].at("text"), "Neto Negativo -110 DIAZ");
  EXPECT_EQ(prompts[11].at("text"), " Graba Novedad 50 Concepto 9000 SOTO");
}

// A journal made before the run's events were kept: its runs are still
// listed, as having kept none; a new run asks for quirv init, which adds
// the table.
TEST_F(RunExceptionsTest, AnOlderJournalIsReadAndARunAsksForInit) {
  NegativeNetAndDeletedLines();
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);
  db.Exec("DROP TABLE QUIRV_RUN_EVENT");
  const Json run = RunsJson(1);
  EXPECT_EQ(run.at("events_kept"), false);
  EXPECT_TRUE(run.at("prompts").is_null());
  EXPECT_TRUE(run.at("exceptions").is_null());
  const CommandOutcome text = RunCommand(dir, {"runs", "--db", db.path(), "--run", "1"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("were not kept"));

  const std::string before = db.Digest();
  const CommandOutcome refused = RunCommand(dir, RunArguments(db.path(), Payroll(), {"--rerun"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("QUIRV_RUN_EVENT"));
  EXPECT_THAT(refused.err, HasSubstr("quirv init"));
  EXPECT_EQ(db.Digest(), before);
  ASSERT_EQ(RunCommand(dir, {"init", "--db", db.path()}).status, 0);
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), Payroll(), {"--rerun"})).status, 0);
  EXPECT_EQ(RunsJson(2).at("events_kept"), true);
  EXPECT_EQ(RunsJson(1).at("events_kept"), false);
}

TEST_F(RunExceptionsTest, ARunNotInTheJournalIsRefused) {
  const CommandOutcome o = RunCommand(dir, {"runs", "--db", db.path(), "--run", "7"});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, HasSubstr("run 7 is not in the journal"));
}

}  // namespace
}  // namespace quirv::testing
