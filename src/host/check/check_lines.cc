// The period's liquidation lines (MLQ), as the line walk reads them.
#include <cmath>

#include "host/check/checker.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "process/process_options.h"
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
  const size_t type = FieldIndex(d, "TIPO_NOM");
  const size_t period_field = FieldIndex(d, "PERIODO");
  Groups groups;
  // A line of a visited employee as the walks meet it; the walks of a code
  // visited twice meet what the first left in MLQ.
  struct WalkLine {
    int64_t id = 0;
    std::vector<Problem> unreadable;  // what stops the run when it reads the line
    bool ends = false;                // the line ends the walk: its joined texts differ
    size_t column = 0;
    std::optional<std::string> stored;
    std::string what;
    std::string concept_key;
    double value = 0, hours = 0;
    bool associated = false;  // CPT_ASOCIADO compares greater than the empty text
    std::vector<Problem> suspect;
    bool in_mlq = true;  // not deleted by an earlier walk
    std::optional<std::string> stored_code, stored_value;
    std::string shown_code, shown_value;
  };
  std::unordered_map<std::string, std::vector<WalkLine>> lines;
  const std::string payroll = process::JoinedPayroll(r_.type, r_.klass);
  const std::string period = process::JoinedPeriod(r_.year, r_.month, r_.period);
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
        groups.try_emplace(employee_key);
        WalkLine l;
        l.id = row.id;
        l.unreadable = Capture(
            [&] { AddUnreadable(d, row, "the line walk reads every line of the employee"); });
        if (l.unreadable.empty()) {
          if (!process::PayrollGoesOn(rec.TIPO_NOM, rec.CLASE_NOM, payroll)) {
            l.ends = true;
            l.column = type;
            l.stored = row.Stored(type);
            l.what = "its type and class join to '" +
                     process::JoinedPayroll(rec.TIPO_NOM, rec.CLASE_NOM) + "', not '" + payroll +
                     "'";
          } else if (!process::PeriodGoesOn(rec.ANO, rec.MES, rec.PERIODO, period)) {
            l.ends = true;
            l.column = period_field;
            l.stored = row.Stored(period_field);
            l.what = "its year, month and period join to '" +
                     process::JoinedPeriod(rec.ANO, rec.MES, rec.PERIODO) + "', not '" + period +
                     "'";
          }
          l.concept_key = KeyOf(rec.CONCEPTO.view());
          l.value = rec.VALOR;
          l.hours = rec.HORAS;
          l.associated = TextCompare(rec.CPT_ASOCIADO, "") > 0;
          l.suspect = Capture([&] { AddSuspect(d, row, "CONCEPTO", "concept code"); });
          l.stored_code = row.Stored(code);
          l.shown_code = ShowStoredValue(row.Value(code));
          l.stored_value = row.Stored(value);
          l.shown_value = ShowStoredValue(row.Value(value));
        }
        lines[employee_key].push_back(std::move(l));
      });
  if (!ok) return false;

  // What stops a run in the first line of each visited code, which the
  // walk of the code before it reads too.
  std::unordered_map<std::string, std::vector<Problem>> first_unreadable;
  for (const auto& [code, walk] : lines) {
    if (!walk.empty()) first_unreadable[code] = walk.front().unreadable;
  }
  // The walks, visit by visit in the pass's order, as the line walk settles
  // each line: deleted, a novelty of its own, rescaled in place or netted.
  std::vector<bool> reads_past(pass_.size(), false);
  for (size_t i = 0; i < pass_.size(); ++i) {
    const std::string& k = pass_[i].key;
    const bool first = first_visit_[k] == i;
    const auto vacation = on_vacation_.find(k);
    const bool on_vacation = vacation != on_vacation_.end() && vacation->second != 0;
    double net = 0;
    int64_t j = 0;
    bool ended = false;
    std::vector<WalkLine>& walk = lines[k];
    for (size_t n = 0; n < walk.size(); ++n) {
      WalkLine& l = walk[n];
      if (!l.in_mlq) continue;
      at_ = {2, static_cast<int64_t>(i), 3, j++};
      // A line the run cannot read stops it; the check goes on, to list
      // every problem at once.
      if (!l.unreadable.empty()) {
        Report(&l.unreadable);
        continue;
      }
      if (l.ends) {
        ended = true;
        if (!first) break;
        const size_t left_out = static_cast<size_t>(
            std::count_if(walk.begin() + static_cast<std::ptrdiff_t>(n), walk.end(),
                          [](const WalkLine& w) { return w.in_mlq; }));
        report_->Add(ProblemKind::kWalkEndsEarly, d.name(), l.id, d.fields()[l.column].name,
                     l.stored, l.stored ? ShowStoredValue(StoredValue::Text(*l.stored)) : "NULL",
                     "end the line walk of " + k + " here: " + l.what + "; " +
                         std::to_string(left_out) + " line" + (left_out == 1 ? "" : "s") +
                         " of the employee from it on " + (left_out == 1 ? "is" : "are") +
                         " left as " + (left_out == 1 ? "it is" : "they are"));
        break;
      }
      if (first) Report(&l.suspect);
      const auto concept_row = concepts_.find(l.concept_key);
      if (concept_row == concepts_.end()) {
        walked_.push_back(at_);
        if (first) {
          report_->Add(ProblemKind::kLineConceptUnknown, d.name(), l.id, "CONCEPTO", l.stored_code,
                       l.shown_code, "delete the line without a word: its concept is not in CPT");
        }
        l.in_mlq = false;
        continue;
      }
      ConceptRead(l.concept_key);
      walked_.push_back(at_);
      if (!(l.value > 0)) {
        if (first) {
          report_->Add(ProblemKind::kLineNotPositive, d.name(), l.id, "VALOR", l.stored_value,
                       l.shown_value, "delete the line without a word: its value is not positive");
        }
        l.in_mlq = false;
        continue;
      }
      // What the line puts in NVN: a novelty of its own, or a part of the
      // employee's net (a rescaled line stays in MLQ).
      const GroupingRow* grouped = nullptr;
      if (!on_vacation) {
        GroupingRead(l.concept_key);
        if (!grouping_known_) continue;
        auto g = groupings_.find(grouping_ + '\x1f' + l.concept_key);
        if (g != groupings_.end()) grouped = &g->second;
      }
      const bool bypass = grouped != nullptr && concept_row->second.associated && l.associated;
      if (grouped == nullptr || bypass) {
        if (!std::isfinite(l.value) || !std::isfinite(l.hours)) {
          const bool v = !std::isfinite(l.value);
          Add(ProblemKind::kValueOutOfRange, "MLQ", l.id, v ? "VALOR" : "HORAS",
              DefaultText(v ? l.value : l.hours),
              "stop: the line becomes a novelty, and NVN and the dispatch totals hold finite "
              "numbers only");
          StopAt("MLQ", l.id, "the line's novelty cannot be written");
          continue;
        }
        novelty_values_ += l.value;
        novelty_hours_ += l.hours;
        ++novelties_;
      } else if (distribution_) {
        l.value = process::RoundedValue(process::Rescaled(grouped->percent, l.value), options_);
        l.hours = process::Rescaled(grouped->percent, l.hours);
      } else {
        const double v = process::RoundedValue(l.value, options_);
        net = concept_row->second.earning ? net + v : net - v;
        l.in_mlq = false;
      }
    }
    reads_past[i] = !ended;
    if (!on_vacation && net > 0) {
      nets_values_ += net;
      ++nets_;
    }
  }
  ComputedValues();
  if (!ReportFollowingRows(
          &groups, 3, [&](size_t i) { return reads_past[i]; },
          [&](const std::string& code) -> const std::vector<Problem>* {
            auto it = first_unreadable.find(code);
            return it == first_unreadable.end() ? nullptr : &it->second;
          })) {
    return true;
  }
  // A walk that goes past the period's last line reads the first line
  // after the period in MLQLLAVE order.
  const size_t reader = past_the_last_.empty() ? 0 : past_the_last_.front();
  past_the_last_.clear();
  at_ = {2, static_cast<int64_t>(reader), 3, kAfterTheLines};
  return Read(d, &rec, t.FirstAfterKeyPrefix(dialect(), key, 5), PeriodValues(),
              [&](const CheckedRow& row) { AddUnreadable(d, row, kFollowingLine); });
}

void Checker::ComputedValues() {
  if (!grouping_known_) return;
  const double values = novelty_values_ + nets_values_;
  const size_t novelties = novelties_ + nets_;
  at_ = {3, 0, 0, 0};
  if (novelties == 0 || r_.dispatch.empty()) return;
  if (!Decimal14_2::FromReal(values)) {
    Add(ProblemKind::kValueOutOfRange, "TEV", 0, "VALOR", DefaultText(values),
        "stop when the dispatch totals are written: the total of the novelties' values does not "
        "fit decimal(14,2)");
    StopAt("TEV", 0, "the total of the novelties' values does not fit decimal(14,2)");
  }
  if (!std::isfinite(novelty_hours_)) {
    Add(ProblemKind::kValueOutOfRange, "TEV", 0, "HORAS", DefaultText(novelty_hours_),
        "stop when the dispatch totals are written: the total of the novelties' hours is not a "
        "finite number");
    StopAt("TEV", 0, "the total of the novelties' hours is not a finite number");
  }
}

}  // namespace quirv::host::payroll_check
