// The period's liquidation lines (MLQ), as the line walk reads them.
#include <cmath>

#include "host/check/checker.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "process/walk_ends.h"

namespace quirv::host::payroll_check {
namespace {

constexpr const char* kFollowingLine =
    "the line walk of the employee before this code reads this line to see that the "
    "employee's lines end there";

}  // namespace

bool Checker::Lines() {
  MlqRecord rec;
  const RecordDesc& d = MlqRecord::Desc();
  const size_t employee = FieldIndex(d, "EMPLEADO");
  const size_t code = FieldIndex(d, "CONCEPTO");
  const size_t value = FieldIndex(d, "VALOR");
  const size_t hours = FieldIndex(d, "HORAS");
  const size_t type = FieldIndex(d, "TIPO_NOM");
  const size_t period_field = FieldIndex(d, "PERIODO");
  Groups groups;
  std::string last_visited;
  // The walk of one visited employee: where it ended, and the lines of the
  // employee from there on that it leaves alone.
  struct Walk {
    bool ended = false;
    int64_t end_id = 0;
    size_t left_out = 0;
    size_t column = 0;
    std::optional<std::string> stored;
    std::string what;
  };
  std::unordered_map<std::string, Walk> walks;
  const std::string payroll = process::JoinedPayroll(r_.type, r_.klass);
  const std::string period = process::JoinedPeriod(r_.year, r_.month, r_.period);
  size_t walked = 0;
  // In the walks' order: the key's, through its index.
  const TableStatements t = Statements(MLQ);
  const std::vector<int>& key = MLQ.MLQLLAVE.fields();
  const bool ok = Read(
      d, &rec,
      t.Rows(t.FieldsEqual(dialect(), PeriodFields(MLQ.MLQLLAVE), 1), false) + KeyOrder(t, key),
      PeriodValues(), [&](const CheckedRow& row) {
        const std::string employee_key = KeyOf(row.StoredText(employee));
        if (row.kinds[employee] == StoredValue::Kind::kBlob) {
          Add(ProblemKind::kKeyNotText, d, row, employee,
              "never visit the line: a blob sorts after every text in the key's order, so no "
              "line walk of an employee reaches it");
          return;
        }
        if (visited_.count(employee_key) == 0) {
          NoteFirst(&groups, employee_key, KeyOf(row.StoredText(code)), 0, row.id,
                    [&] { return Capture([&] { AddUnreadable(d, row, kFollowingLine); }); });
          Add(ProblemKind::kLineNotVisited, d, row, employee,
              "leave the line as it is: no employee of the payroll has this code");
          AddSuspect(d, row, "EMPLEADO", "employee code");
          return;
        }
        if (employee_key != last_visited) {  // the lines come by employee
          groups.try_emplace(employee_key);
          last_visited = employee_key;
        }
        Walk& w = walks[employee_key];
        if (w.ended) {
          ++w.left_out;
          return;
        }
        const bool readable =
            AddUnreadable(d, row, "the line walk reads every line of the employee");
        if (readable) {
          if (!process::PayrollGoesOn(rec.TIPO_NOM, rec.CLASE_NOM, payroll)) {
            w = {true,
                 row.id,
                 1,
                 type,
                 row.Stored(type),
                 "its type and class join to '" +
                     process::JoinedPayroll(rec.TIPO_NOM, rec.CLASE_NOM) + "', not '" + payroll +
                     "'"};
          } else if (!process::PeriodGoesOn(rec.ANO, rec.MES, rec.PERIODO, period)) {
            w = {true,
                 row.id,
                 1,
                 period_field,
                 row.Stored(period_field),
                 "its year, month and period join to '" +
                     process::JoinedPeriod(rec.ANO, rec.MES, rec.PERIODO) + "', not '" + period +
                     "'"};
          }
          if (w.ended) return;
        }
        ++walked;
        if (!readable) return;
        AddSuspect(d, row, "CONCEPTO", "concept code");
        const std::string concept_key = KeyOf(rec.CONCEPTO.view());
        const auto concept_row = concepts_.find(concept_key);
        if (concept_row == concepts_.end()) {
          Add(ProblemKind::kLineConceptUnknown, d, row, code,
              "delete the line without a word: its concept is not in CPT");
          return;
        }
        ConceptRead(concept_key);
        if (!(rec.VALOR > 0)) {
          Add(ProblemKind::kLineNotPositive, d, row, value,
              "delete the line without a word: its value is not positive");
          return;
        }
        GroupingRead(concept_key);
        if (!grouping_known_) return;
        // What the line puts in NVN: a novelty of its own, or a part of the
        // employee's net (a rescaled line stays in MLQ).
        const bool grouped = groupings_.count(grouping_ + '\x1f' + concept_key) != 0;
        const bool bypass =
            grouped && concept_row->second.associated && TextCompare(rec.CPT_ASOCIADO, "") > 0;
        if (!grouped || bypass) {
          if (!std::isfinite(rec.VALOR) || !std::isfinite(rec.HORAS)) {
            const size_t f = std::isfinite(rec.VALOR) ? hours : value;
            Add(ProblemKind::kValueOutOfRange, d, row, f,
                "stop: the line becomes a novelty, and NVN and the dispatch totals hold finite "
                "numbers only");
          }
          novelty_values_ += rec.VALOR;
          novelty_hours_ += rec.HORAS;
          ++novelties_;
        } else if (!distribution_) {
          double& net = nets_[employee_key];
          net = concept_row->second.earning ? net + rec.VALOR : net - rec.VALOR;
        }
      });
  if (!ok) return false;
  report_->prediction.lines_visited = walked;
  for (const VisitedEmployee& v : pass_) {
    auto it = walks.find(v.key);
    if (it == walks.end() || !it->second.ended) continue;
    const Walk& w = it->second;
    report_->Add(ProblemKind::kWalkEndsEarly, d.name(), w.end_id, d.fields()[w.column].name,
                 w.stored, w.stored ? ShowStoredValue(StoredValue::Text(*w.stored)) : "NULL",
                 "end the line walk of " + v.key + " here: " + w.what + "; " +
                     std::to_string(w.left_out) + " line" + (w.left_out == 1 ? "" : "s") +
                     " of the employee from it on " + (w.left_out == 1 ? "is" : "are") +
                     " left as " + (w.left_out == 1 ? "it is" : "they are"));
  }
  ComputedValues();
  if (!ReportFollowingRows(&groups)) return true;
  // A walk that goes past the period's last line reads the first line
  // after the period in MLQLLAVE order.
  return Read(d, &rec, t.FirstAfterKeyPrefix(dialect(), key, 5), PeriodValues(),
              [&](const CheckedRow& row) { AddUnreadable(d, row, kFollowingLine); });
}

void Checker::ComputedValues() {
  if (!grouping_known_) return;
  double values = novelty_values_;
  size_t novelties = novelties_;
  for (const VisitedEmployee& v : pass_) {
    auto it = nets_.find(v.key);
    if (it == nets_.end() || !(it->second > 0)) continue;
    values += it->second;
    ++novelties;
  }
  if (novelties == 0 || r_.dispatch.empty()) return;
  if (!Decimal14_2::FromReal(values)) {
    Add(ProblemKind::kValueOutOfRange, "TEV", 0, "VALOR", DefaultText(values),
        "stop when the dispatch totals are written: the total of the novelties' values does not "
        "fit decimal(14,2)");
  }
  if (!std::isfinite(novelty_hours_)) {
    Add(ProblemKind::kValueOutOfRange, "TEV", 0, "HORAS", DefaultText(novelty_hours_),
        "stop when the dispatch totals are written: the total of the novelties' hours is not a "
        "finite number");
  }
}

}  // namespace quirv::host::payroll_check
