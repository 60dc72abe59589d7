// quirv report: the payroll register of a journaled run, as text, JSON,
// CSV or HTML.
#ifndef QUIRV_HOST_REPORT_REPORT_COMMAND_H_
#define QUIRV_HOST_REPORT_REPORT_COMMAND_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/session/session.h"
#include "platform/status.h"

namespace quirv::host {

struct ReportCommandRequest {
  std::string db;
  int64_t run = 0;      // the run's number
  int64_t against = 0;  // the run to compare with; 0: the previous one
  std::string threshold = "10";
  bool json = false;
  std::string csv, html;  // files to write; empty: none
};

// Prints the report (text, or JSON with --json) unless it writes files
// only, and returns the exit status: 0, or kExitUsage (1) for bad usage, a
// database that cannot be used, a run that is not in the journal or a file
// that cannot be written (one that failed half way is removed).
int ReportCommand(const ReportCommandRequest& request);

// The format of a report file, from the extension of its name (".csv",
// ".html", ".json", in any case).
enum class ReportFormat { kCsv, kHtml, kJson };
// False, with *why naming the extensions known, for another extension.
bool ReportFormatOf(const std::string& path, ReportFormat* format, std::string* why);

// The preview of `quirv run --dry-run --report FILE`: gathers the report of
// run `run` as `session` shows it (inside the dry run's transaction, before
// its rollback) and writes it to `path` in the format of its extension. A
// failure (the message names why) leaves no file. REQUIRES: run > 0 and
// ReportFormatOf(path) is true.
Status WritePreview(Session& session, int64_t run, const std::string& path);

}  // namespace quirv::host

#endif  // QUIRV_HOST_REPORT_REPORT_COMMAND_H_
