// quirv check against the run, at scale: a few hundred small dirty payrolls
// made at random from a seed, each checked in this process through
// CheckPayroll and then run through the host's protocol in a child process
// of its own (a run that stops ends its program). For each, the check's
// verdict agrees with the run's outcome: no error is a run that completes,
// a predicted stop is a stop at that row, and the employees and lines that
// the check says a run visits are the ones the run counts, up to its stop.
// A few dozen more go through the commands themselves. A failing payroll
// names its seed; QUIRV_DIFF_SEED=n replays that one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/schema.h"
#include "host/check/check.h"
#include "host/check/check_report.h"
#include "host/check/payroll_check.h"
#include "platform/session/operator.h"
#include "platform/session/session.h"
#include "process/run_process.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// What the run did, as its child process tells it.
struct RunResult {
  int status = -1;   // 0 completed, 2 ended at a stop prompt, 1 refused
  std::string stop;  // the text of the prompt it ended at
  int64_t employees = 0, lines = 0;
};

// The child's end of the pipe and what it has seen.
int g_pipe = -1;
std::string g_last_stop;

void Tell(int status) {
  const process::RunCounts& c = process::LastRunResults().counts;
  const auto& l = c.lines;
  const std::string text = std::to_string(status) + "\n" + std::to_string(c.employees.visited) +
                           "\n" +
                           std::to_string(l.novelties + l.rescaled + l.netted +
                                          l.deleted_unknown_concept + l.deleted_not_positive) +
                           "\n" + g_last_stop;
  (void)!write(g_pipe, text.data(), text.size());
}

// Answers as a batch run does: message boxes are closed, trace prompts
// continue, any other stop prompt ends the program.
class BatchOperator final : public Operator {
 public:
  void Message(std::string_view, std::string_view, Icon) override {}
  bool Stop(std::string_view text, bool trace) override {
    if (!trace) g_last_stop = std::string(text);
    return trace;
  }
  void Refresh() override {}
};

// A dry run of the payroll in a child process, on a session of its own.
RunResult RunInChild(const std::string& db) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_pipe = fds[1];
    std::unique_ptr<Session> session;
    if (!Session::Open(db, &session, /*create=*/false)) _exit(3);
    GLO::VALORES = 0;
    GLO::HORAS = 0;
    static Session* s;
    s = session.get();
    SetHaltHook([](int status) {
      Tell(status);
      (void)s->Rollback();
      _exit(status);
    });
    Payroll p;
    p.dry_run = true;
    BatchOperator op;
    const process::RunOutcome o = process::RunProcess(*session, p, op);
    const int status = o.status ? 0 : 1;
    Tell(status);
    _exit(status);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  size_t at = 0;
  auto line = [&] {
    const size_t end = text.find('\n', at);
    std::string out = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    return out;
  };
  (void)line();
  r.employees = std::atoll(line().c_str());
  r.lines = std::atoll(line().c_str());
  r.stop = text.substr(at);
  return r;
}

struct CheckResult {
  int status = 1;  // as the command's: 0, 4, or 1 (could not check)
  host::Prediction predicted;
  std::string problems;  // for the failure message
};

host::CheckRequest Request(const std::string& db) {
  host::CheckRequest r;
  r.db = db;
  r.type = "01";
  r.klass = "1";
  r.year = "2026";
  r.month = "12";
  r.period = "1";
  r.concept_code = "9000";
  r.dispatch = "01";
  return r;
}

CheckResult CheckInProcess(PayrollDb& db) {
  CheckResult out;
  Connection& c = db.session().connection();
  if (!c.Execute("BEGIN")) return out;
  host::CheckReport report;
  const Status checked = host::CheckPayroll(db.session(), Request(db.path()), &report);
  for (File* f : zorda::AllFiles()) f->Close();
  (void)c.Execute("ROLLBACK");
  if (!checked) {
    out.problems = checked.message();
    return out;
  }
  out.status = report.errors() > 0 ? host::kExitCheckErrors : 0;
  out.predicted = report.prediction;
  for (size_t k = 0; k < host::kProblemKinds; ++k) {
    for (const host::Problem& p : report.OfKind(static_cast<host::ProblemKind>(k))) {
      out.problems += std::string(host::KindName(p.kind)) + " " + std::string(p.table) + " " +
                      std::to_string(p.id) + " " + std::string(p.column) + ": " + *p.action + "\n";
    }
  }
  return out;
}

// One small dirty payroll of payroll 01/1, made from the seed.
class DirtyPayroll {
 public:
  DirtyPayroll(PayrollDb& db, uint32_t seed) : db_(db), random_(seed) {}

  void Make() {
    db_.AddConcept("9000");
    db_.AddConcept("0100", "1");
    db_.AddConcept("0200", "2");
    db_.AddConcept("0220", "2", "S");
    db_.AddConcept("0300", "1");
    db_.AddConcept("0400", "1");
    db_.AddPeriodControl();
    db_.AddOption("9000", "Cpt_Agr_Liq", Pick(8) == 0 ? "NETX" : "NETO");
    db_.AddOption("9000", "Redondeo", Pick(3) == 0 ? "" : "1");
    if (Pick(3) == 0) db_.AddOption("9000", "Neto", "S", "011");
    const double percent = Pick(2) == 0 ? 100 : 50;
    for (const char* c : {"0100", "0200", "0220"}) db_.AddGrouping("NETO", c, percent);
    if (Pick(2) == 0) db_.AddGrouping("NETO", "0400", percent);
    const int employees = 2 + Pick(5);
    for (int e = 1; e <= employees; ++e) AddEmployee("E" + std::to_string(e), "01", "1");
    for (int e = 1; e <= 1 + Pick(2); ++e) AddEmployee("F" + std::to_string(e), "02", "1");
    const int dirt = Pick(4);
    for (int i = 0; i < dirt; ++i) Dirt(Pick(24));
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  template <typename T>
  const T& Of(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  void AddEmployee(const std::string& code, const std::string& type, const std::string& klass) {
    db_.AddEmployee(code, type, klass, "AP" + code, "NO" + code, Pick(4) == 0 ? "X" : "");
    codes_.push_back(code);
    const int lines = Pick(5);
    for (int i = 0; i < lines; ++i) AddLine(code, type, klass);
  }
  void AddLine(const std::string& code, const std::string& type, const std::string& klass) {
    const std::string concept_code = Of<std::string>({"0100", "0200", "0220", "0300", "0999"});
    db_.AddLine(code, concept_code, Of<double>({-5, 0, 10.4, 100, 250.5, 1000.4}),
                Of<double>({0, 2, 7.5}), type, klass, "1",
                concept_code == "0220" && Pick(2) == 0 ? "0100" : "");
  }
  std::string Employee() { return Of(codes_); }
  std::string ALine() {
    return "(SELECT ID FROM MLQ WHERE EMPLEADO = '" + Employee() + "' ORDER BY ID LIMIT 1)";
  }
  std::string TooLong(size_t n) { return "'" + std::string(n, 'X') + "'"; }
  void Vacation(const std::string& code, int state) {
    db_.Exec("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, F_REG_R, W_VAC) VALUES ('" + code +
             "', " + std::to_string(1 + Pick(9)) + ", '2026-12-05', '2026-12-20', " +
             std::to_string(state) + ")");
  }

  void Dirt(int kind) {
    const bool pg = OnPostgres();
    switch (kind) {
      case 0:
        db_.Exec("UPDATE EMP SET TIPO_NOM = '01  ' WHERE EMPLEADO = '" + Employee() + "'");
        break;
      case 1:
        db_.Exec("UPDATE EMP SET CLASE_NOM = '1 ' WHERE EMPLEADO = '" + Employee() + "'");
        break;
      case 2:
        db_.Exec("UPDATE MLQ SET TIPO_NOM = '01 ' WHERE ID = " + ALine());
        break;
      case 3:
        // Padded within the field or past its width.
        db_.Exec("UPDATE MLQ SET " +
                 Of<std::string>({"PERIODO = '1 '", "PERIODO = ' 1'", "MES = '12 '",
                                  "ANO = '2026 '", "PERIODO = '1  '"}) +
                 " WHERE ID = " + ALine());
        break;
      case 4:  // one value too long, or two (ATR_6 comes before ATR_2 in the record)
        db_.Exec("UPDATE MLQ SET " +
                 Of<std::string>({"ATR_1 = " + TooLong(45),
                                  "ATR_2 = " + TooLong(45) + ", ATR_6 = " + TooLong(35)}) +
                 " WHERE ID = " + ALine());
        break;
      case 5:
        db_.Exec("UPDATE EMP SET ATR_6 = " + TooLong(45) + " WHERE EMPLEADO = '" + Employee() +
                 "'");
        break;
      case 6:  // an option of another payroll that no run of this one reads
        db_.AddOption("9000", Of<std::string>({"Redondeo", "Neto", "Cpt_Agr_Liq"}),
                      std::string(70, 'V'), Of<std::string>({"021", "011"}));
        break;
      case 7:  // a grouping of a concept that perhaps only a vacation reaches
        if (pg) {
          db_.Exec("UPDATE CPT SET NOMBRE = " + TooLong(45) + " WHERE CONCEPTO = '0400'");
        } else {
          db_.Exec("UPDATE CAD SET PORCENTAJE = 'abc' WHERE CONCEPTO = '0400'");
        }
        {
          const std::string code = Employee();
          db_.AddLine(code, "0400", 40, 1);
          if (Pick(2) == 0) Vacation(code, 2);
        }
        break;
      case 8:
      case 9:
        Vacation(Employee(), Of<int>({2, 4, 1, 9, 0}));
        break;
      case 10:  // the same code twice, in a payroll made before codes were unique
        db_.Exec("DROP INDEX IF EXISTS EMP_EMPLEADO_UNICO");
        AddEmployee(Employee(), Pick(3) == 0 ? "02" : "01", "1");
        break;
      case 11:
      case 12: {  // another payroll whose type and class join to "011"
        db_.Exec("DROP INDEX IF EXISTS EMP_EMPLEADO_UNICO");
        const std::string code = Of<std::string>({"E9", "C1", Employee()});
        db_.AddEmployee(code, "011", "", "COL", "ISION");
        codes_.push_back(code);
        // Its lines under its own type and class, which a walk reaches
        // past the period's lines, or under the run's.
        for (int i = 0; i < 1 + Pick(3); ++i) {
          if (Pick(2) == 0) {
            AddLine(code, "011", "");
          } else {
            AddLine(code, "01", "1");
          }
        }
        break;
      }
      case 13:
        db_.Exec("UPDATE MLQ SET VALOR = 2e12 WHERE ID = " + ALine());
        break;
      case 14:
        db_.Exec("UPDATE CVR SET VALOR = 'NETX' WHERE VARIABLE = 'Cpt_Agr_Liq'");
        break;
      case 15:
        db_.AddOption("9000", "Neto", "S");
        break;
      case 16:
        // A code stored as a blob, which sorts after every text.
        {
          const std::string column = Pick(2) == 0 ? "EMPLEADO" : "CONCEPTO";
          if (pg) {
            db_.Exec("UPDATE MLQ SET " + column + " = ' ' || " + column + " WHERE ID = " + ALine());
          } else {
            db_.Exec("UPDATE MLQ SET " + column + " = CAST(" + column +
                     " AS BLOB) WHERE ID = " + ALine());
          }
        }
        break;
      case 17:
        if (pg) {
          db_.Exec("UPDATE MLQ SET HORAS = 'NaN' WHERE ID = " + ALine());
        } else {
          db_.Exec("UPDATE MLQ SET VALOR = 9e999 WHERE ID = " + ALine());
        }
        break;
      case 18:
        db_.Exec(std::string("UPDATE MLQ SET VALOR = ") + (pg ? "'Infinity'" : "9e999") +
                 " WHERE ID = " + ALine());
        break;
      case 19:  // a vacation that cannot be read
        db_.Exec("INSERT INTO VAC (EMPLEADO, CNSVAC, F_SAL_R, W_VAC) VALUES ('" + Employee() +
                 "', 1, '1700-01-01', 2)");
        break;
      case 20:  // a concept that cannot be read
        db_.Exec("UPDATE CPT SET NOMBRE = " + TooLong(45) + " WHERE CONCEPTO = '" +
                 Of<std::string>({"0100", "0300", "9000"}) + "'");
        break;
      case 21:
        db_.Exec("UPDATE EMP SET ATR_6 = " + TooLong(45) + " WHERE TIPO_NOM = '02'");
        break;
      case 22:
        db_.Exec("UPDATE MLQ SET HORAS = 1e300, VALOR = 1e300 WHERE ID = " + ALine());
        break;
      case 23:
        db_.Exec("UPDATE MLQ SET CPT_ASOCIADO = '0100' WHERE CONCEPTO = '0220'");
        break;
    }
  }

  PayrollDb& db_;
  std::mt19937 random_;
  std::vector<std::string> codes_;
};

// One database for every payroll, emptied and filled again in one
// transaction: each payroll is made in moments.
void MakePayroll(PayrollDb& db, uint32_t seed) {
  db.Exec("BEGIN");
  for (File* f : zorda::AllFiles()) db.Exec("DELETE FROM " + f->table());
  if (const Status s = zorda::CreateSchema(db.session().connection()); !s) {
    ADD_FAILURE() << s.message();
  }
  DirtyPayroll(db, seed).Make();
  db.Exec("COMMIT");
}

// Of a predicted stop at a value that cannot be read, the row and column
// as the run's message names them: "Invalid Stored Value (MLQ.ATR_6, ID 7"
// ("" when it names none).
std::string StoppedAt(const std::string& stop) {
  const size_t from = stop.find("Invalid Stored Value (");
  if (from == std::string::npos) return "";
  const size_t to = stop.find(':', stop.find(", ID ", from));
  return stop.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The check and the run of one payroll agree.
void ExpectAgreement(PayrollDb& db, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (replay: QUIRV_DIFF_SEED=" + std::to_string(seed) + ")");
  MakePayroll(db, seed);
  const CheckResult check = CheckInProcess(db);
  if (std::getenv("QUIRV_DIFF_DUMP") != nullptr) std::fprintf(stderr, "%s", db.Digest().c_str());
  const RunResult run = RunInChild(db.path());
  ASSERT_TRUE(check.status == 0 || check.status == host::kExitCheckErrors) << check.problems;
  const host::Prediction& p = check.predicted;
  if (!p.stop_table.empty()) {
    EXPECT_EQ(run.status, kHaltedAtPrompt) << check.problems << p.stop;
    const std::string row = "(" + p.stop_table + ".";
    const std::string id = ", ID " + std::to_string(p.stop_id);
    if (run.stop.find("Invalid Stored Value") != std::string::npos) {
      EXPECT_NE(run.stop.find(row), std::string::npos) << run.stop << "\n" << p.stop;
      EXPECT_NE(run.stop.find(id), std::string::npos) << run.stop << "\n" << p.stop;
      EXPECT_NE(run.stop.find(StoppedAt(p.stop)), std::string::npos) << run.stop << "\n" << p.stop;
    }
  } else if (check.status == 0) {
    EXPECT_EQ(run.status, 0) << run.stop << "\n" << check.problems;
  } else {
    // An error that is not a stop: the run completes with a wrong payroll.
    EXPECT_EQ(run.status, 0) << run.stop << "\n" << check.problems;
  }
  EXPECT_EQ(run.employees, static_cast<int64_t>(p.employees_visited)) << check.problems << run.stop;
  EXPECT_EQ(run.lines, static_cast<int64_t>(p.lines_visited)) << check.problems << run.stop;
}

uint32_t ReplayedSeed() {
  const char* s = std::getenv("QUIRV_DIFF_SEED");
  return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : 0;
}

TEST(CheckDifferential, TheCheckAndTheRunAgreeOnHundredsOfDirtyPayrolls) {
  // Dirty data is what a database made before the column checks can hold.
  PayrollDb db{Made::kBeforeChecks};
  if (const uint32_t seed = ReplayedSeed(); seed != 0) {
    ExpectAgreement(db, seed);
    return;
  }
  const uint32_t payrolls = OnPostgres() ? 100 : 300;
  for (uint32_t seed = 1; seed <= payrolls; ++seed) ExpectAgreement(db, seed);
}

// The same agreement through the commands, `quirv check --json` and
// `quirv run --batch --dry-run --json`, each a program of its own: their
// flags, their sessions and their reports are the ones a payroll team
// uses.
void ExpectCommandsAgree(const TempDir& dir, PayrollDb& db, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (replay: QUIRV_DIFF_SEED=" + std::to_string(seed) + ")");
  MakePayroll(db, seed);
  const host::CheckRequest r = Request(db.path());
  const CommandOutcome check =
      RunCommand(dir, {"check", "--db", r.db, "--type", r.type, "--class", r.klass, "--year",
                       r.year, "--month", r.month, "--period", r.period, "--concept",
                       r.concept_code, "--dispatch", r.dispatch, "--json"});
  Payroll p;
  p.type = r.type;
  p.klass = r.klass;
  p.year = r.year;
  p.month = r.month;
  p.period = r.period;
  p.concept_code = r.concept_code;
  p.dispatch = r.dispatch;
  const CommandOutcome run =
      RunCommand(dir, RunArguments(db.path(), p, {"--batch", "--dry-run", "--json"}));
  ASSERT_TRUE(check.status == 0 || check.status == host::kExitCheckErrors) << check.err;
  ASSERT_FALSE(run.out.empty()) << run.err;
  const nlohmann::json report = nlohmann::json::parse(check.out);
  const nlohmann::json result = nlohmann::json::parse(run.out);
  const nlohmann::json& predicted = report["predicted"];
  if (predicted["stops_at"].is_null()) {
    bool unknown_concept = false;
    for (const auto& problem : report["problems"]) {
      unknown_concept |= problem["kind"] == "unknown_process_concept";
    }
    if (unknown_concept) {
      EXPECT_EQ(run.status, host::kExitUnknownConcept) << run.err << "\n" << check.out;
    } else if (result["novelties"] == 0) {
      // Net mode says "No generado - Revise"; distribution mode has
      // nothing to say.
      EXPECT_THAT(run.status, ::testing::AnyOf(0, host::kExitNotGenerated)) << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << run.err << "\n" << check.out;
    }
  } else {
    EXPECT_EQ(run.status, kHaltedAtPrompt) << check.out;
    const std::string shown = run.out + run.err;
    if (shown.find("Invalid Stored Value") != std::string::npos) {
      const std::string why = predicted["stops_at"]["why"].get<std::string>();
      EXPECT_NE(shown.find(StoppedAt(why)), std::string::npos) << shown << "\n" << check.out;
      const std::string row = "(" + predicted["stops_at"]["table"].get<std::string>() + ".";
      const std::string id = ", ID " + std::to_string(predicted["stops_at"]["id"].get<int64_t>());
      EXPECT_NE(shown.find(row), std::string::npos) << shown << "\n" << check.out;
      EXPECT_NE(shown.find(id), std::string::npos) << shown << "\n" << check.out;
    }
  }
  size_t lines = 0;
  for (const auto& [name, count] : result["lines"].items()) lines += count.get<size_t>();
  EXPECT_EQ(result["employees"]["visited"], predicted["employees_visited"]) << check.out << run.out;
  EXPECT_EQ(lines, predicted["lines_visited"].get<size_t>()) << check.out << run.out;
}

TEST(CheckDifferential, TheCommandsAgreeOnDirtyPayrollsToo) {
  PayrollDb db{Made::kBeforeChecks};
  TempDir dir;
  if (const uint32_t seed = ReplayedSeed(); seed != 0) {
    ExpectCommandsAgree(dir, db, seed);
    return;
  }
  // Payrolls of their own, after the in-process ones.
  const uint32_t first = 1001;
  const uint32_t payrolls = OnPostgres() ? 24 : 36;
  for (uint32_t seed = first; seed < first + payrolls; ++seed) ExpectCommandsAgree(dir, db, seed);
}

}  // namespace
}  // namespace quirv::testing
