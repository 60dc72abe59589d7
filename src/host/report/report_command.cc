#include "host/report/report_command.h"

#include <cassert>
#include <cctype>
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

// Writes the file whole, or removes what it wrote of it.
template <typename Writer>
bool WriteFileOnly(const std::string& path, const report::RunReport& rep, Writer write) {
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
  return false;
}

template <typename Writer>
bool WriteFile(const std::string& path, const report::RunReport& rep, Writer write) {
  if (WriteFileOnly(path, rep, write)) return true;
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

namespace quirv::host {

bool ReportFormatOf(const std::string& path, ReportFormat* format, std::string* why) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".csv") {
    *format = ReportFormat::kCsv;
  } else if (ext == ".html" || ext == ".htm") {
    *format = ReportFormat::kHtml;
  } else if (ext == ".json") {
    *format = ReportFormat::kJson;
  } else {
    *why = "--report: '" + ShownValue(path, kShownPathChars) +
           "' names no report format: its name ends in .csv, .html or .json";
    return false;
  }
  return true;
}

Status WritePreview(Session& session, int64_t run, const std::string& path) {
  ReportFormat format = ReportFormat::kCsv;
  std::string why;
  [[maybe_unused]] const bool known = ReportFormatOf(path, &format, &why);
  assert(run > 0 && known);
  report::ReportRequest r;
  r.run = run;
  r.preview = true;
  report::RunReport rep;
  if (Status s = report::GatherReport(session, r, &rep); !s) {
    return Status::Error(s.code(), "cannot report the dry run: " + s.message());
  }
  const bool written = format == ReportFormat::kCsv ? WriteFileOnly(path, rep, report::WriteCsv)
                       : format == ReportFormat::kHtml
                           ? WriteFileOnly(path, rep, report::WriteHtml)
                           : WriteFileOnly(path, rep, report::WriteJson);
  if (!written) {
    return Status::Error(kInvalidValue, "cannot write '" + ShownValue(path, kShownPathChars) + "'");
  }
  return Status::Ok();
}

}  // namespace quirv::host
