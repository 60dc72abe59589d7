#include "process/run_process.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/journal_tables.h"
#include "data/records.h"
#include "data/schema.h"
#include "platform/drivers/catalog.h"
#include "platform/errors.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"
#include "process/journal.h"
#include "process/process_options.h"
#include "process/prompt_recorder.h"
#include "process/quirv.h"
#include "process/run.h"

namespace quirv::process {
namespace {

Status Refused(std::string message) { return Status::Error(kInvalidValue, std::move(message)); }

// Copies `value` into a global, refusing a value that it cannot hold.
template <int N>
Status SetGlobal(CText<N>& global, const std::string& value, const char* name,
                 const char* global_name) {
  if (CharCount(value) > CText<N>::kCapacity) {
    return Refused(std::string(name) + ": '" + ShownValue(value) + "' is longer than the " +
                   std::to_string(CText<N>::kCapacity) + " characters that " + global_name +
                   " holds");
  }
  global = value;
  return Status::Ok();
}

// The fields of the period control record, the novelties and the dispatch
// totals that a value is stored in: a value is refused rather than cut
// where it is stored (a cut one would store another payroll, period or
// dispatch than the one named, or never match its period control record).
struct StoredValue {
  const char* name;
  const std::string* value;
  std::vector<std::pair<const RecordDesc*, const char*>> fields;
};

Status CheckStoredWidths(const RunRequest& r) {
  const RecordDesc* cpr = &zorda::CprRecord::Desc();
  const RecordDesc* nvn = &zorda::NvnRecord::Desc();
  const RecordDesc* tev = &zorda::TevRecord::Desc();
  const RequestNames& n = r.names;
  const std::vector<StoredValue> values = {
      {n.type, &r.type, {{cpr, "TIPO_NOM"}, {nvn, "TIPO_NOM"}, {tev, "TIPO_NOM"}}},
      {n.klass, &r.klass, {{cpr, "CLASE_NOM"}, {nvn, "CLASE_NOM"}, {tev, "CLASE_NOM"}}},
      {n.year, &r.year, {{cpr, "ANO"}, {nvn, "ANO"}, {tev, "ANO"}}},
      {n.month, &r.month, {{cpr, "MES"}, {nvn, "MES"}, {tev, "MES"}}},
      {n.period, &r.period, {{cpr, "PERIODO"}, {nvn, "PERIODO"}, {tev, "PERIODO"}}},
      {n.dispatch, &r.dispatch, {{nvn, "ENVIO"}, {tev, "ENVIO"}}},
      {n.user, &r.user, {{tev, "USUARIO"}}},
  };
  for (const StoredValue& v : values) {
    size_t capacity = SIZE_MAX;
    std::string names;
    for (size_t i = 0; i < v.fields.size(); ++i) {
      const auto& [desc, name] = v.fields[i];
      const FieldInfo& info = desc->fields()[static_cast<size_t>(desc->Find(name))];
      capacity = std::min(capacity, info.capacity());
      if (i > 0) names += i + 1 == v.fields.size() ? " and " : ", ";
      names += desc->name() + "." + name;
    }
    if (CharCount(*v.value) > capacity) {
      return Refused(std::string(v.name) + ": '" + ShownValue(*v.value) + "' is longer than the " +
                     std::to_string(capacity) + " characters of " + names +
                     "; it would be stored cut");
    }
  }
  return Status::Ok();
}

// The payroll type and class are joined as they stand wherever a walk
// compares them (see walk_ends.h): a space before or after one would match
// no row's joined text, and the pass would visit no employee.
Status CheckOuterSpaces(const char* name, const std::string& value) {
  if (value.empty() || (value.front() != ' ' && value.back() != ' ')) return Status::Ok();
  return Refused(std::string(name) + ": '" + ShownValue(value) +
                 "' has spaces before or after it; the employee pass joins it as it stands and " +
                 "would visit no employee of the payroll");
}

// Sets the payroll globals of the request (step 2).
Status SetPayrollGlobals(const RunRequest& r) {
  const RequestNames& n = r.names;
  Status s = SetGlobal(GLO::TIPO_NOM, r.type, n.type, "GLO:TIPO_NOM");
  if (s) s = SetGlobal(GLO::CLASE_NOM, r.klass, n.klass, "GLO:CLASE_NOM");
  if (s) s = SetGlobal(GLO::ANO, r.year, n.year, "GLO:ANO");
  if (s) s = SetGlobal(GLO::MES, r.month, n.month, "GLO:MES");
  if (s) s = SetGlobal(GLO::PRD, r.period, n.period, "GLO:PRD");
  if (s) s = SetGlobal(GLO::ENVIO, r.dispatch, n.dispatch, "GLO:ENVIO");
  if (s) s = SetGlobal(GLO::STRING, r.concept_code, n.concept_code, "GLO:STRING");
  if (s) s = SetGlobal(GLO::USUARIO, r.user, n.user, "GLO:USUARIO");
  return s;
}

// Reads the period control record of the payroll and period into
// CPR:RECORD, as QUIRV expects to find it (step 6).
Status LoadPeriodControl(const RunRequest& r) {
  Relate::CPR.Open();
  if (ErrorCode() != 0) {
    return Status::Error(ErrorCode(), "cannot read the period control records: " + Error());
  }
  CPR.Clear();
  CPR.RECORD.TIPO_NOM = r.type;
  CPR.RECORD.CLASE_NOM = r.klass;
  CPR.RECORD.ANO = r.year;
  CPR.RECORD.MES = r.month;
  CPR.RECORD.PERIODO = r.period;
  CPR.Get(CPR.CPRLLAVE);
  // The key's text rule finds "01 " for "01": the record must carry the
  // very key asked for.
  const bool found = ErrorCode() == 0 && TextEqual(CPR.RECORD.TIPO_NOM, r.type) &&
                     TextEqual(CPR.RECORD.CLASE_NOM, r.klass) &&
                     TextEqual(CPR.RECORD.ANO, r.year) && TextEqual(CPR.RECORD.MES, r.month) &&
                     TextEqual(CPR.RECORD.PERIODO, r.period);
  if (ErrorCode() != 0 && ErrorCode() != kRecordNotFound) {
    Status failed = Status::Error(
        ErrorCode(), "cannot read the period control records: " + Error() + " " + FileError());
    Relate::CPR.Close();
    return failed;
  }
  Relate::CPR.Close();
  if (!found) {
    return Status::Error(kRecordNotFound, "no period control record (CPR) for type " + r.type +
                                              ", class " + r.klass + ", year " + r.year +
                                              ", month " + r.month + ", period " + r.period);
  }
  return Status::Ok();
}

// Takes every table of the run for the whole run, before anything is read
// or written: those it writes (NVN, MLQ, TEV) with writing and row locks
// denied to others, the others kept from being locked whole. A lock that
// another session holds on one of them stops the run here, naming the
// table. Waited for in the middle of the run instead, a read would give up
// as if its row were not there, and a write would stop the run at a prompt.
// Each statement names its one table, so the table of the message is the
// one that was waited on, whatever the lock that kept it out.
// A table that is not there is left to the schema's check, which follows
// and names it: the locks come first, because opening a file reads the
// catalog's description of its table's checks, which waits for a lock on
// the whole table like any read.
Status TakeTables(Connection& connection) {
  for (File* file : zorda::AllFiles()) {
    bool exists = false;
    if (const Status s = TableExists(connection, file->table(), &exists); !s) return s;
    if (!exists) continue;
    const bool written = file == &NVN || file == &MLQ || file == &TEV;
    const Status s = written ? connection.LockTable(file->table())
                             : connection.LockTableForReading(file->table());
    if (!s) return s;
  }
  return Status::Ok();
}

// Takes the journal's tables, where they are there, beside the payroll's and
// for the same reason: the rerun guard reads them before the run writes
// anything, and a journaled run writes them at its end. A run that keeps
// no journal only reads them.
Status TakeJournalTables(Connection& connection, bool written) {
  for (const char* table : {zorda::kRunTable, zorda::kRunImageTable, zorda::kRunEventTable}) {
    bool exists = false;
    if (const Status s = TableExists(connection, table, &exists); !s) return s;
    if (!exists) continue;
    const Status s =
        written ? connection.LockTable(table) : connection.LockTableForReading(table);
    if (!s) return s;
  }
  return Status::Ok();
}

// Whether the process concept is in CPT, read as QUIRV reads it (a run
// over a concept that is not ends at "Concepto No Ubicado" before it
// purges anything), and then *distribution, the mode its options select.
bool ProcessConceptKnown(bool* distribution) {
  *distribution = false;
  Relate::CPT.Open();
  if (ErrorCode() != 0) return true;  // the run itself meets the error
  CPT.Clear();
  CPT.RECORD.CONCEPTO = CutChars(GLO::STRING.view(), 4);
  CPT.Get(CPT.CPTLLAVE);
  const bool found = ErrorCode() == 0;
  if (found) {
    *distribution = DistributionMode(OptionsOf(ReadOptionTexts(
        CPT.RECORD.CONCEPTO.view(), PayrollKey(GLO::TIPO_NOM.view(), GLO::CLASE_NOM.view()))));
  }
  Relate::CPT.Close();
  return found;
}

// The rerun guard (step 6): fills outcome->standing with the standing run of
// the period whose work the run loses, and refuses the run over it unless
// the request lets it through. *rerun_of: the run that the run reruns over
// by request, for the journal.
Status GuardRerun(Session& session, const RunRequest& r, RunOutcome* outcome, int64_t* rerun_of) {
  *rerun_of = 0;
  if (!r.guard_rerun && !r.rerun && r.rerun_over == 0) return Status::Ok();
  StandingRun standing;
  bool found = false;
  if (const Status s =
          FindStandingRun(session, {r.type, r.klass, r.year, r.month, r.period}, &standing, &found);
      !s) {
    return Status::Error(s.code(), "cannot read the run journal: " + s.message());
  }
  bool distribution = false;
  if (!found || !standing.RerunLoses() || !ProcessConceptKnown(&distribution)) {
    return Status::Ok();
  }
  outcome->standing = standing;
  outcome->standing_loss =
      "a rerun would purge its novelties and " + standing.RerunDoesToLines(distribution);
  const int64_t n = standing.run.run;
  if (r.rerun || r.rerun_over == n) {
    *rerun_of = n;
    return Status::Ok();
  }
  if (r.dry_run || !r.guard_rerun) return Status::Ok();
  outcome->rerun_refused = true;
  return Refused("run " + std::to_string(n) +
                 " of this payroll period stands: " + outcome->standing_loss);
}

}  // namespace

Status CheckRunRequest(const RunRequest& r) {
  if (CharCount(r.concept_code) > 4) {
    return Refused(std::string(r.names.concept_code) + ": '" + ShownValue(r.concept_code) +
                   "' is longer than the 4 characters of a concept code");
  }
  Status s = CheckStoredWidths(r);
  if (s) s = CheckOuterSpaces(r.names.type, r.type);
  if (s) s = CheckOuterSpaces(r.names.klass, r.klass);
  return s;
}

namespace {

// What the protocol keeps of the last run it finished, for LastRunResults
// and LastRunNumber.
RunResults g_last;
int64_t g_last_run = 0;

// Installs an operator for as long as it lives, then the one before.
class InstalledFor {
 public:
  explicit InstalledFor(Operator* op) : before_(InstalledOperator()) { SetOperator(op); }
  InstalledFor(const InstalledFor&) = delete;
  InstalledFor& operator=(const InstalledFor&) = delete;
  ~InstalledFor() { SetOperator(before_); }

 private:
  Operator* const before_;
};

// The host's protocol for `run`: the request checked and the globals set,
// the tables taken, the period control record read, the rerun guard, the
// journal begun, QUIRV called, the journal written, then commit or, for a
// dry run, the preview and the rollback.
RunOutcome Protocol(Session& session, const RunRequest& request, Operator& op, Run& run) {
  RunOutcome outcome;
  outcome.status = CheckRunRequest(request);
  if (outcome.status) outcome.status = SetPayrollGlobals(request);
  if (!outcome.status) return outcome;
  GLO::DRIVERPEGAR = session.connection().dialect().ConcatOperator();

  Session::SetCurrent(&session);
  const InstalledFor installed(&op);
  // The whole run is one transaction that holds the write lock: a second
  // run waits for this one, and nothing of an unfinished run is kept.
  if (const Status begun = session.Begin(); !begun) {
    outcome.status = Status::Error(
        begun.code(), "cannot take the payroll tables for writing: " + begun.message());
    return outcome;
  }
  // Every table that a run uses must be there with all its columns.
  outcome.status = TakeTables(session.connection());
  if (outcome.status) {
    outcome.status = TakeJournalTables(session.connection(),
                                       request.journal && (!request.dry_run || request.preview));
  }
  if (outcome.status) outcome.status = zorda::CheckSchemaPresent();
  if (outcome.status) outcome.status = LoadPeriodControl(request);
  int64_t rerun_of = 0;
  if (outcome.status) outcome.status = GuardRerun(session, request, &outcome, &rerun_of);
  if (outcome.status) outcome.status = run.BeginJournal(session, rerun_of);
  if (!outcome.status) {
    (void)session.Rollback();
    return outcome;
  }

  outcome.called = true;
  if (request.entry != nullptr) {
    request.entry();
  } else {
    QUIRV();
  }
  NVN.Close();
  if (const Status journaled = run.FinishJournal(&outcome.run); !journaled) {
    outcome.status = journaled;
    (void)session.Rollback();
    return outcome;
  }

  if (request.dry_run) {
    if (request.preview) request.preview(session, outcome.run);
    (void)session.Rollback();
    outcome.run = 0;
  } else if (const Status committed = session.Commit(); !committed) {
    outcome.status =
        Status::Error(committed.code(), "the run could not be committed, nothing was written: " +
                                            committed.message());
    (void)session.Rollback();
    outcome.run = 0;
  }
  return outcome;
}

}  // namespace

const RunResults& LastRunResults() {
  if (const Run* run = Run::UnderWay()) return run->results();
  return g_last;
}

int64_t LastRunNumber() { return Run::UnderWay() != nullptr ? 0 : g_last_run; }

RunOutcome RunProcess(Session& session, const RunRequest& request, Operator& op) {
  RunOutcome outcome;
  {
    // The run under way from here: QUIRV, called at step 7, takes it up.
    // Another run under way in the process keeps the place, and QUIRV
    // refuses the call.
    Run run(&request);
    (void)run.Claim();
    // Every message box and prompt of the run is kept, with its answer, in
    // the run.
    PromptRecorder recorder(op, run);
    outcome = Protocol(session, request, recorder, run);
    outcome.results = run.TakeResults();
  }
  g_last = outcome.results;
  g_last_run = outcome.status ? outcome.run : 0;
  return outcome;
}

}  // namespace quirv::process
