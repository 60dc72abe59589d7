// The operator at a terminal: quirv run on a pseudo-terminal, answered as an
// operator would, read from what the screen shows. Stop prompts that report
// an error end the program unless the operator says c, the database's
// reason shows under the prompt, `a` answers every message box, every
// message names its employee, texts cannot steer the terminal, and the
// progress line fits the terminal and ends with one final line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "support/quirv_command.h"
#include "support/terminal_session.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

const char kStopQuestion[] = "(c: continue anyway, Enter: end the program, nothing is written)";
// The question of a stop prompt that offers no way on.
const char kFinalStopQuestion[] = "(Enter: end the program, nothing is written)";
// What both end with.
const char kEndQuestion[] = "Enter: end the program, nothing is written)";
// The line of a stop prompt after the database failed the transaction.
const char kFailedTransaction[] = "  the transaction has failed: the run can only end";
const char kMessageQuestion[] = "(Enter: OK, a: OK to this and every later message)";

// A payroll in net mode: 0100 earns and 0200 deducts into the net, 0300 is
// a novelty of its own.
class TerminalTest : public ::testing::Test {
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

  // An employee whose net comes out at -10.
  void NegativeNet(const std::string& code, const std::string& surname) {
    db.AddEmployee(code, "01", "1", surname, "ANA");
    db.AddLine(code, "0100", 100);
    db.AddLine(code, "0200", 110);
  }

  std::vector<std::string> Interactive(const std::vector<std::string>& extra = {}) {
    return RunArguments(db.path(), Payroll(), extra);
  }

  TempDir dir;
  PayrollDb db;
};

// A stop prompt that reports an error, and what each answer does.
struct StopCase {
  std::string name;
  std::function<void(PayrollDb&)> setup;
  std::string answer;                  // typed at the prompt
  int sqlite_status, postgres_status;  // the exit status on each database
  std::string detail;                  // part of the reason under the prompt; "" for none
  // On PostgreSQL the refused write has failed the transaction: the prompt
  // offers no way on, and every answer ends the program.
  bool postgres_failed = false;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAnswerTest : public TerminalTest, public ::testing::WithParamInterface<StopCase> {};

// A trigger refuses the net novelty of an employee whose six grouped lines
// are folded into it.
void RefusedNet(PayrollDb& db) {
  db.AddEmployee("E0000003", "01", "1", "DIAZ", "ANA");
  for (int i = 0; i < 6; ++i) db.AddLine("E0000003", "0100", 180000);
  db.RefuseInserts("NVN", "NEW.CONCEPTO = '9000'");
}

// Eleven novelties whose total does not fit decimal(14,2).
void TotalBeyondDecimal(PayrollDb& db) {
  db.AddEmployee("E0000004", "01", "1", "DIAZ", "ANA", "S");
  for (int i = 0; i < 11; ++i) db.AddLine("E0000004", "0300", 99999999999.995);
}

TEST_P(StopAnswerTest, OnlyAnExplicitCContinues) {
  const StopCase& c = GetParam();
  c.setup(db);
  const std::string before = db.Digest();
  const std::string report = dir.File("report.json");
  TerminalOptions options;
  options.out_file = report;
  TerminalSession t(Interactive({"--json"}), options);
  const bool failed = OnPostgres() && c.postgres_failed;
  ASSERT_TRUE(t.WaitFor(failed ? kFinalStopQuestion : kStopQuestion)) << t.output();
  t.Type(c.answer);
  const CommandOutcome o = t.Wait();
  const std::vector<std::string> screen = t.Screen();
  const auto stop = std::find_if(screen.begin(), screen.end(),
                                 [](const std::string& l) { return l.rfind("[stop] ", 0) == 0; });
  ASSERT_NE(stop, screen.end()) << t.output();
  if (!c.detail.empty()) {
    // The database's reason, on the line under the prompt's text.
    ASSERT_NE(stop + 1, screen.end());
    EXPECT_THAT(*(stop + 1), AllOf(HasSubstr("the database reported: "), HasSubstr(c.detail)));
  }
  const int expected = OnPostgres() ? c.postgres_status : c.sqlite_status;
  EXPECT_EQ(o.status, expected) << t.output();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), kFailedTransaction), failed ? 1 : 0)
      << t.output();
  EXPECT_EQ(t.output().find(kStopQuestion) == std::string::npos, failed) << t.output();
  if (expected == 2) {
    EXPECT_EQ(db.Digest(), before) << "nothing is written";
    EXPECT_THAT(screen,
                Contains("quirv: the program was ended at a stop prompt; nothing was written")
                    .Times(expected == 2 ? 1 : 0));
  }
  const Json j = Json::parse(ReadWholeFile(report));
  const Json& shown = j.at("messages");
  const auto prompt = std::find_if(shown.begin(), shown.end(),
                                   [](const Json& m) { return m.at("kind") == "stop"; });
  ASSERT_NE(prompt, shown.end()) << j;
  if (c.detail.empty()) {
    EXPECT_FALSE(prompt->contains("detail")) << *prompt;
  } else {
    EXPECT_THAT(prompt->at("detail").get<std::string>(), HasSubstr(c.detail));
    // The prompt's own text stays the runtime's.
    EXPECT_EQ(prompt->at("text"), "File System Error");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StopAnswerTest,
    ::testing::Values(
        StopCase{"EnterAtARefusedNovelty", RefusedNet, "\n", 2, 2, "refused", true},
        StopCase{"EAtARefusedNovelty", RefusedNet, "e\n", 2, 2, "refused", true},
        StopCase{"EndOfInputAtARefusedNovelty", RefusedNet, "\x04", 2, 2, "refused", true},
        // Continuing goes on without the novelty (Enter then answers the
        // message box at the end of the run); on PostgreSQL the transaction
        // has failed: there is no continuing, and c ends the program.
        StopCase{"CAtARefusedNovelty", RefusedNet, "c\n\n", host::kExitNotGenerated, 2, "refused",
                 true},
        StopCase{"EnterAtATotalBeyondDecimal", TotalBeyondDecimal, "\n", 2, 2, ""},
        // An answer in upper case does what the same letter in lower case
        // does (the operator's Caps Lock on).
        StopCase{"UpperCaseCAtARefusedNovelty", RefusedNet, "C\n\n", host::kExitNotGenerated, 2,
                 "refused", true},
        StopCase{"UpperCaseEAtARefusedNovelty", RefusedNet, "E\n", 2, 2, "refused", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(TerminalTest, TheServerGivesItsMessageAndSqlstate) {
  if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL only";
  RefusedNet(db);
  const CommandOutcome o = RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch"}));
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_THAT(o.err, HasSubstr("refused (SQLSTATE P0001)"));
}

// Three employees whose net novelties the database refuses. On SQLite each
// refusal brings its prompt, and c goes on to the next employee; on
// PostgreSQL the first refusal fails the transaction, so its prompt offers
// no way on: it says why, every answer ends the program, no prompt follows
// for a later employee, and nothing is written.
TEST_F(TerminalTest, AFailedTransactionOffersNoContinue) {
  for (const char* code : {"E0000003", "E0000005", "E0000007"}) {
    db.AddEmployee(code, "01", "1", "DIAZ", "ANA");
    for (int i = 0; i < 6; ++i) db.AddLine(code, "0100", 180000);
  }
  db.RefuseInserts("NVN", "NEW.CONCEPTO = '9000'");
  const std::string before = db.Digest();
  const std::string log = dir.File("run.log");
  TerminalOptions options;
  options.err_file = log;
  TerminalSession t(Interactive(), options);
  int prompts = 0;
  // c at every prompt, as an operator who means to go on would answer.
  while (prompts < 3 && t.WaitFor(kEndQuestion)) {
    ++prompts;
    t.Type("c\n");
  }
  if (!OnPostgres()) t.Type("\n");  // the message box at the end of the run
  const CommandOutcome o = t.Wait();
  const std::string text = ReadWholeFile(log);
  if (OnPostgres()) {
    EXPECT_EQ(prompts, 1) << t.output();
    EXPECT_EQ(o.status, 2) << t.output();
    EXPECT_THAT(t.Screen(), Contains(kFailedTransaction));
    EXPECT_THAT(t.output(), HasSubstr(kFinalStopQuestion));
    EXPECT_THAT(t.output(), Not(HasSubstr(kStopQuestion)));
    EXPECT_THAT(text, HasSubstr(std::string("\n") + kFailedTransaction +
                                "\n  answered: end the program\n"));
    EXPECT_THAT(t.Screen(),
                Contains("quirv: the program was ended at a stop prompt; nothing was written"));
    EXPECT_EQ(db.Digest(), before) << "nothing is written";
  } else {
    EXPECT_EQ(prompts, 3) << t.output();
    EXPECT_EQ(o.status, host::kExitNotGenerated) << t.output();
    EXPECT_THAT(text, Not(HasSubstr("the transaction has failed")));
  }
}

TEST_F(TerminalTest, WithStandardErrorInAFileTheOperatorStillAnswersAtTheTerminal) {
  NegativeNet("E0000001", "LOPEZ");
  RefusedNet(db);
  const std::string before = db.Digest();
  const std::string log = dir.File("run.log");
  TerminalOptions options;
  options.err_file = log;
  TerminalSession t(Interactive(), options);
  ASSERT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();
  t.Type("\n");
  ASSERT_TRUE(t.WaitFor(kEndQuestion)) << t.output();
  t.Type("\n");
  const CommandOutcome o = t.Wait();
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(db.Digest(), before);
  // The terminal shows the progress, the questions and the outcome.
  EXPECT_THAT(t.output(), HasSubstr("] Neto de LOPEZ ANA"));
  EXPECT_THAT(t.Screen(),
              Contains("quirv: the program was ended at a stop prompt; nothing was written"));
  // The file holds the same messages as plain lines.
  const std::string text = ReadWholeFile(log);
  EXPECT_THAT(text, HasSubstr("[question] E0000001: Neto Negativo -10 LOPEZ\n"));
  EXPECT_THAT(text, HasSubstr("File System Error\n  the database reported: "));
  EXPECT_THAT(text, HasSubstr("  answered: end the program\n"));
  EXPECT_THAT(text,
              HasSubstr("quirv: the program was ended at a stop prompt; nothing was written\n"));
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_THAT(text, Not(HasSubstr("Neto de ")));
  EXPECT_THAT(text, Not(HasSubstr(kMessageQuestion)));
}

TEST_F(TerminalTest, AAnswersThisAndEveryLaterMessageBox) {
  for (int i = 1; i <= 5; ++i) {
    NegativeNet("E000001" + std::to_string(i), "DIAZ" + std::to_string(i));
  }
  const std::string report = dir.File("report.json");
  TerminalOptions options;
  options.out_file = report;
  TerminalSession t(Interactive({"--json"}), options);
  ASSERT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();
  t.Type("a\n");
  const CommandOutcome o = t.Wait();
  ASSERT_EQ(o.status, host::kExitNotGenerated) << t.output();
  // Asked once; every later message box still shows, each with its employee.
  size_t asked = 0;
  for (size_t at = 0; (at = t.output().find(kMessageQuestion, at)) != std::string::npos; ++at) {
    ++asked;
  }
  EXPECT_EQ(asked, 1u) << t.output();
  const std::vector<std::string> screen = t.Screen();
  for (int i = 2; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_THAT(screen, Contains("[question] E000001" + n + ": Neto Negativo -10 DIAZ" + n));
  }
  EXPECT_THAT(screen, Contains("[question] Envio 01 No generado - Revise"));
  // --json lists every message, its text unchanged and its employee apart.
  const Json j = Json::parse(ReadWholeFile(report));
  ASSERT_EQ(j.at("messages").size(), 6u) << j;
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(j["messages"][i - 1], (Json{{"kind", "message"},
                                          {"icon", "question"},
                                          {"employee", "E000001" + n},
                                          {"text", "Neto Negativo -10 DIAZ" + n}}));
  }
  EXPECT_FALSE(j["messages"][5].contains("employee")) << "the end of the run has none";
}

// A family name with a tab, a carriage return, a line feed, escape
// sequences and the one-character control sequence introducer U+009B.
const std::string kSteeringName =
    "DIAZ\t\x1b[31mRED\r\nX\x1b]0;owned\x07\xc2\x9b"
    "2J";
const std::string kShownName = "DIAZ\\t\\x1b[31mRED\\r\\nX\\x1b]0;owned\\x07\\xc2\\x9b2J";

// A value that cannot be read exactly ends the program whatever the answer,
// and the prompt offers no way on.
TEST_F(TerminalTest, AnUnreadableValueEndsTheProgramWhateverTheAnswer) {
  if (OnPostgres()) GTEST_SKIP() << "a text in a numeric column: SQLite only";
  db.AddEmployee("E0000005", "01", "1", "DIAZ", "ANA");
  db.AddLine("E0000005", "0300", 100);
  db.LeaveOutColumnChecks("MLQ");
  db.Exec("UPDATE MLQ SET VALOR = '1,000,000.00' WHERE CONCEPTO = '0300'");
  const std::string before = db.Digest();
  TerminalSession t(Interactive());
  ASSERT_TRUE(t.WaitFor("(Enter: end the program, nothing is written)")) << t.output();
  t.Type("c\n");
  const CommandOutcome o = t.Wait();
  EXPECT_EQ(o.status, 2) << t.output();
  EXPECT_THAT(t.output(), Not(HasSubstr("continue anyway")));
  EXPECT_THAT(t.Screen(),
              Contains(AllOf(HasSubstr("[stop] E0000005: Invalid Stored Value (MLQ.VALOR, ID "),
                             HasSubstr(": '1,000,000.00')"))));
  EXPECT_EQ(db.Digest(), before) << "nothing is written";
}

TEST_F(TerminalTest, ControlCharactersOfTextsAreShownEscaped) {
  NegativeNet("E0000017", kSteeringName);
  // Without a terminal, each message stays one line.
  const CommandOutcome batch =
      RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--dry-run"}));
  ASSERT_EQ(batch.status, host::kExitNotGenerated) << batch.err;
  EXPECT_EQ(batch.err, "[question] E0000017: Neto Negativo -10 " + kShownName +
                           "\n[question] Envio 01 No generado - Revise\n");

  const std::string report = dir.File("report.json");
  TerminalOptions options;
  options.columns = 200;  // the whole message on one row
  options.out_file = report;
  TerminalSession t(Interactive({"--json"}), options);
  ASSERT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();
  t.Type("\n");
  ASSERT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();  // the end of the run
  t.Type("\n");
  ASSERT_EQ(t.Wait().status, host::kExitNotGenerated) << t.output();
  EXPECT_THAT(t.output(), Not(HasSubstr("\x1b[31m")));
  EXPECT_THAT(t.output(), Not(HasSubstr("\x1b]0;")));
  EXPECT_THAT(t.output(), Not(HasSubstr("\xc2\x9b")));
  EXPECT_THAT(t.output(), HasSubstr("] Neto de " + kShownName + " ANA"));
  EXPECT_THAT(t.Screen(),
              Contains(HasSubstr("[question] E0000017: Neto Negativo -10 " + kShownName)));
  const Json j = Json::parse(ReadWholeFile(report));
  EXPECT_EQ(j.at("messages").at(0).at("text"), "Neto Negativo -10 " + kSteeringName);
}

TEST_F(TerminalTest, TheProgressLineFitsTheTerminalAndEndsWithOneFinalLine) {
  // A thousand employees with names wider than the terminal, one novelty
  // each and no message.
  db.Exec(
      "INSERT INTO EMP (EMPLEADO, TIPO_NOM, CLASE_NOM, APELLIDO, NOMBRE, MARCA_NETO) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "SELECT 'E' || (10000 + i), '01', '1', "
      "'RODRIGUEZ DE LA SANTISIMA TRINIDAD Y ALCANTARA ' || i, "
      "'MARIA DE LOS ANGELES FERNANDA', 'S' FROM n");
  db.Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, VALOR) "
      "SELECT '01', '1', '2026', '12', '1', EMPLEADO, '0300', 5 FROM EMP");
  const std::string summary = dir.File("summary.txt");
  TerminalOptions options;
  options.columns = 60;
  options.out_file = summary;
  TerminalSession t(Interactive(), options);
  ASSERT_EQ(t.Wait().status, 0) << t.output();
  EXPECT_THAT(t.output(), HasSubstr("[100%] Neto de RODRIGUEZ"));
  int wraps = -1;
  const std::vector<std::string> screen = t.Screen(&wraps);
  EXPECT_EQ(wraps, 0) << t.output();
  EXPECT_EQ(screen, (std::vector<std::string>{"done: 1 000 employees visited, 1 000 novelties"}));
  EXPECT_THAT(ReadWholeFile(summary), HasSubstr("Completed dispatch 01: 1000 novelties"));
}

// The log (standard error in a file) records every answer, those to the
// message boxes included, in the order they were given.
TEST_F(TerminalTest, TheLogRecordsEveryAnswer) {
  for (int i = 1; i <= 3; ++i) NegativeNet("E000000" + std::to_string(i), "DIAZ");
  const std::string log = dir.File("run.log");
  TerminalOptions options;
  options.err_file = log;
  TerminalSession t(Interactive(), options);
  ASSERT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();
  t.Type("\n");
  ASSERT_TRUE(t.WaitFor(kMessageQuestion)) << t.output();
  t.Type("A\n");  // upper case, as a lower-case a
  ASSERT_EQ(t.Wait().status, host::kExitNotGenerated) << t.output();
  EXPECT_EQ(ReadWholeFile(log),
            "[question] E0000001: Neto Negativo -10 DIAZ\n"
            "  answered: OK\n"
            "[question] E0000002: Neto Negativo -10 DIAZ\n"
            "  answered: OK to this and every later message\n"
            "[question] E0000003: Neto Negativo -10 DIAZ\n"
            "  answered: OK (by the earlier a)\n"
            "[question] Envio 01 No generado - Revise\n"
            "  answered: OK (by the earlier a)\n"
            "done: 3 employees visited, 0 novelties\n");
}

// Names of characters that do not take one column each: the progress line
// is measured in the terminal's columns, and cut so that it never wraps.
struct WideNameCase {
  std::string name;
  std::string character;  // the family name is 60 of them
};
void PrintTo(const WideNameCase& c, std::ostream* os) { *os << c.name; }

class WideNameTest : public TerminalTest, public ::testing::WithParamInterface<WideNameCase> {};

TEST_P(WideNameTest, TheProgressLineFitsTheTerminal) {
  std::string surname;
  for (int i = 0; i < 60; ++i) surname += GetParam().character;
  db.AddEmployee("E0000001", "01", "1", surname, "ANA", "S");
  db.AddLine("E0000001", "0300", 5);
  TerminalOptions options;
  options.columns = 50;
  options.out_file = dir.File("summary.txt");
  TerminalSession t(Interactive(), options);
  ASSERT_EQ(t.Wait().status, 0) << t.output();
  int wraps = -1;
  EXPECT_EQ(t.Screen(&wraps), (std::vector<std::string>{"done: 1 employees visited, 1 novelties"}));
  EXPECT_EQ(wraps, 0) << t.output();
  // The progress line as drawn: cut to the 49 columns left free of the
  // last one, less at most the one column that a wide character left.
  const std::string& out = t.output();
  const size_t begin = out.find("[100%] Neto de ");
  ASSERT_NE(begin, std::string::npos) << out;
  const std::string line = out.substr(begin, out.find('\r', begin) - begin);
  EXPECT_LE(TerminalSession::Columns(line), 49u) << line;
  EXPECT_GE(TerminalSession::Columns(line), 48u) << line;
}

INSTANTIATE_TEST_SUITE_P(Names, WideNameTest,
                         ::testing::Values(WideNameCase{"Ideographs", "\xe5\xbc\xa0"},
                                           WideNameCase{"FullwidthLatin", "\xef\xbc\xba"},
                                           WideNameCase{"HangulSyllables", "\xed\x95\x9c"},
                                           WideNameCase{"Hiragana", "\xe3\x81\x82"},
                                           WideNameCase{"CombiningAccents", "e\xcc\x81"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quirv::testing

namespace quirv::testing {
namespace {

// undo and runs --forget-* at a terminal say what they would do and ask;
// only yes acts, and --yes acts without asking. (Without a terminal they
// act at once, as every other test of them shows.)
struct ConfirmCase {
  std::string name;
  std::vector<std::string> args;  // after --db
  std::string question;           // "" with --yes: nothing asked
  std::string answer;
  bool acts;
};
void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class ConfirmTest : public TerminalTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, ActsOnlyOnYes) {
  const ConfirmCase& c = GetParam();
  db.AddEmployee("E1", "01", "1", "RUIZ", "ANA");
  db.AddLine("E1", "0100", 100);
  db.AddLine("E1", "0300", 40);
  ASSERT_EQ(RunCommand(dir, Interactive({"--batch"})).status, 0);
  const std::string before = db.Digest();
  const std::string kForgotten = "SELECT COUNT(*) FROM QUIRV_RUN WHERE FORGOTTEN_AT <> ''";
  const std::string journal = db.Value(kForgotten);
  std::vector<std::string> args = {c.args[0], "--db", db.path()};
  args.insert(args.end(), c.args.begin() + 1, c.args.end());
  TerminalSession t(args);
  if (!c.question.empty()) {
    ASSERT_TRUE(t.WaitFor(c.question + " [y/N] ")) << t.output();
    t.Type(c.answer + "\n");
  }
  const CommandOutcome o = t.Wait();
  const bool undo = c.args[0] == "undo";
  if (!c.acts) {
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_THAT(o.out, HasSubstr(undo ? "quirv: run 1 was not undone: the answer was not yes"
                                      : "quirv: the journal was not forgotten"));
    EXPECT_EQ(db.Digest(), before);
    EXPECT_EQ(db.Value(kForgotten), journal);
    return;
  }
  EXPECT_EQ(o.status, 0) << o.out;
  if (c.question.empty()) {
    EXPECT_THAT(o.out, Not(HasSubstr("[y/N]")));
  }
  if (undo) {
    EXPECT_THAT(o.out, HasSubstr("Undid run 1: "));
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN"), "0");
  } else {
    EXPECT_THAT(o.out, HasSubstr("Forgot the journal of 1 runs: 1"));
    EXPECT_EQ(db.Value(kForgotten), "1");
  }
}

// With --json the question and what the undo would do go to the terminal;
// standard output holds the one JSON object of the outcome.
TEST_F(TerminalTest, AnUndoAskedWithJsonKeepsItsOutputJson) {
  db.AddEmployee("E1", "01", "1", "RUIZ", "ANA");
  db.AddLine("E1", "0300", 40);
  ASSERT_EQ(RunCommand(dir, Interactive({"--batch"})).status, 0);
  for (const auto& [answer, status] : {std::pair{"n", "not_confirmed"}, {"y", "undone"}}) {
    SCOPED_TRACE(answer);
    TerminalOptions options;
    options.out_file = dir.File(std::string("undo-") + answer + ".json");
    TerminalSession t({"undo", "--db", db.path(), "--run", "1", "--user", "u", "--json"}, options);
    ASSERT_TRUE(t.WaitFor("Undoing run 1: 1 novelties")) << t.output();
    ASSERT_TRUE(t.WaitFor("Undo run 1? [y/N] ")) << t.output();
    t.Type(std::string(answer) + "\n");
    const CommandOutcome o = t.Wait();
    EXPECT_EQ(o.status, std::string(status) == "undone" ? 0 : 1) << o.out;
    const Json report = Json::parse(ReadWholeFile(options.out_file));
    EXPECT_EQ(report.at("status"), status);
    EXPECT_EQ(report.at("run"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmTest,
    ::testing::Values(
        ConfirmCase{"UndoNo", {"undo", "--run", "1", "--user", "u"}, "Undo run 1?", "n", false},
        ConfirmCase{"UndoEnter", {"undo", "--run", "1", "--user", "u"}, "Undo run 1?", "", false},
        ConfirmCase{"UndoYes", {"undo", "--run", "1", "--user", "u"}, "Undo run 1?", "y", true},
        ConfirmCase{
            "UndoYesInFull", {"undo", "--run", "1", "--user", "u"}, "Undo run 1?", "YES", true},
        ConfirmCase{"UndoFlagYes", {"undo", "--run", "1", "--user", "u", "--yes"}, "", "", true},
        ConfirmCase{"ForgetNo",
                    {"runs", "--forget-through", "1"},
                    "Forget the journal of every run up to run 1? They can no longer be undone.",
                    "no",
                    false},
        ConfirmCase{"ForgetYes",
                    {"runs", "--forget-before", "2999-01-01"},
                    "Forget the journal of every run started before 2999-01-01? They can no "
                    "longer be undone.",
                    "y",
                    true},
        ConfirmCase{"ForgetFlagYes", {"runs", "--forget-through", "1", "--yes"}, "", "", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quirv::testing
