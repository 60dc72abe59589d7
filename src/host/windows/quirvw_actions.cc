#include "host/windows/quirvw_actions.h"

#include <cassert>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/report/report_figures.h"
#include "host/report/report_html.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/session/session.h"
#include "platform/values/shown_text.h"
#include "process/journal_tools.h"

namespace quirv::host::windows {

Status OpenRunReport(const std::string& db, int64_t run, std::string* path) {
  assert(run > 0);
  std::unique_ptr<Session> session;
  if (Status s = Session::Open(db, &session, /*create=*/false); !s) return s;
  report::ReportRequest request;
  request.run = run;
  report::RunReport rep;
  if (Status s = report::GatherReport(*session, request, &rep); !s) {
    return Status::Error(s.code() != 0 ? s.code() : kFileNotFound,
                         "cannot report run " + std::to_string(run) + ": " + s.message());
  }
  session.reset();
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Status::Error(kFileNotFound, "no temporary folder: " + ec.message());
  // A name of its own for each report opened, so that a browser still
  // showing an earlier one keeps it.
  std::filesystem::path file;
  for (int n = 1;; ++n) {
    file = dir / ("quirv-run-" + std::to_string(run) + "-report-" + std::to_string(n) + ".html");
    if (!std::filesystem::exists(file, ec)) break;
  }
  *path = file.string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
      report::WriteHtml(rep, out);
      out.flush();
    }
    if (!out) {
      out.close();
      std::filesystem::remove(file, ec);
      return Status::Error(kFileNotFound, "cannot write '" + *path + "'");
    }
  }
  return os::OpenInBrowser(*path);
}

UndoText UndoRunAsUser(const std::string& db, int64_t run, const std::string& user) {
  assert(run > 0);
  UndoText out;
  std::unique_ptr<Session> session;
  if (Status s = Session::Open(db, &session, /*create=*/false); !s) {
    out.text = "Run " + std::to_string(run) + " was not undone: " + ShownText(s.message());
    return out;
  }
  const process::UndoOutcome u = process::UndoRun(*session, {run, user, false, false});
  if (!u.status) {
    out.text = "Run " + std::to_string(run) + " was not undone: " + ShownText(u.status.message());
    for (const std::string& o : u.obstacles) out.text += "\n  " + ShownText(o);
    out.text += "\nNothing was changed.";
    return out;
  }
  out.undone = true;
  const auto n = [](int64_t v) { return std::to_string(v); };
  out.text = "Undid run " + n(run) + ": " + n(u.novelties_deleted) + " novelties and " +
             n(u.totals_deleted) + " totals records deleted; " + n(u.lines_restored) +
             " lines put back, " + n(u.lines_unscaled) +
             " rescaled lines given their value and hours again, " + n(u.novelties_restored) +
             " purged novelties put back.";
  return out;
}

}  // namespace quirv::host::windows
