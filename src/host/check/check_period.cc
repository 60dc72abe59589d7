// The period's own records: its control record (CPR), the novelties that
// the purge deletes (NVN) and the dispatch totals (TEV).
#include "host/check/checker.h"

#include "data/globals.h"
#include "data/journal_tables.h"
#include "process/journal_tools.h"
#include "process/standing_run.h"

namespace quirv::host::payroll_check {

// Returns false only when the read fails. A missing record or a bad date is a problem in the
// report, and the check can go on.
bool Checker::PeriodControl() {
  CprRecord rec;
  const RecordDesc& d = CprRecord::Desc();
  bool found = false;
  const TableStatements t = Statements(CPR);
  // The rows are asked for in order, since the callback takes the first one as the host's.
  const std::string select = t.Rows(t.FieldsEqual(dialect(), CPR.CPRLLAVE.fields(), 1), true);
  const bool ok = Read(d, &rec, select, PeriodValues(), [&](const CheckedRow& row) {
    // Later rows are passed over, so the dates and the problems come from one record alone.
    if (found) return;  // the host reads the first in key order
    found = true;
    at_ = {0, 0, 0, 0};
    AddUnreadable(d, row, "the host reads this record before the run");
    // The period's dates, as the driver copies them for the vacation states.
    GLO::F_INICIAL = rec.F_INICIAL;
    GLO::F_FINAL = rec.F_FINAL;
    const size_t start = FieldIndex(d, "F_INICIAL");
    const size_t end = FieldIndex(d, "F_FINAL");
    // A zero date counts as missing. An unreadable column is left out here because AddUnreadable()
    // has already dealt with it, and one fault should not be listed twice.
    if (row.Readable(start) && rec.F_INICIAL.is_zero()) {
      Add(ProblemKind::kPeriodDateMissing, "CPR", row.id, "F_INICIAL", std::nullopt,
          "take the zero date as the start: every vacation ever recorded overlaps the period");
    }
    if (row.Readable(end) && rec.F_FINAL.is_zero()) {
      Add(ProblemKind::kPeriodDateMissing, "CPR", row.id, "F_FINAL", std::nullopt,
          "write every novelty with a NULL date (NVN.FECHA) and count every vacation "
          "that has begun as overlapping");
    }
    // Both dates must be readable and present, so a missing date is not reported as a reversed
    // period too. The comparison is strict: a start on the 16th with an end on the 15th is
    // reported, but a period of a single day is not.
    if (row.Readable(start) && row.Readable(end) && !rec.F_INICIAL.is_zero() &&
        !rec.F_FINAL.is_zero() && rec.F_FINAL.day_number() < rec.F_INICIAL.day_number()) {
      Add(ProblemKind::kPeriodDatesReversed, d, row, start,
          "take a period that ends (" + rec.F_FINAL.iso() +
              ") before it starts: the vacation states come out wrong");
    }
  });
  // Finding no row proves that the record is missing only if the read itself went through. ID 0
  // and the empty column mark a problem that has no row.
  if (ok && !found) {
    Add(ProblemKind::kNoPeriodControl, "CPR", 0, "", std::nullopt,
        "refuse to start: no period control record for type " + r_.type + ", class " + r_.klass +
            ", year " + r_.year + ", month " + r_.month + ", period " + r_.period +
            " (exit status 1)");
  }
  return ok;
}

bool Checker::Novelties() {
  NvnRecord rec;
  const RecordDesc& d = NvnRecord::Desc();
  const size_t employee = FieldIndex(d, "EMPLEADO");
  const size_t code = FieldIndex(d, "CONCEPTO");
  const size_t dispatch = FieldIndex(d, "ENVIO");
  // The purge's condition: the payroll, its period joined as one text,
  // and the code of an employee the pass visits (the pass's own list: an
  // employee of another payroll whose type and class join alike is
  // visited and purged, one of the payroll's after the pass has ended is
  // not). A code stored as a blob equals no employee's text.
  const TableStatements t = Statements(NVN);
  const Dialect& sql = dialect();
  const std::vector<int> payroll = {FieldOf(d, "TIPO_NOM"), FieldOf(d, "CLASE_NOM")};
  const std::vector<int> period = {FieldOf(d, "ANO"), FieldOf(d, "MES"), FieldOf(d, "PERIODO")};
  const std::string condition = t.FieldsEqual(sql, payroll, 1) + " AND " + t.Joined(sql, period) +
                                " = " + sql.Placeholder(3);
  if (pass_.empty()) return true;
  std::string key;
  std::unordered_map<std::string, const std::string*> actions;
  return Read(
      d, &rec, t.Rows(condition, false), {r_.type, r_.klass, r_.year + r_.month + r_.period},
      [&](const CheckedRow& row) {
        if (row.kinds[employee] == StoredValue::Kind::kBlob) return;
        const auto visit = first_visit_.find(KeyOf(row.StoredText(employee)));
        if (visit == first_visit_.end()) return;
        at_ = {2, static_cast<int64_t>(visit->second), 2, 0};
        if (!AddUnreadable(d, row, "the purge reads every novelty it deletes")) return;
        // A rerun's purge may delete millions: one action text for
        // each dispatch and concept.
        key.assign(row.StoredText(dispatch)).append(1, '\x1f').append(row.StoredText(code));
        auto it = actions.find(key);
        if (it == actions.end()) {
          const std::string* text =
              report_->Action("delete it before the employee's lines are walked (dispatch " +
                              std::string(row.StoredText(dispatch)) + ", concept " +
                              std::string(row.StoredText(code)) + ")");
          it = actions.emplace(key, text).first;
        }
        report_->Add(ProblemKind::kNoveltyPurged, d.name(), row.id, d.fields()[employee].name,
                     row.Stored(employee), ShowStoredValue(row.Value(employee)), it->second);
      });  // the report orders them
}

// Without a dispatch there is nothing to look for. Otherwise each totals record found under the
// period and dispatch becomes a warning.
bool Checker::DispatchTotals() {
  if (r_.dispatch.empty()) return true;
  TevRecord rec;
  const RecordDesc& d = TevRecord::Desc();
  std::vector<std::string> values = PeriodValues();
  // The values are bound in the order of the key's fields, so the dispatch has to follow those of
  // the period.
  values.push_back(r_.dispatch);
  const size_t dispatch = FieldIndex(d, "ENVIO");
  const TableStatements t = Statements(TEV);
  return Read(d, &rec, t.Rows(t.FieldsEqual(dialect(), TEV.TEVLLAVE.fields(), 1), true), values,
              [&](const CheckedRow& row) {
                Add(ProblemKind::kDispatchExists, d, row, dispatch,
                    "add a second totals record for the dispatch when it writes novelties");
              });
}

bool Checker::EarlierRun() {
  process::StandingRun standing;
  bool found = false;
  const process::RunFilter period{r_.type, r_.klass, r_.year, r_.month, r_.period};
  if (const Status s = process::FindStandingRun(session_, period, &standing, &found); !s) {
    error_ = Status::Database("cannot read the run journal: " + s.message(), s.detail());
    return false;
  }
  if (!found || !standing.Warned()) return true;
  const process::RunInfo& run = standing.run;
  std::string action = standing.RerunDoes(distribution_);
  if (!standing.forgotten()) {
    const std::string n = std::to_string(run.run);
    action += ": undo run " + n + " first (quirv undo --run " + n + "), then run again";
  }
  Add(ProblemKind::kRunRepeated, zorda::kRunTable, run.run, "MODO", run.mode, action);
  return true;
}

}  // namespace quirv::host::payroll_check
