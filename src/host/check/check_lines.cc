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
  const size_t klass = FieldIndex(d, "CLASE_NOM");
  const size_t year = FieldIndex(d, "ANO");
  const size_t month = FieldIndex(d, "MES");
  const size_t period_field = FieldIndex(d, "PERIODO");
  // A line in MLQLLAVE order from the period's first on, as the walks meet
  // it; the walks of a code visited twice meet what the first left in MLQ.
  struct WalkLine {
    int64_t id = 0;
    std::string employee;   // its code as the walks compare it
    bool text_code = true;  // the code is stored as text, not as a blob
    std::optional<std::string> stored_employee;
    std::string shown_employee;
    bool of_period = true;  // one of the period's rows, not one after them
    // What stops the run when it reads the line: in a walk of the line's
    // own code, or in one that reads it to see that its lines end there.
    std::vector<Problem> own, following;
    bool reached = false;  // some walk has read it
    bool walked = false;   // some walk has settled it
    // The joined type and class, and year, month and period, go on.
    bool payroll_on = false, period_on = false;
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
  const std::string payroll = process::JoinedPayroll(r_.type, r_.klass);
  const std::string period = process::JoinedPeriod(r_.year, r_.month, r_.period);
  // The line as the run's walk reads it. The walk compares the fields as
  // read into MLQ:RECORD; when one of them cannot be read the run stops at
  // the line, and its stored texts say which walk's it is.
  auto walk_line = [&](const CheckedRow& row, bool of_period) {
    WalkLine l;
    l.id = row.id;
    l.employee = KeyOf(row.StoredText(employee));
    l.text_code = row.kinds[employee] != StoredValue::Kind::kBlob;
    l.stored_employee = row.Stored(employee);
    l.shown_employee = ShowStoredValue(row.Value(employee));
    l.of_period = of_period;
    l.own =
        Capture([&] { AddUnreadable(d, row, "the line walk reads every line of the employee"); });
    l.following = Capture([&] { AddUnreadable(d, row, kFollowingLine); });
    auto as_read = [&](size_t field, std::string_view read) {
      return row.Readable(field) ? read : row.StoredText(field);
    };
    const std::string_view line_type = as_read(type, rec.TIPO_NOM);
    const std::string_view line_class = as_read(klass, rec.CLASE_NOM);
    const std::string_view line_year = as_read(year, rec.ANO);
    const std::string_view line_month = as_read(month, rec.MES);
    const std::string_view line_period = as_read(period_field, rec.PERIODO);
    const bool read = row.Readable(type) && row.Readable(klass) && row.Readable(year) &&
                      row.Readable(month) && row.Readable(period_field);
    l.payroll_on = read ? process::PayrollGoesOn(rec, payroll)
                        : process::PayrollGoesOn(line_type, line_class, payroll);
    l.period_on = read ? process::PeriodGoesOn(rec, period)
                       : process::PeriodGoesOn(line_year, line_month, line_period, period);
    // The column named: the first whose text is not the run's.
    auto first_differing = [&](const std::vector<std::pair<size_t, std::string_view>>& fields,
                               const std::vector<std::string_view>& run) {
      for (size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].second != run[k]) return fields[k].first;
      }
      return fields.back().first;
    };
    if (!l.payroll_on) {
      l.column = first_differing({{type, line_type}, {klass, line_class}}, {r_.type, r_.klass});
      l.what = "its type and class join to '" + process::JoinedPayroll(line_type, line_class) +
               "', not '" + payroll + "'";
    } else if (!l.period_on) {
      l.column =
          first_differing({{year, line_year}, {month, line_month}, {period_field, line_period}},
                          {r_.year, r_.month, r_.period});
      l.what = "its year, month and period join to '" +
               process::JoinedPeriod(line_year, line_month, line_period) + "', not '" + period +
               "'";
    }
    if (!l.payroll_on || !l.period_on) l.stored = row.Stored(l.column);
    if (row.unreadable.empty()) {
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
    return l;
  };
  // The period's lines in the walks' order: the key's, through its index.
  std::vector<WalkLine> lines;
  const TableStatements t = Statements(MLQ);
  const std::vector<int>& key = MLQ.MLQLLAVE.fields();
  if (!Read(
          d, &rec,
          t.Rows(t.FieldsEqual(dialect(), PeriodFields(MLQ.MLQLLAVE), 1), false) + KeyOrder(t, key),
          PeriodValues(), [&](const CheckedRow& row) {
            lines.push_back(walk_line(row, true));
            if (visited_.count(lines.back().employee) == 0 && lines.back().text_code) {
              Add(ProblemKind::kLineNotVisited, d, row, employee,
                  "leave the line as it is: no employee of the payroll has this code");
              AddSuspect(d, row, "EMPLEADO", "employee code");
            }
          })) {
    return false;
  }
  // A walk that goes past the period's last line reads on in key order
  // while the joined texts are still the payroll's and the period's (the
  // lines of a payroll whose type and class join alike), and reads the
  // first line after them.
  const std::vector<int> place = PeriodFields(MLQ.MLQLLAVE);
  for (size_t rows = 64;; rows *= 8) {
    std::vector<WalkLine> after;
    bool ends = false;
    if (!Read(d, &rec,
              dialect().Limit(t.Rows(AfterPlace(t, d, place), false) + KeyOrder(t, key),
                              std::to_string(rows)),
              PeriodValues(), [&](const CheckedRow& row) {
                if (ends) return;
                after.push_back(walk_line(row, false));
                ends = !after.back().payroll_on || !after.back().period_on;
              })) {
      return false;
    }
    if (ends || after.size() < rows) {
      for (WalkLine& l : after) lines.push_back(std::move(l));
      break;
    }
  }
  // The period's lines of each text code, by code, in key order: a walk
  // starts at the first line whose code is not below its employee's.
  size_t texts = 0;
  while (texts < lines.size() && lines[texts].of_period && lines[texts].text_code) ++texts;
  auto start_of = [&](const std::string& k) {
    return static_cast<size_t>(
        std::lower_bound(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(texts), k,
                         [](const WalkLine& l, const std::string& c) { return l.employee < c; }) -
        lines.begin());
  };
  // The run reads a line: what stops it there.
  auto read_line = [&](WalkLine& l, bool own) {
    std::vector<Problem>& problems = own ? l.own : l.following;
    if (problems.empty()) return;
    if (!l.reached) {
      std::vector<Problem> shown = problems;
      Report(&shown);
    } else {
      StopAt(problems.front().table, problems.front().id, StopText(*problems.front().action));
    }
  };

  // The walks, visit by visit in the pass's order, as the line walk settles
  // each line: deleted, a novelty of its own, rescaled in place or netted.
  for (size_t i = 0; i < pass_.size(); ++i) {
    const std::string& k = pass_[i].key;
    const bool first = first_visit_[k] == i;
    const auto vacation = on_vacation_.find(k);
    const bool on_vacation = vacation != on_vacation_.end() && vacation->second != 0;
    double net = 0;
    int64_t j = 0;
    for (size_t n = start_of(k); n < lines.size(); ++n) {
      WalkLine& l = lines[n];
      if (!l.in_mlq) continue;
      at_ = {2, static_cast<int64_t>(i), 3, j++};
      const bool own = l.employee == k;
      const bool goes_on = l.payroll_on && l.period_on && own;
      read_line(l, goes_on || (l.of_period && l.text_code && visited_.count(l.employee) != 0));
      l.reached = true;
      if (!goes_on) {
        if (own && l.of_period && l.text_code && first) {
          const size_t left_out = static_cast<size_t>(std::count_if(
              lines.begin() + static_cast<std::ptrdiff_t>(n), lines.end(), [&](const WalkLine& w) {
                return w.in_mlq && w.of_period && w.text_code && w.employee == k;
              }));
          report_->Add(ProblemKind::kWalkEndsEarly, d.name(), l.id, d.fields()[l.column].name,
                       l.stored, l.stored ? ShowStoredValue(StoredValue::Text(*l.stored)) : "NULL",
                       "end the line walk of " + k + " here: " + l.what + "; " +
                           std::to_string(left_out) + " line" + (left_out == 1 ? "" : "s") +
                           " of the employee from it on " + (left_out == 1 ? "is" : "are") +
                           " left as " + (left_out == 1 ? "it is" : "they are"));
        }
        break;
      }
      // A line the run cannot read stops it; the check goes on, to list
      // every problem at once.
      if (!l.own.empty()) continue;
      l.walked = true;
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
    if (!on_vacation && net > 0) {
      // The net novelty, written after the walk.
      if (!std::isfinite(net)) {
        at_ = {2, static_cast<int64_t>(i), 4, 0};
        Add(ProblemKind::kValueOutOfRange, "NVN", 0, "VALOR", DefaultText(net),
            "stop when the net novelty of " + k +
                " is written: its net is not a finite number, and NVN holds finite numbers "
                "only");
        StopAt("NVN", 0, "the net novelty of " + k + " cannot be written");
        continue;
      }
      nets_values_ += net;
      ++nets_;
    }
  }
  // A line whose code is a blob sorts after the period's text codes: only
  // the walk that goes past them reaches it, and settles it when the blob's
  // text is its employee's code.
  for (const WalkLine& l : lines) {
    if (!l.of_period || l.text_code || l.walked) continue;
    report_->Add(ProblemKind::kKeyNotText, d.name(), l.id, "EMPLEADO", l.stored_employee,
                 l.shown_employee,
                 "never visit the line: a blob sorts after every text in the key's order, and no "
                 "line walk reaches it with an employee of the blob's text");
  }
  ComputedValues();
  return true;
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
