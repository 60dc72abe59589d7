#include "host/approve_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/host_run.h"
#include "host/journal_commands.h"
#include "host/report/report_command.h"
#include "platform/session/session.h"
#include "platform/values/shown_text.h"
#include "process/journal_tools.h"

namespace quirv::host {

int ApproveCommand(const ApproveCommandRequest& req) {
  auto refuse = [&](const std::string& reason) {
    if (req.json) {
      std::cout << nlohmann::json{{"status", "refused"}, {"run", req.run}, {"reason", reason}}.dump(
                       -1, ' ', false, nlohmann::json::error_handler_t::replace)
                << std::endl;
    }
    std::fprintf(stderr, "quirv: %s\n", ShownText(reason).c_str());
    return kExitUsage;
  };
  const int64_t* const run = &req.run;
  std::unique_ptr<Session> session;
  if (!UserFitsTheJournal(req.user)) return kExitUsage;
  if (!OpenPayrollDatabase(req.db, &session)) return kExitUsage;
  if (Status s = process::ApproveRun(*session, *run, req.user); !s) {
    return refuse("cannot approve run " + std::to_string(*run) + ": " + s.message());
  }
  std::vector<process::RunInfo> runs;
  process::RunFilter filter;
  filter.run = *run;
  if (Status s = process::ListRuns(*session, filter, &runs); !s || runs.empty()) {
    return refuse("run " + std::to_string(*run) +
                  " was approved, but reading it back failed: " + s.message());
  }
  const process::RunInfo& r = runs.front();
  if (req.json) {
    std::cout << nlohmann::json{{"status", "approved"},
                                {"run", r.run},
                                {"approved_by", r.approved_by},
                                {"approved_at", r.approved_at}}
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << std::endl;
  } else {
    std::printf("Approved run %lld by %s at %s\n", static_cast<long long>(r.run),
                ShownValue(r.approved_by).c_str(), ShownValue(r.approved_at).c_str());
  }
  return kExitOk;
}

}  // namespace quirv::host
