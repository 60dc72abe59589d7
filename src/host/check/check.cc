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
bool FitsField(const std::string& value, const RecordDesc& desc, std::string_view field,
               const char* flag, std::string* error) {
  const FieldInfo& f = desc.fields()[static_cast<size_t>(desc.Find(field))];
  const size_t capacity = f.capacity();
  if (CharCount(value) <= capacity) return true;
  *error = std::string(flag) + ": '" + ShownValue(value) + "' is longer than the " +
           std::to_string(capacity) + " characters of " + desc.name() + "." + std::string(field);
  return false;
}

bool FlagsFit(const CheckRequest& r, std::string* error) {
  const RecordDesc& cpr = zorda::CprRecord::Desc();
  return FitsField(r.type, cpr, "TIPO_NOM", "--type", error) &&
         FitsField(r.klass, cpr, "CLASE_NOM", "--class", error) &&
         FitsField(r.year, cpr, "ANO", "--year", error) &&
         FitsField(r.month, cpr, "MES", "--month", error) &&
         FitsField(r.period, cpr, "PERIODO", "--period", error) &&
         FitsField(r.dispatch, zorda::TevRecord::Desc(), "ENVIO", "--dispatch", error) &&
         FitsField(r.concept_code, zorda::CptRecord::Desc(), "CONCEPTO", "--concept", error);
}

int CannotCheck(const std::string& why) {
  std::fprintf(stderr, "quirv: cannot check: %s\n", ShownText(why).c_str());
  return kExitUsage;
}

}  // namespace

int CheckCommand(const CheckRequest& request) {
  std::string error;
  if (!FlagsFit(request, &error)) return CannotCheck(error);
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
  const bool checked = CheckPayroll(*session, request, &report, &error);
  for (File* f : zorda::AllFiles()) f->Close();
  (void)db.Execute("ROLLBACK");  // it wrote nothing
  if (!checked) return CannotCheck(error);

  std::fflush(stdout);
  if (request.json) {
    if (!WriteJsonReport(report, stdout)) return CannotCheck("cannot write the report");
  } else {
    PrintReport(report, stdout);
  }
  return report.errors() > 0 ? kExitCheckErrors : kExitOk;
}

}  // namespace quirv::host
