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
#include "host/run_events_text.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/session/operator.h"
#include "platform/session/session.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"
#include "process/quirv.h"
#include "process/run_counts.h"
#include "process/run_exceptions.h"
#include "process/run_process.h"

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
nlohmann::json LinesJson() {
  const process::RunCounts::Lines& l = process::LastRunCounts().lines;
  return {{"novelties", l.novelties},
          {"rescaled", l.rescaled},
          {"netted", l.netted},
          {"deleted_unknown_concept", l.deleted_unknown_concept},
          {"deleted_not_positive", l.deleted_not_positive},
          {"kept", l.kept}};
}
nlohmann::json EmployeesJson() {
  const process::RunCounts::Employees& e = process::LastRunCounts().employees;
  return {{"visited", e.visited},
          {"net_novelties", e.net_novelties},
          {"net_not_positive", e.net_not_positive},
          {"on_vacation", e.on_vacation}};
}

// The counts in the short form of the one-line summary.
std::string CountsSummary() {
  const process::RunCounts& c = process::LastRunCounts();
  return "; lines: " + std::to_string(c.lines.novelties) + " novelties, " +
         std::to_string(c.lines.rescaled) + " rescaled, " + std::to_string(c.lines.netted) +
         " netted, " +
         std::to_string(c.lines.deleted_unknown_concept + c.lines.deleted_not_positive) +
         " deleted" + (c.lines.kept > 0 ? ", " + std::to_string(c.lines.kept) + " kept" : "") +
         "; employees: " + std::to_string(c.employees.visited) + " visited, " +
         std::to_string(c.employees.on_vacation) + " on vacation";
}

nlohmann::json ReportJson(const std::string& status, const RunRequest& req,
                          const HostOperator& op) {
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
      {"run", process::LastRunNumber() != 0 ? nlohmann::json(process::LastRunNumber())
                                            : nlohmann::json(nullptr)},
      {"dry_run", req.dry_run},
      {"novelties", GLO::NUMERO},
      {"values", GLO::VALORES},
      {"hours", GLO::HORAS},
      {"progress", progress},
      {"messages", messages},
      {"lines", LinesJson()},
      {"employees", EmployeesJson()},
      {"exceptions", ExceptionsJson(process::LastRunExceptions())},
  };
}

// The report as one line of JSON. Its texts are set through SetJsonText,
// which carries a text that is not UTF-8 in its bytes as well; a text that
// came in another way and is not UTF-8 would show U+FFFD rather than end
// the command.
std::string Dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void OnHalt(int) {
  if (g_report.op == nullptr) return;
  g_report.op->Tell("quirv: the program was ended at a stop prompt; nothing was written");
  // The prompt shows the runtime's error text and, under it, the
  // database's own reason; one that the prompt did not show is told here.
  if (ErrorCode() == kDriverError && !FileError().empty() && !g_report.op->detail_shown()) {
    g_report.op->Tell("quirv: the database reported: " + ShownText(FileError()));
  }
  if (g_report.request->json) {
    std::cout << Dump(ReportJson("ended", *g_report.request, *g_report.op)) << std::endl;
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

int RunCommand(const RunRequest& request, HostOperator* host_op) {
  if (const Status s = process::CheckRunRequest(request); !s) {
    return Refuse(s.message());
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
  const process::RunOutcome outcome = process::RunProcess(*session, request, op);
  if (outcome.called) op.Done(GLO::NUMERO);
  SetFailedTransactionHook(nullptr);
  SetHaltHook(nullptr);
  g_report = {};
  if (!outcome.status) {
    if (!outcome.called) {
      return Refuse(outcome.status.message());
    }
    op.Tell("quirv: " + ShownText(outcome.status.message()));
    if (request.json) std::cout << Dump(ReportJson("failed", request, op)) << std::endl;
    return kExitFailed;
  }
  if (request.json) {
    std::cout << Dump(ReportJson("completed", request, op)) << std::endl;
  } else {
    const auto total = Decimal14_2::FromReal(GLO::VALORES);
    const std::vector<process::RunException>& exceptions = process::LastRunExceptions();
    std::printf("%s dispatch %s: %d novelties, values %s, hours %s%s%s%s\n",
                request.dry_run ? "Dry run of" : "Completed", ShownText(request.dispatch).c_str(),
                GLO::NUMERO, total ? total->text().c_str() : DefaultText(GLO::VALORES).c_str(),
                DefaultText(GLO::HORAS).c_str(), CountsSummary().c_str(),
                ExceptionsCount(exceptions).c_str(),
                request.dry_run ? " (rolled back, nothing written)" : "");
    const std::string where =
        outcome.run != 0 ? "quirv runs --run " + std::to_string(outcome.run) + " lists them all"
                         : "quirv run --json lists them all";
    for (const std::string& line : ExceptionLines(exceptions, kExceptionsNamed, "  ", where)) {
      std::printf("%s\n", line.c_str());
    }
    if (outcome.run != 0) {
      std::printf("Journaled as run %lld: quirv undo --run %lld puts it back\n",
                  static_cast<long long>(outcome.run), static_cast<long long>(outcome.run));
    }
  }
  return kExitOk;
}

}  // namespace quirv::host
