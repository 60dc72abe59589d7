#include "host/host_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/records.h"
#include "data/schema.h"
#include "host/console_operator.h"
#include "platform/decimal.h"
#include "platform/errors.h"
#include "platform/number_text.h"
#include "platform/operator.h"
#include "platform/os.h"
#include "platform/session.h"
#include "platform/text.h"
#include "process/quirv.h"
#include "process/run_process.h"
#include "process/run_counts.h"

namespace quirv::host {
namespace {

// What the halt hook needs to report a run that the operator ended.
struct RunReport {
  const RunRequest* request = nullptr;
  HostOperator* op = nullptr;
};
RunReport g_report;

// What became of the lines and the employees of the run.
nlohmann::json LinesJson() {
  const process::RunCounts::Lines& l = process::LastRunCounts().lines;
  return {{"novelties", l.novelties},
          {"rescaled", l.rescaled},
          {"netted", l.netted},
          {"deleted_unknown_concept", l.deleted_unknown_concept},
          {"deleted_not_positive", l.deleted_not_positive}};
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
         " deleted; employees: " + std::to_string(c.employees.visited) + " visited, " +
         std::to_string(c.employees.on_vacation) + " on vacation";
}

// The console operator as the operator of a run.
class ConsoleHostOperator final : public HostOperator {
 public:
  explicit ConsoleHostOperator(ConsoleOperator& console) : console_(console) {}
  void Message(std::string_view text, std::string_view caption, Icon icon) override {
    console_.Message(text, caption, icon);
  }
  bool Stop(std::string_view text, bool trace) override { return console_.Stop(text, trace); }
  void Refresh() override { console_.Refresh(); }
  void FinishProgress() override { console_.FinishProgress(); }
  const std::vector<ShownMessage>& shown() const override { return console_.shown(); }

 private:
  ConsoleOperator& console_;
};

nlohmann::json ReportJson(const std::string& status, const RunRequest& req,
                          const HostOperator& op) {
  nlohmann::json messages = nlohmann::json::array();
  for (const ShownMessage& m : op.shown()) {
    nlohmann::json j = {{"kind", m.kind}, {"text", m.text}};
    if (m.kind == "message") j["icon"] = m.icon;
    messages.push_back(std::move(j));
  }
  return {
      {"status", status},
      {"dry_run", req.dry_run},
      {"novelties", GLO::NUMERO},
      {"values", GLO::VALORES},
      {"hours", GLO::HORAS},
      {"progress", {{"percent", GLO::TREG}, {"text", GLO::NMBEMP.str()}}},
      {"messages", messages},
      {"lines", LinesJson()},
      {"employees", EmployeesJson()},
  };
}

// The report as one line of JSON. A text that is not valid UTF-8 (a name
// stored with a stray byte) shows its bad bytes as U+FFFD rather than
// ending the command.
std::string Dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void OnHalt(int) {
  if (g_report.op == nullptr) return;
  g_report.op->FinishProgress();
  std::fprintf(stderr, "quirv: the program was ended at a stop prompt; nothing was written\n");
  // The prompt shows the runtime's error text; the database's own reason
  // (a full disk, an I/O error) is told here.
  if (ErrorCode() == kDriverError && !FileError().empty()) {
    std::fprintf(stderr, "quirv: the database reported: %s\n", FileError().c_str());
  }
  if (g_report.request->json) {
    std::cout << Dump(ReportJson("ended", *g_report.request, *g_report.op)) << std::endl;
  }
}

}  // namespace

int InitCommand(const std::string& db) {
  std::unique_ptr<Session> session;
  if (const Status s = Session::Open(db, &session); !s) {
    std::fprintf(stderr, "quirv: %s\n", s.message().c_str());
    return kExitUsage;
  }
  Status s = session->Begin();
  if (s) s = zorda::CreateSchema(session->connection());
  if (s) s = session->Commit();
  if (!s) {
    (void)session->Rollback();
    std::fprintf(stderr, "quirv: cannot create the payroll schema: %s\n", s.message().c_str());
    return kExitUsage;
  }
  std::printf("Payroll schema ready in %s\n", ShownTarget(db).c_str());
  return kExitOk;
}

int RunCommand(const RunRequest& request, HostOperator* host_op) {
  if (const Status s = process::CheckRunRequest(request); !s) {
    std::fprintf(stderr, "quirv: %s\n", s.message().c_str());
    return kExitUsage;
  }
  // A run works on a payroll that is there: unlike init and demo, it does
  // not create a missing database file.
  std::unique_ptr<Session> session;
  if (const Status s = Session::Open(request.db, &session, /*create=*/false); !s) {
    std::fprintf(stderr, "quirv: %s\n", s.message().c_str());
    return kExitUsage;
  }
  // The operator is there before anything is read: a period control
  // record that its fields cannot hold exactly ends the run at a stop
  // prompt, as any such row that QUIRV reads.
  const bool interactive = !request.batch && os::StdinIsTerminal();
  ConsoleOperator console(interactive, stdin, stderr);
  ConsoleHostOperator console_op(console);
  HostOperator& op = host_op != nullptr ? *host_op : console_op;
  g_report = {&request, &op};
  SetHaltHook(&OnHalt);
  const process::RunOutcome outcome = process::RunProcess(*session, request, op);
  op.FinishProgress();
  SetHaltHook(nullptr);
  g_report = {};
  if (!outcome.status) {
    std::fprintf(stderr, "quirv: %s\n", outcome.status.message().c_str());
    if (!outcome.called) return kExitUsage;
    if (request.json) std::cout << Dump(ReportJson("failed", request, op)) << std::endl;
    return kExitFailed;
  }
  if (request.json) {
    std::cout << Dump(ReportJson("completed", request, op)) << std::endl;
  } else {
    const auto total = Decimal14_2::FromReal(GLO::VALORES);
    std::printf("%s dispatch %s: %d novelties, values %s, hours %s%s%s\n",
                request.dry_run ? "Dry run of" : "Completed",
                request.dispatch.c_str(), GLO::NUMERO,
                total ? total->text().c_str() : DefaultText(GLO::VALORES).c_str(),
                DefaultText(GLO::HORAS).c_str(), CountsSummary().c_str(),
                request.dry_run ? " (rolled back, nothing written)" : "");
  }
  return kExitOk;
}

}  // namespace quirv::host
