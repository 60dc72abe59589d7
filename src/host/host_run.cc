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
#include "process/run_counts.h"

namespace quirv::host {
namespace {

// What the halt hook needs to report a run that the operator ended.
struct RunReport {
  const RunRequest* request = nullptr;
  ConsoleOperator* op = nullptr;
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

nlohmann::json ReportJson(const std::string& status, const RunRequest& req,
                          const ConsoleOperator& op) {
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

// Copies `value` into a global, refusing a value that it cannot hold.
template <int N>
bool SetGlobal(CText<N>& global, const std::string& value, const char* flag,
               const char* name, std::string* error) {
  if (CharCount(value) > CText<N>::kCapacity) {
    *error = std::string(flag) + ": '" + value + "' is longer than the " +
             std::to_string(CText<N>::kCapacity) + " characters that " + name +
             " holds";
    return false;
  }
  global = value;
  return true;
}

// The fields of the period control record, the novelties and the dispatch
// totals that a flag's value is stored in: a value is refused rather than
// cut where it is stored (a cut one would store another payroll, period or
// dispatch than the one named, or never match its period control record).
struct StoredFlag {
  const char* flag;
  const std::string* value;
  std::vector<std::pair<const quirv::RecordDesc*, const char*>> fields;
};

bool CheckStoredWidths(const RunRequest& r, std::string* error) {
  const quirv::RecordDesc* cpr = &zorda::CprRecord::Desc();
  const quirv::RecordDesc* nvn = &zorda::NvnRecord::Desc();
  const quirv::RecordDesc* tev = &zorda::TevRecord::Desc();
  const std::vector<StoredFlag> flags = {
      {"--type", &r.type, {{cpr, "TIPO_NOM"}, {nvn, "TIPO_NOM"}, {tev, "TIPO_NOM"}}},
      {"--class", &r.klass, {{cpr, "CLASE_NOM"}, {nvn, "CLASE_NOM"}, {tev, "CLASE_NOM"}}},
      {"--year", &r.year, {{cpr, "ANO"}, {nvn, "ANO"}, {tev, "ANO"}}},
      {"--month", &r.month, {{cpr, "MES"}, {nvn, "MES"}, {tev, "MES"}}},
      {"--period", &r.period, {{cpr, "PERIODO"}, {nvn, "PERIODO"}, {tev, "PERIODO"}}},
      {"--dispatch", &r.dispatch, {{nvn, "ENVIO"}, {tev, "ENVIO"}}},
      {"--user", &r.user, {{tev, "USUARIO"}}},
  };
  for (const StoredFlag& f : flags) {
    size_t capacity = SIZE_MAX;
    std::string names;
    for (size_t i = 0; i < f.fields.size(); ++i) {
      const auto& [desc, name] = f.fields[i];
      const quirv::FieldInfo& info = desc->fields()[static_cast<size_t>(desc->Find(name))];
      const size_t holds = static_cast<size_t>(
          info.type == quirv::FieldType::kCText ? info.width - 1 : info.width);
      capacity = std::min(capacity, holds);
      if (i > 0) names += i + 1 == f.fields.size() ? " and " : ", ";
      names += desc->name() + "." + name;
    }
    if (CharCount(*f.value) > capacity) {
      *error = std::string(f.flag) + ": '" + *f.value + "' is longer than the " +
               std::to_string(capacity) + " characters of " + names +
               "; it would be stored cut";
      return false;
    }
  }
  return true;
}

bool SetPayrollGlobals(const RunRequest& r, std::string* error) {
  if (CharCount(r.concept_code) > 4) {
    *error = "--concept: '" + r.concept_code + "' is longer than the 4 characters of a concept code";
    return false;
  }
  return CheckStoredWidths(r, error) &&
         SetGlobal(GLO::TIPO_NOM, r.type, "--type", "GLO:TIPO_NOM", error) &&
         SetGlobal(GLO::CLASE_NOM, r.klass, "--class", "GLO:CLASE_NOM", error) &&
         SetGlobal(GLO::ANO, r.year, "--year", "GLO:ANO", error) &&
         SetGlobal(GLO::MES, r.month, "--month", "GLO:MES", error) &&
         SetGlobal(GLO::PRD, r.period, "--period", "GLO:PRD", error) &&
         SetGlobal(GLO::ENVIO, r.dispatch, "--dispatch", "GLO:ENVIO", error) &&
         SetGlobal(GLO::STRING, r.concept_code, "--concept", "GLO:STRING", error) &&
         SetGlobal(GLO::USUARIO, r.user, "--user", "GLO:USUARIO", error);
}

// Loads the period control record of the payroll and period into
// CPR:RECORD, as the host leaves it for QUIRV.
bool LoadPeriodControl(const RunRequest& r, std::string* error) {
  Relate::CPR.Open();
  if (ErrorCode() != 0) {
    *error = "cannot read the period control records: " + Error();
    return false;
  }
  CPR.Clear();
  CPR.RECORD.TIPO_NOM = r.type;
  CPR.RECORD.CLASE_NOM = r.klass;
  CPR.RECORD.ANO = r.year;
  CPR.RECORD.MES = r.month;
  CPR.RECORD.PERIODO = r.period;
  CPR.Get(CPR.CPRLLAVE);
  const bool found = ErrorCode() == 0 && TextEqual(CPR.RECORD.TIPO_NOM, r.type) &&
                     TextEqual(CPR.RECORD.CLASE_NOM, r.klass) &&
                     TextEqual(CPR.RECORD.ANO, r.year) &&
                     TextEqual(CPR.RECORD.MES, r.month) &&
                     TextEqual(CPR.RECORD.PERIODO, r.period);
  if (ErrorCode() != 0 && ErrorCode() != kRecordNotFound) {
    *error = "cannot read the period control records: " + Error() + " " + FileError();
    Relate::CPR.Close();
    return false;
  }
  Relate::CPR.Close();
  if (!found) {
    *error = "no period control record (CPR) for type " + r.type + ", class " +
             r.klass + ", year " + r.year + ", month " + r.month + ", period " +
             r.period;
    return false;
  }
  return true;
}

// Every table that a run uses must be there with all its columns.
bool CheckSchema(std::string* error) {
  for (File* f : zorda::AllFiles()) {
    f->Open();
    if (ErrorCode() != 0) {
      *error = "the database lacks the payroll schema: " + Error() +
               " (run quirv init first)";
      return false;
    }
    f->Close();
  }
  return true;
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

int RunCommand(const RunRequest& request) {
  std::string error;
  if (!SetPayrollGlobals(request, &error)) {
    std::fprintf(stderr, "quirv: %s\n", error.c_str());
    return kExitUsage;
  }
  // A run works on a payroll that is there: unlike init and demo, it does
  // not create a missing database file.
  std::unique_ptr<Session> session;
  if (const Status s = Session::Open(request.db, &session, /*create=*/false); !s) {
    std::fprintf(stderr, "quirv: %s\n", s.message().c_str());
    return kExitUsage;
  }
  Session::SetCurrent(session.get());
  GLO::DRIVERPEGAR = session->connection().dialect().ConcatOperator();

  // The whole run is one transaction that holds the write lock: a second
  // run waits for this one, and nothing of an unfinished run is kept.
  if (const Status s = session->Begin(); !s) {
    std::fprintf(stderr,
                 "quirv: cannot take the payroll tables for writing (another run "
                 "may hold them): %s\n",
                 s.message().c_str());
    return kExitUsage;
  }
  // The operator is there before anything is read: a period control
  // record that its fields cannot hold exactly ends the run at a stop
  // prompt, as any such row that QUIRV reads.
  const bool interactive = !request.batch && os::StdinIsTerminal();
  ConsoleOperator op(interactive, stdin, stderr);
  g_report = {&request, &op};
  SetOperator(&op);
  SetHaltHook(&OnHalt);
  if (!CheckSchema(&error) || !LoadPeriodControl(request, &error)) {
    SetOperator(nullptr);
    SetHaltHook(nullptr);
    g_report = {};
    std::fprintf(stderr, "quirv: %s\n", error.c_str());
    (void)session->Rollback();
    return kExitUsage;
  }

  QUIRV();

  op.FinishProgress();
  NVN.Close();
  SetOperator(nullptr);
  SetHaltHook(nullptr);
  g_report = {};

  if (request.dry_run) {
    (void)session->Rollback();
  } else if (const Status s = session->Commit(); !s) {
    std::fprintf(stderr, "quirv: the run could not be committed, nothing was written: %s\n",
                 s.message().c_str());
    (void)session->Rollback();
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
