#include "host/check/check.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "data/dictionary.h"
#include "data/records.h"
#include "data/schema.h"
#include "host/check/check_report.h"
#include "host/check/payroll_check.h"
#include "host/command_error.h"
#include "host/host_run.h"
#include "platform/errors.h"
#include "platform/session/session.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"
#include "process/run_process.h"

namespace quirv::host {
namespace {

// The flags are refused as a run refuses them: the check is of the run
// that the same flags would start.
Status FlagsFit(const CheckRequest& r) {
  process::RunRequest run;
  run.type = r.type;
  run.klass = r.klass;
  run.year = r.year;
  run.month = r.month;
  run.period = r.period;
  run.dispatch = r.dispatch;
  run.concept_code = r.concept_code;
  run.names = {"--type",   "--class",    "--year",    "--month",
               "--period", "--dispatch", "--concept", "--user"};
  return process::CheckRunRequest(run);
}

int CannotCheck(const std::string& why) { return Refuse("cannot check: " + why); }

}  // namespace

int CheckCommand(const CheckRequest& request) {
  if (const Status fit = FlagsFit(request); !fit) return CannotCheck(fit.message());
  std::unique_ptr<Session> session;
  if (const Status opened = Session::Open(request.db, &session, /*create=*/false); !opened) {
    return CannotCheck(opened.message());
  }
  Session::SetCurrent(session.get());
  struct Leave {
    ~Leave() { Session::SetCurrent(nullptr); }
  } leave;
  // Every table that a run uses must be there with all its columns.
  if (const Status there = zorda::CheckSchemaPresent(); !there) {
    return CannotCheck(there.message());
  }

  // One read-only transaction: every statement sees the same payroll, and
  // the check takes no write lock, so a run is never kept waiting by it.
  Connection& db = session->connection();
  if (const Status begun = db.Execute("BEGIN"); !begun) return CannotCheck(begun.message());
  CheckReport report;
  report.payroll = {
      ShownTarget(request.db), request.type,   request.klass,        request.year,
      request.month,           request.period, request.concept_code, request.dispatch};
  // A table made before quirv init wrote its column checks takes any
  // value: one that its field cannot hold is refused only when a run reads
  // it.
  std::vector<const File*> unchecked;
  if (const Status s = zorda::FilesWithoutColumnChecks(db, &unchecked); !s) {
    (void)db.Execute("ROLLBACK");
    return CannotCheck(s.message());
  }
  for (const File* f : unchecked) {
    report.Add(ProblemKind::kSchemaUnchecked, f->table(), 0, "", std::nullopt, "",
               "stop only when it reads a value its field cannot hold: the table takes any "
               "value (make it anew to get the checks of quirv init, see the README)");
  }
  const Status checked = CheckPayroll(*session, request, &report);
  for (File* f : zorda::AllFiles()) f->Close();
  (void)db.Execute("ROLLBACK");  // it wrote nothing
  if (!checked) return CannotCheck(checked.message());

  std::fflush(stdout);
  if (request.json) {
    if (!WriteJsonReport(report, stdout)) return CannotCheck("cannot write the report");
  } else {
    PrintReport(report, stdout);
  }
  return report.errors() > 0 ? kExitCheckErrors : kExitOk;
}

}  // namespace quirv::host
