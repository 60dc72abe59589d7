// What quirv run's exit status tells apart, through the command on both
// databases: a process concept not in CPT, a run that wrote no novelty, a
// run that completed with exceptions with and without
// --fail-on-exceptions; and the numbers of every JSON report, written as
// the decimals their fields hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "host/json_text.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// A payroll in net mode: 0100 earns and 0200 deducts into the net.
void NetPayroll(PayrollDb& db) {
  db.AddConcept("9000");
  db.AddConcept("0100", "1");
  db.AddConcept("0200", "2");
  db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
  db.AddGrouping("NETO", "0100", 100);
  db.AddGrouping("NETO", "0200", 100);
  db.AddPeriodControl();
}
void Employee(PayrollDb& db, const std::string& code, double earned, double deducted) {
  db.AddEmployee(code, "01", "1", "DIAZ", "ANA");
  db.AddLine(code, "0100", earned);
  db.AddLine(code, "0200", deducted);
}

struct OutcomeCase {
  std::string name;
  std::function<void(PayrollDb&)> payroll;
  std::vector<std::string> extra;  // flags after --batch --json
  int status;
  std::string json_status;
  std::string says;  // in the text summary
  bool writes;       // novelties and totals written
  std::string concept_code = "9000";
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class RunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunOutcomeTest, EachOutcomeHasItsDocumentedStatus) {
  const OutcomeCase& c = GetParam();
  TempDir dir;
  PayrollDb db;
  NetPayroll(db);
  c.payroll(db);
  Payroll p;
  p.concept_code = c.concept_code;
  const std::string before = db.Digest();
  std::vector<std::string> json = {"--batch", "--json"};
  json.insert(json.end(), c.extra.begin(), c.extra.end());
  // A dry run first: the same status, nothing changed.
  std::vector<std::string> dry = json;
  dry.push_back("--dry-run");
  CommandOutcome o = RunCommand(dir, RunArguments(db.path(), p, dry));
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_EQ(db.Digest(), before);

  o = RunCommand(dir, RunArguments(db.path(), p, json));
  EXPECT_EQ(o.status, c.status) << o.err;
  const Json report = Json::parse(o.out);
  EXPECT_EQ(report.at("status"), c.json_status);
  EXPECT_EQ(report.at("exit_status"), c.status);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN") != "0", c.writes);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV") != "0", c.writes);
  if (c.name == "UnknownConcept") {
    EXPECT_EQ(db.Digest(), before) << "nothing read or written";
  }
  if (!c.says.empty()) {
    // The text summary names it; the undo puts the run back first.
    if (db.Value("SELECT COUNT(*) FROM QUIRV_RUN") != "0") {
      ASSERT_EQ(RunCommand(dir, {"undo", "--db", db.path(), "--run", "1", "--user", "u"}).status,
                0);
    }
    std::vector<std::string> text = {"--batch"};
    text.insert(text.end(), c.extra.begin(), c.extra.end());
    o = RunCommand(dir, RunArguments(db.path(), p, text));
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_THAT(o.out, HasSubstr(c.says));
    EXPECT_THAT(o.out, HasSubstr("(exit status " + std::to_string(c.status) + ")"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunOutcomeTest,
    ::testing::Values(OutcomeCase{"Clean",
                                  [](PayrollDb& db) { Employee(db, "E1", 100, 10); },
                                  {},
                                  0,
                                  "completed",
                                  "",
                                  true},
                      OutcomeCase{"CleanFailOnExceptions",
                                  [](PayrollDb& db) { Employee(db, "E1", 100, 10); },
                                  {"--fail-on-exceptions"},
                                  0,
                                  "completed",
                                  "",
                                  true},
                      OutcomeCase{"UnknownConcept",
                                  [](PayrollDb& db) { Employee(db, "E1", 100, 10); },
                                  {},
                                  host::kExitUnknownConcept,
                                  "unknown_concept",
                                  "The process concept is not in CPT (\"Concepto No Ubicado\")",
                                  false,
                                  "9999"},
                      // Every net negative: no novelty, "No generado - Revise".
                      OutcomeCase{"NotGenerated",
                                  [](PayrollDb& db) { Employee(db, "E1", 100, 110); },
                                  {},
                                  host::kExitNotGenerated,
                                  "not_generated",
                                  "No novelty was written (\"No generado - Revise\")",
                                  false},
                      // One net negative beside a positive one: completed with an
                      // exception; 0 unless asked.
                      OutcomeCase{"ExceptionsKeepZero",
                                  [](PayrollDb& db) {
                                    Employee(db, "E1", 100, 10);
                                    Employee(db, "E2", 100, 110);
                                  },
                                  {},
                                  0,
                                  "completed",
                                  "",
                                  true},
                      OutcomeCase{"ExceptionsWithFailOnExceptions",
                                  [](PayrollDb& db) {
                                    Employee(db, "E1", 100, 10);
                                    Employee(db, "E2", 100, 110);
                                  },
                                  {"--fail-on-exceptions"},
                                  host::kExitExceptions,
                                  "completed",
                                  "Completed with 1 exception (exit status 7)",
                                  true}),
    [](const auto& info) { return info.param.name; });

// Every status of run is in its help; every subcommand's help lists its
// statuses.
TEST(RunOutcomeHelpTest, EveryStatusIsInTheHelp) {
  TempDir dir;
  const CommandOutcome run = RunCommand(dir, {"help", "run"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (int status : {host::kExitOk, host::kExitUsage, host::kExitEnded, host::kExitFailed,
                     host::kExitUnknownConcept, host::kExitNotGenerated, host::kExitExceptions}) {
    EXPECT_THAT(run.out, HasSubstr(std::to_string(status) + " ")) << status;
  }
  EXPECT_THAT(run.out, HasSubstr("--fail-on-exceptions"));
  EXPECT_THAT(run.out, HasSubstr("--rerun"));
  for (const char* sub : {"init", "demo", "run", "check", "runs", "undo", "trace"}) {
    const CommandOutcome o = RunCommand(dir, {"help", sub});
    EXPECT_THAT(o.out, HasSubstr("Exit status: 0 ")) << sub;
  }
}

// The numbers of a JSON text, as written: the text of each, strings
// skipped.
std::vector<std::string> NumbersOf(const std::string& json) {
  std::vector<std::string> out;
  for (size_t i = 0; i < json.size();) {
    const char ch = json[i];
    if (ch == '"') {
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
      ++i;
    } else if (ch == '-' || std::isdigit(static_cast<unsigned char>(ch))) {
      const size_t start = i;
      while (i < json.size() && (std::isdigit(static_cast<unsigned char>(json[i])) ||
                                 std::string("+-.eE").find(json[i]) != std::string::npos)) {
        ++i;
      }
      out.push_back(json.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return out;
}

// A number with no exponent and at most two decimals.
bool PlainWithTwoDecimals(const std::string& n) {
  if (n.find_first_of("eE") != std::string::npos) return false;
  const size_t point = n.find('.');
  return point == std::string::npos || n.size() - point - 1 <= 2;
}

class JsonNumbersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(JsonNumbersTest, NoReportPrintsAValueWithMoreThanTwoDecimals) {
  TempDir dir;
  // A random payroll of some hundreds of employees: its totals sum
  // thousands of values with cents, which no double holds exactly.
  const int seed = static_cast<int>(std::random_device()() % 100000);
  SCOPED_TRACE("seed " + std::to_string(seed));
  PayrollDb db;
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", db.path(), "--employees", "300", "--seed",
                             std::to_string(seed)})
                .status,
            0);
  Payroll p;
  p.concept_code = GetParam();
  std::vector<std::string> reports;
  auto take = [&](const std::vector<std::string>& args) {
    const CommandOutcome o = RunCommand(dir, args);
    EXPECT_THAT(o.status, ::testing::AnyOf(0, host::kExitCheckErrors)) << o.err;
    EXPECT_TRUE(Json::accept(o.out)) << o.out;
    reports.push_back(o.out);
    return o;
  };
  const std::vector<std::string> period = {"--type", "01",      "--class", "1",        "--year",
                                           "2026",   "--month", "12",      "--period", "1"};
  auto with = [&](std::vector<std::string> args, bool with_period) {
    if (with_period) args.insert(args.end(), period.begin(), period.end());
    args.push_back("--json");
    return args;
  };
  take(RunArguments(db.path(), p, {"--batch", "--dry-run", "--json"}));
  const CommandOutcome run = take(RunArguments(db.path(), p, {"--batch", "--json"}));
  // The total is TEV.VALOR's decimal, written as such.
  const std::string valor = db.Value("SELECT VALOR FROM TEV");
  EXPECT_DOUBLE_EQ(Json::parse(run.out).at("values").get<double>(), std::stod(valor));
  take(with({"runs", "--db", db.path()}, false));
  take(with({"check", "--db", db.path(), "--concept", GetParam()}, true));
  for (const char* employee : {"E0000001", "E0000002", "E0000003", "E0000100"}) {
    const CommandOutcome o =
        RunCommand(dir, with({"trace", "--db", db.path(), "--employee", employee}, true));
    if (o.status == 0) reports.push_back(o.out);
  }
  take(with({"undo", "--db", db.path(), "--run", "1", "--user", "auditor", "--dry-run"}, false));
  take(with({"undo", "--db", db.path(), "--run", "1", "--user", "auditor"}, false));
  take(with({"runs", "--db", db.path()}, false));
  size_t numbers = 0;
  for (const std::string& r : reports) {
    for (const std::string& n : NumbersOf(r)) {
      ++numbers;
      EXPECT_TRUE(PlainWithTwoDecimals(n)) << n << " in " << r.substr(0, 400);
    }
  }
  EXPECT_GT(numbers, 50u);
}

// Totals that no double holds: 0.1 + 0.2 is 0.30000000000000004 as a
// double. The hours, a real, are written as 0.3; the values, with a line
// of 0.005, as TEV.VALOR holds their total: 0.31.
TEST(JsonNumbersSumTest, ASumThatNoDoubleHoldsIsWrittenAsItsField) {
  TempDir dir;
  PayrollDb db;
  NetPayroll(db);
  db.AddConcept("0300", "1");
  db.AddEmployee("E1");
  db.AddLine("E1", "0300", 0.1, 0.1);
  db.AddLine("E1", "0300", 0.2, 0.2);
  db.AddLine("E1", "0300", 0.005);
  db.AddOption("9000", "Grb_Hrs", "S");
  const CommandOutcome run =
      RunCommand(dir, RunArguments(db.path(), Payroll(), {"--batch", "--json"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(db.Value("SELECT VALOR FROM TEV"), "0.31");
  EXPECT_THAT(run.out, ContainsRegex("\"values\":0\\.31[,}]"));
  EXPECT_THAT(run.out, ContainsRegex("\"hours\":0\\.3[,}]"));
  const CommandOutcome runs = RunCommand(dir, {"runs", "--db", db.path(), "--json"});
  EXPECT_THAT(runs.out, ContainsRegex("\"values\":0\\.31[,}]"));
  EXPECT_THAT(runs.out, ContainsRegex("\"hours\":0\\.3[,}]"));
  const CommandOutcome trace =
      RunCommand(dir, {"trace", "--db", db.path(), "--employee", "E1", "--type", "01", "--class",
                       "1", "--year", "2026", "--month", "12", "--period", "1", "--json"});
  ASSERT_EQ(trace.status, 0) << trace.err;
  EXPECT_THAT(trace.out, ContainsRegex("\"value\":0\\.005[,}]"));
}

// The number of each real, whatever the double: a sum off its decimal,
// negative zero, a tiny one without an exponent; one beyond a decimal's 36
// digits as the library writes it, NaN and infinities as null.
TEST(JsonNumbersSumTest, EachRealIsWrittenAsTheDecimalItStandsFor) {
  const nlohmann::json j = {{"a", 0.1 + 0.2},
                            {"b", 47057283.01000002},
                            {"c", -0.0},
                            {"d", 1e-7},
                            {"e", 1200.0},
                            {"f", 1e300},
                            {"g", std::numeric_limits<double>::quiet_NaN()},
                            {"h", -std::numeric_limits<double>::infinity()},
                            {"i", 7},
                            {"j", nlohmann::json::array({0.5, "x"})}};
  EXPECT_EQ(host::DumpJson(j),
            R"({"a":0.3,"b":47057283.01,"c":0,"d":0.0000001,"e":1200,"f":1e+300,"g":null,)"
            R"("h":null,"i":7,"j":[0.5,"x"]})");
}

INSTANTIATE_TEST_SUITE_P(Modes, JsonNumbersTest, ::testing::Values("9000", "9100"),
                         [](const auto& info) {
                           return std::string(info.param) == "9000" ? "Net" : "Distribution";
                         });

}  // namespace
}  // namespace quirv::testing

namespace quirv::testing {
namespace {

// An exception that is no net: the demo's employee on vacation, left with
// one line of a concept not in CPT, has it deleted and no novelty written;
// no net is evaluated for it, so none is "not positive". Completed with
// exceptions all the same: 7 with --fail-on-exceptions, 0 without.
TEST(RunOutcomeExceptionsTest, AnyExceptionNamedFailsTheRunWhenAsked) {
  TempDir dir;
  PayrollDb db;
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", db.path()}).status, 0);
  db.Exec(
      "DELETE FROM MLQ WHERE EMPLEADO = 'E0000020' AND ID <> (SELECT MIN(ID) FROM MLQ WHERE "
      "EMPLEADO = 'E0000020')");
  db.Exec("UPDATE MLQ SET CONCEPTO = '0999' WHERE EMPLEADO = 'E0000020'");
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "--fail-on-exceptions" : "without it");
    std::vector<std::string> flags = {"--batch", "--dry-run", "--json"};
    if (fail) flags.push_back("--fail-on-exceptions");
    const CommandOutcome o = RunCommand(dir, RunArguments(db.path(), Payroll(), flags));
    EXPECT_EQ(o.status, fail ? host::kExitExceptions : host::kExitOk) << o.err;
    const Json report = Json::parse(o.out);
    EXPECT_EQ(report.at("employees").at("net_not_positive"), 0);
    ASSERT_EQ(report.at("exceptions").size(), 1u) << o.out;
    EXPECT_EQ(report.at("exceptions")[0].at("kind"), "lines_deleted");
    EXPECT_EQ(report.at("exceptions")[0].at("employee"), "E0000020");
  }
}

}  // namespace
}  // namespace quirv::testing
