#include "host/report/report_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

#include "host/host_run.h"
#include "host/journal_commands.h"
#include "host/report/report_csv.h"
#include "host/report/report_figures.h"
#include "host/report/report_html.h"
#include "host/report/report_json.h"
#include "host/report/report_text.h"
#include "platform/session/session.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "quirv: %s\n", message.c_str());
  return kExitUsage;
}

template <typename Writer>
bool WriteFile(const std::string& path, const report::RunReport& rep, Writer write) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
      write(rep, out);
      out.flush();
      if (out) return true;
    }
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  Fail("cannot write '" + ShownValue(path, kShownPathChars) + "'");
  return false;
}

}  // namespace

int ReportCommand(const ReportCommandRequest& req) {
  report::ReportRequest r;
  r.run = req.run;
  r.against = req.against;
  r.threshold = req.threshold;
  std::unique_ptr<Session> session;
  if (!OpenPayrollDatabase(req.db, &session)) return kExitUsage;
  report::RunReport rep;
  if (Status s = report::GatherReport(*session, r, &rep); !s) {
    return Fail("cannot report run " + std::to_string(r.run) + ": " + ShownText(s.message()));
  }
  if (!req.csv.empty() && !WriteFile(req.csv, rep, report::WriteCsv)) return kExitUsage;
  if (!req.html.empty() && !WriteFile(req.html, rep, report::WriteHtml)) return kExitUsage;
  if (req.json) {
    report::WriteJson(rep, std::cout);
  } else if (req.csv.empty() && req.html.empty()) {
    report::WriteText(rep, std::cout);
  }
  std::cout.flush();
  return std::cout ? kExitOk : kExitUsage;
}

}  // namespace quirv::host
