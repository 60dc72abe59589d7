#include "host/host_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/records.h"
#include "data/schema.h"
#include "host/command_error.h"
#include "host/console_operator.h"
#include "host/json_text.h"
#include "host/report/report_command.h"
#include "host/run_events_text.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/session/operator.h"
#include "platform/session/session.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"
#include "process/journal_tools.h"
#include "process/quirv.h"
#include "process/run.h"
#include "process/run_process.h"
#include "process/standing_run.h"

namespace quirv::host {
namespace {

// What the halt hook needs to report a run that the operator ended.
struct RunReport {
  const RunRequest* request = nullptr;
  HostOperator* op = nullptr;
};
RunReport g_report;

// How many exceptions the summary names, one to a line after it; the JSON
// report and the journal keep every one.
constexpr size_t kExceptionsNamed = 20;

// What became of the lines and the employees of the run.
nlohmann::json LinesJson(const process::RunCounts& counts) {
  const process::RunCounts::Lines& l = counts.lines;
  return {{"novelties", l.novelties},
          {"rescaled", l.rescaled},
          {"netted", l.netted},
          {"deleted_unknown_concept", l.deleted_unknown_concept},
          {"deleted_not_positive", l.deleted_not_positive},
          {"kept", l.kept}};
}
nlohmann::json EmployeesJson(const process::RunCounts& counts) {
  const process::RunCounts::Employees& e = counts.employees;
  return {{"visited", e.visited},
          {"net_novelties", e.net_novelties},
          {"net_not_positive", e.net_not_positive},
          {"on_vacation", e.on_vacation}};
}

// The counts in the short form of the one-line summary.
std::string CountsSummary(const process::RunCounts& c) {
  return "; lines: " + std::to_string(c.lines.novelties) + " novelties, " +
         std::to_string(c.lines.rescaled) + " rescaled, " + std::to_string(c.lines.netted) +
         " netted, " +
         std::to_string(c.lines.deleted_unknown_concept + c.lines.deleted_not_positive) +
         " deleted" + (c.lines.kept > 0 ? ", " + std::to_string(c.lines.kept) + " kept" : "") +
         "; employees: " + std::to_string(c.employees.visited) + " visited, " +
         std::to_string(c.employees.on_vacation) + " on vacation";
}

// `results` and `run`: the run's (process/run_process.h), `run` 0 when it
// was not journaled.
nlohmann::json ReportJson(const std::string& status, const RunRequest& req, const HostOperator& op,
                          const process::RunResults& results, int64_t run) {
  nlohmann::json messages = nlohmann::json::array();
  for (const ShownMessage& m : op.shown()) {
    nlohmann::json j = {{"kind", m.kind}};
    SetJsonText(j, "text", m.text);
    if (m.kind == "message") j["icon"] = m.icon;
    if (!m.employee.empty()) SetJsonText(j, "employee", m.employee);
    if (!m.detail.empty()) SetJsonText(j, "detail", m.detail);
    messages.push_back(std::move(j));
  }
  nlohmann::json progress = {{"percent", GLO::TREG}};
  SetJsonText(progress, "text", GLO::NMBEMP.str());
  return {
      {"status", status},
      {"run", run != 0 ? nlohmann::json(run) : nlohmann::json(nullptr)},
      {"dry_run", req.dry_run},
      {"novelties", GLO::NUMERO},
      {"values", AsTotalsRecordHoldsIt(GLO::VALORES)},
      {"hours", GLO::HORAS},
      {"progress", progress},
      {"messages", messages},
      {"lines", LinesJson(results.counts)},
      {"employees", EmployeesJson(results.counts)},
      {"exceptions", ExceptionsJson(results.exceptions)},
  };
}

// The report as one line of JSON (json_text.h: its numbers exact, its
// texts set through SetJsonText).
std::string Dump(const nlohmann::json& j) { return DumpJson(j); }

void OnHalt(int) {
  if (g_report.op == nullptr) return;
  g_report.op->Tell("quirv: the program was ended at a stop prompt; nothing was written");
  // The prompt shows the runtime's error text and, under it, the
  // database's own reason; one that the prompt did not show is told here.
  if (ErrorCode() == kDriverError && !FileError().empty() && !g_report.op->detail_shown()) {
    g_report.op->Tell("quirv: the database reported: " + ShownText(FileError()));
  }
  if (g_report.request->json) {
    // The run is still under way: its results as they stand.
    std::cout << Dump(ReportJson("ended", *g_report.request, *g_report.op,
                                 process::LastRunResults(), 0))
              << std::endl;
  }
}

// Where the console operator meets the operator: the terminal, if any, and
// the plain log.
struct Terminal {
  FILE* in = nullptr;
  FILE* out = nullptr;
  FILE* log = stderr;
  bool owned = false;

  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    if (!owned) return;
    std::fclose(in);
    std::fclose(out);
  }
  void Open() {
    if (os::OpenTerminal(&in, &out)) {
      owned = true;
    } else if (os::StderrIsTerminal()) {
      in = stdin;
      out = stderr;
    } else {
      return;  // no terminal to talk to: as without one
    }
    // Standard error on the same terminal would show every line twice.
    if (os::StderrIsTerminal()) log = nullptr;
  }
};

// Whether the run had exceptions: employees that it did not pay as a
// clean run would (a net not positive, a write refused and continued past,
// lines deleted without a novelty; process/run_exceptions.h).
bool RunHadExceptions(const process::RunResults& results) { return !results.exceptions.empty(); }

// The exit status of a run that QUIRV completed and that was committed
// (rolled back for a dry run).
int CompletedStatus(const RunRequest& request, const process::RunResults& results) {
  const process::RunCounts& c = results.counts;
  if (c.end == process::RunCounts::End::kUnknownConcept) return kExitUnknownConcept;
  if (c.end == process::RunCounts::End::kNotGenerated) return kExitNotGenerated;
  if (request.fail_on_exceptions && RunHadExceptions(results)) return kExitExceptions;
  return kExitOk;
}

// The status of the JSON report of a completed run.
const char* StatusWord(int status) {
  switch (status) {
    case kExitUnknownConcept:
      return "unknown_concept";
    case kExitNotGenerated:
      return "not_generated";
    default:
      return "completed";
  }
}

// The line under the summary that names a status other than 0.
std::string StatusLine(int status, const process::RunResults& results) {
  const std::string n = " (exit status " + std::to_string(status) + ")";
  switch (status) {
    case kExitUnknownConcept:
      return "The process concept is not in CPT (\"Concepto No Ubicado\"): nothing was read or "
             "written" +
             n;
    case kExitNotGenerated:
      return "No novelty was written (\"No generado - Revise\")" + n;
    default:
      return "Completed with " + std::to_string(results.exceptions.size()) +
             (results.exceptions.size() == 1 ? " exception" : " exceptions") + n;
  }
}

// The standing run of the period that a run lost the work of, for the
// JSON report: its number, or null.
nlohmann::json StandingJson(const process::RunOutcome& outcome) {
  return outcome.standing.run.run != 0 ? nlohmann::json(outcome.standing.run.run)
                                       : nlohmann::json(nullptr);
}

// What the standing run did, on a line: its number, dispatch, concept,
// start and user, its novelties and the lines it consumed.
std::string StandingRunLine(const process::StandingRun& s) {
  const process::RunInfo& r = s.run;
  return "run " + std::to_string(r.run) + " of this payroll period stands (dispatch " + r.dispatch +
         ", concept " + r.concept_code + ", started " + r.started + " by " + r.user + ": " +
         std::to_string(r.novelties) + " novelties, " + std::to_string(s.consumed) + " lines " +
         (s.net() ? "netted" : "rescaled") + ")";
}

// Runs the request behind the rerun guard (process/standing_run.h): a run
// over a standing run of the period whose work a rerun loses is refused
// with --batch or without a terminal, and otherwise goes ahead as the
// operator answers: undo that run first, rerun anyway, or cancel. Returns
// kExitOk when the run was made (*outcome says how), or the exit status of
// a refusal, a cancel or an undo that could not be made, nothing changed.
int RunGuarded(Session& session, const RunRequest& request, HostOperator& op,
               process::RunOutcome* outcome) {
  process::RunRequest attempt = request;
  attempt.guard_rerun = !request.rerun;
  for (;;) {
    *outcome = process::RunProcess(session, attempt, op);
    const process::StandingRun& standing = outcome->standing;
    const std::string n = std::to_string(standing.run.run);
    if (!outcome->rerun_refused) {
      if (outcome->status && standing.run.run != 0) {
        op.Tell(ShownText("quirv: " + std::string(request.dry_run ? "warning: " : "rerun: ") +
                          StandingRunLine(standing) + "; " + outcome->standing_loss) +
                (request.dry_run ? "" : "; rerun as asked over run " + n));
      }
      return kExitOk;
    }
    const std::string what =
        ShownText("quirv: " + StandingRunLine(standing) + "; " + outcome->standing_loss);
    const RerunChoice choice = op.AskRerun(what, standing.run.run);
    if (choice == RerunChoice::kNoOneToAsk || choice == RerunChoice::kCancel) {
      const std::string why = choice == RerunChoice::kCancel
                                  ? "quirv: cancelled, nothing was changed"
                                  : "quirv: refused, nothing was changed: undo run " + n +
                                        " first (quirv undo --run " + n +
                                        "), then run again; or give --rerun to rerun anyway";
      if (choice == RerunChoice::kNoOneToAsk) op.Tell(what);
      op.Tell(why);
      if (request.json) {
        nlohmann::json j = {{"status", choice == RerunChoice::kCancel ? "cancelled" : "refused"},
                            {"run", nullptr},
                            {"exit_status", kExitUsage},
                            {"standing_run", standing.run.run}};
        SetJsonText(j, "reason", what.substr(7));
        std::cout << Dump(j) << std::endl;
      }
      return kExitUsage;
    }
    if (choice == RerunChoice::kRerun) {
      attempt.rerun_over = standing.run.run;
      continue;
    }
    const process::UndoOutcome undone =
        process::UndoRun(session, {standing.run.run, request.user, /*dry_run=*/false});
    if (!undone.status) {
      op.Tell("quirv: run " + n + " could not be undone: " + ShownText(undone.status.message()));
      for (const std::string& o : undone.obstacles) op.Tell("  " + ShownText(o));
      op.Tell("quirv: nothing was changed");
      return kExitUsage;
    }
    op.Tell("quirv: undid run " + n + " (" + std::to_string(undone.novelties_deleted) +
            " novelties deleted, " + std::to_string(undone.lines_restored) + " lines put back, " +
            std::to_string(undone.lines_unscaled) + " rescaled lines given their values again)");
  }
}

}  // namespace

int InitCommand(const std::string& db) {
  std::unique_ptr<Session> session;
  if (const Status s = Session::Open(db, &session); !s) {
    return Refuse(s.message());
  }
  Status s = session->Begin();
  if (s) s = zorda::CreateSchema(session->connection());
  if (s) s = session->Commit();
  if (!s) {
    (void)session->Rollback();
    return Refuse("cannot create the payroll schema: " + s.message());
  }
  std::printf("Payroll schema ready in %s\n", ShownValue(ShownTarget(db), kShownPathChars).c_str());
  return kExitOk;
}

int RunCommand(const RunRequest& asked, HostOperator* host_op) {
  if (const Status s = process::CheckRunRequest(asked); !s) {
    return Refuse(s.message());
  }
  // The preview: the report of the run as it would be written, read from
  // inside the dry run's transaction before it rolls back. A real run's
  // report is quirv report's, from what was committed.
  RunRequest request = asked;
  std::string preview_failed;
  bool previewed = false;
  if (!request.report.empty()) {
    ReportFormat format = ReportFormat::kCsv;
    std::string why;
    if (!request.dry_run || !request.journal) {
      why = !request.dry_run ? "--report: only with --dry-run; a run's report is quirv report "
                               "--run N, once the run is committed"
                             : "--report: the report reads the run's journal, which --no-journal "
                               "leaves out";
    }
    if (!why.empty() || !ReportFormatOf(request.report, &format, &why)) return Refuse(why);
    request.preview = [&](Session& s, int64_t run) {
      previewed = true;
      if (run == 0) {
        preview_failed = "the run would change nothing, so journal nothing: no report written";
      } else if (const Status written = WritePreview(s, run, request.report); !written) {
        preview_failed = written.message();
      }
    };
  }
  // A run works on a payroll that is there: unlike init and demo, it does
  // not create a missing database file.
  std::unique_ptr<Session> session;
  if (const Status s = Session::Open(request.db, &session, /*create=*/false); !s) {
    return Refuse(s.message());
  }
  // The operator is there before anything is read: a period control
  // record that its fields cannot hold exactly ends the run at a stop
  // prompt, as any such row that QUIRV reads. At a terminal the operator
  // answers on the controlling terminal, also when standard error goes to
  // a file; that file then gets every message as a plain line.
  Terminal terminal;
  if (host_op == nullptr && !request.batch && os::StdinIsTerminal()) terminal.Open();
  ConsoleOperator console(terminal.in, terminal.out, terminal.log);
  HostOperator& op = host_op != nullptr ? *host_op : console;
  g_report = {&request, &op};
  SetHaltHook(&OnHalt);
  // A stop prompt after the database has failed the transaction offers no
  // way on: nothing more could be written.
  SetFailedTransactionHook(&Session::CurrentTransactionFailure);
  process::RunOutcome outcome;
  if (const int refused = RunGuarded(*session, request, op, &outcome); refused != kExitOk) {
    SetFailedTransactionHook(nullptr);
    SetHaltHook(nullptr);
    g_report = {};
    return refused;
  }
  if (outcome.called) op.Done(GLO::NUMERO);
  SetFailedTransactionHook(nullptr);
  SetHaltHook(nullptr);
  g_report = {};
  if (!outcome.status) {
    if (!outcome.called) {
      return Refuse(outcome.status.message());
    }
    op.Tell("quirv: " + ShownText(outcome.status.message()));
    if (request.json) {
      std::cout << Dump(ReportJson("failed", request, op, outcome.results, outcome.run))
                << std::endl;
    }
    return kExitFailed;
  }
  if (!request.report.empty() && (!previewed || !preview_failed.empty())) {
    op.Tell("quirv: " + ShownText(previewed ? preview_failed : "the dry run wrote no report"));
    if (request.json) std::cout << Dump(ReportJson("failed", request, op, outcome.results, outcome.run)) << std::endl;
    return kExitUsage;
  }
  const int status = CompletedStatus(request, outcome.results);
  if (request.json) {
    nlohmann::json report = ReportJson(StatusWord(status), request, op, outcome.results, outcome.run);
    report["exit_status"] = status;
    report["rerun_of"] = StandingJson(outcome);
    if (!request.report.empty()) SetJsonText(report, "report", request.report);
    std::cout << Dump(report) << std::endl;
  } else {
    const auto total = Decimal14_2::FromReal(GLO::VALORES);
    const std::vector<process::RunException>& exceptions = outcome.results.exceptions;
    std::printf("%s dispatch %s: %d novelties, values %s, hours %s%s%s%s\n",
                request.dry_run ? "Dry run of" : "Completed", ShownText(request.dispatch).c_str(),
                GLO::NUMERO, total ? total->text().c_str() : DefaultText(GLO::VALORES).c_str(),
                JsonNumberText(GLO::HORAS).value_or(DefaultText(GLO::HORAS)).c_str(),
                CountsSummary(outcome.results.counts).c_str(),
                ExceptionsCount(exceptions).c_str(),
                request.dry_run ? " (rolled back, nothing written)" : "");
    const std::string where =
        outcome.run != 0 ? "quirv runs --run " + std::to_string(outcome.run) + " lists them all"
                         : "quirv run --json lists them all";
    for (const std::string& line : ExceptionLines(exceptions, kExceptionsNamed, "  ", where)) {
      std::printf("%s\n", line.c_str());
    }
    if (!request.report.empty()) {
      std::printf("Report of the run as it would be written: %s\n",
                  ShownValue(request.report, kShownPathChars).c_str());
    }
    if (outcome.run != 0) {
      std::printf("Journaled as run %lld: quirv undo --run %lld puts it back\n",
                  static_cast<long long>(outcome.run), static_cast<long long>(outcome.run));
    }
    if (status != kExitOk) std::printf("%s\n", StatusLine(status, outcome.results).c_str());
  }
  return status;
}

}  // namespace quirv::host
