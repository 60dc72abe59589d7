#include "host/check/check.h"

#include <cstdio>
#include <memory>

#include "data/dictionary.h"
#include "data/records.h"
#include "data/schema.h"
#include "host/check/check_report.h"
#include "host/check/payroll_check.h"
#include "host/host_run.h"
#include "platform/errors.h"
#include "platform/session/session.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"

namespace quirv::host {
namespace {

// A flag value longer than the field it is compared with can match no row.
Status FitsField(const std::string& value, const RecordDesc& desc, std::string_view field,
                 const char* flag) {
  const FieldInfo& f = desc.fields()[static_cast<size_t>(desc.Find(field))];
  const size_t capacity = f.capacity();
  if (CharCount(value) <= capacity) return Status::Ok();
  return Status::Error(kInvalidValue, std::string(flag) + ": '" + ShownValue(value) +
                                          "' is longer than the " + std::to_string(capacity) +
                                          " characters of " + desc.name() + "." +
                                          std::string(field));
}

Status FlagsFit(const CheckRequest& r) {
  const RecordDesc& cpr = zorda::CprRecord::Desc();
  Status s = FitsField(r.type, cpr, "TIPO_NOM", "--type");
  if (s) s = FitsField(r.klass, cpr, "CLASE_NOM", "--class");
  if (s) s = FitsField(r.year, cpr, "ANO", "--year");
  if (s) s = FitsField(r.month, cpr, "MES", "--month");
  if (s) s = FitsField(r.period, cpr, "PERIODO", "--period");
  if (s) s = FitsField(r.dispatch, zorda::TevRecord::Desc(), "ENVIO", "--dispatch");
  if (s) s = FitsField(r.concept_code, zorda::CptRecord::Desc(), "CONCEPTO", "--concept");
  return s;
}

int CannotCheck(const std::string& why) {
  std::fprintf(stderr, "quirv: cannot check: %s\n", ShownText(why).c_str());
  return kExitUsage;
}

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
