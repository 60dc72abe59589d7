#include "host/report/report_csv.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/report/amount_text.h"
#include "host/run_events_text.h"
#include "platform/values/shown_text.h"

namespace quirv::host::report {
namespace {

enum Column {
  kSection,
  kItem,
  kName,
  kKind,
  kConcept,
  kCount,
  kValue,
  kHours,
  kEarnings,
  kDeductions,
  kNet,
  kBefore,
  kChange,
  kFlagged,
  kText,
  kDetail,
  kColumns
};
const char* const kHeader[kColumns] = {
    "section",  "item",       "name", "kind",   "concept", "count",   "value", "hours",
    "earnings", "deductions", "net",  "before", "change",  "flagged", "text",  "detail"};

// A text from data as a cell: escaped as quirv shows texts, and kept from
// being read as a formula.
std::string TextCell(const std::string& s) {
  std::string t = ShownText(s);
  if (!t.empty() && (t[0] == '=' || t[0] == '+' || t[0] == '-' || t[0] == '@')) t = "'" + t;
  return t;
}

std::string Quoted(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string q = "\"";
  for (char c : cell) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

class Rows {
 public:
  explicit Rows(std::ostream& out) : out_(out) {
    out_ << "\xEF\xBB\xBF";
    std::vector<std::string> header(kHeader, kHeader + kColumns);
    Write(header);
  }
  std::vector<std::string> Row(const char* section) {
    std::vector<std::string> row(kColumns);
    row[kSection] = section;
    return row;
  }
  void Write(const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size(); ++i) out_ << (i > 0 ? "," : "") << Quoted(row[i]);
    out_ << "\r\n";
  }

 private:
  std::ostream& out_;
};

}  // namespace

void WriteCsv(const RunReport& rep, std::ostream& out) {
  Rows rows(out);
  const process::RunInfo& r = rep.run;
  const std::pair<const char*, std::string> run_fields[] = {
      {"run", std::to_string(r.run)},
      {"payroll_type", r.type},
      {"payroll_class", r.klass},
      {"year", r.year},
      {"month", r.month},
      {"period", r.period},
      {"dispatch", r.dispatch},
      {"process_concept", r.concept_code},
      {"mode", r.mode},
      {"user", r.user},
      {"started", r.started},
      {"ended", r.ended},
      {"status", rep.status},
      {"novelties_written", std::to_string(r.novelties)},
      {"novelties_now", std::to_string(rep.novelties_now)},
      {"employees_visited", std::to_string(r.employees_visited)},
      {"employees_on_vacation", std::to_string(r.employees_vacation)},
      {"exceptions", std::to_string(rep.events.exceptions.size())},
  };
  for (const auto& [what, value] : run_fields) {
    auto row = rows.Row("run");
    row[kItem] = what;
    row[kText] = TextCell(value);
    rows.Write(row);
  }
  const Totals& t = rep.totals;
  const std::tuple<const char*, int64_t, int64_t> totals[] = {
      {"earnings", t.earning_novelties, t.earnings},
      {"deductions", t.deduction_novelties, t.deductions},
      {"nets", t.net_novelties, t.nets}};
  for (const auto& [what, count, cents] : totals) {
    auto row = rows.Row("total");
    row[kItem] = what;
    row[kCount] = std::to_string(count);
    row[kValue] = PlainCents(cents);
    rows.Write(row);
  }
  for (const ConceptFigures& c : rep.concepts) {
    auto row = rows.Row("concept");
    row[kItem] = TextCell(c.code);
    row[kName] = TextCell(c.name);
    row[kKind] = NatureName(c.nature);
    row[kCount] = std::to_string(c.novelties);
    row[kValue] = PlainCents(c.cents);
    row[kHours] = PlainCents(c.hours_cents);
    rows.Write(row);
  }
  for (const ConceptFates& f : rep.fates) {
    for (int k = 0; k < kFateCount; ++k) {
      if (f.fates[k].count == 0) continue;
      auto row = rows.Row("lines");
      row[kItem] = TextCell(f.code);
      row[kKind] = FateName(k);
      row[kCount] = std::to_string(f.fates[k].count);
      row[kValue] = PlainCents(f.fates[k].cents);
      rows.Write(row);
    }
  }
  for (const EmployeeFigures& e : rep.employees) {
    auto row = rows.Row("employee");
    row[kItem] = TextCell(e.code);
    row[kName] = TextCell(e.name);
    row[kEarnings] = PlainCents(e.earnings);
    row[kDeductions] = PlainCents(e.deductions);
    row[kNet] = PlainCents(e.net);
    row[kCount] = std::to_string(e.novelties);
    row[kText] = e.exceptions;
    if (e.on_vacation) row[kKind] = "on_vacation";
    rows.Write(row);
  }
  const Comparison& cmp = rep.comparison;
  if (cmp.made) {
    for (const EmployeeChange& c : cmp.employees) {
      auto row = rows.Row("employee_change");
      row[kItem] = TextCell(c.code);
      row[kName] = TextCell(c.name);
      if (c.before_present) row[kBefore] = PlainCents(c.before);
      if (c.now_present) row[kValue] = PlainCents(c.now);
      row[kChange] = PlainCents(c.now - c.before);
      row[kFlagged] = !c.before_present ? "new"
                      : !c.now_present  ? "missing"
                      : c.flagged       ? "changed"
                                        : "";
      row[kText] = "against run " + std::to_string(cmp.against.run);
      rows.Write(row);
    }
    for (const ConceptChange& c : cmp.concepts) {
      auto row = rows.Row("concept_change");
      row[kItem] = TextCell(c.code);
      row[kName] = TextCell(c.name);
      row[kBefore] = PlainCents(c.before);
      row[kValue] = PlainCents(c.now);
      row[kChange] = PlainCents(c.now - c.before);
      row[kText] = "against run " + std::to_string(cmp.against.run);
      rows.Write(row);
    }
  }
  for (const process::RunException& e : rep.events.exceptions) {
    auto row = rows.Row("exception");
    row[kItem] = TextCell(e.employee);
    row[kName] = TextCell(e.name);
    row[kKind] = process::KindName(e.kind);
    row[kConcept] = TextCell(e.concept_code);
    row[kCount] = std::to_string(e.lines);
    row[kValue] = AmountText(e.amount);
    row[kText] = TextCell(e.text);
    row[kDetail] = TextCell(e.detail);
    rows.Write(row);
  }
  for (size_t i = 0; i < rep.events.prompts.size(); ++i) {
    const process::RunPrompt& p = rep.events.prompts[i];
    auto row = rows.Row("message");
    row[kItem] = std::to_string(i + 1);
    row[kKind] = process::KindName(p.kind);
    row[kText] = TextCell(p.text);
    row[kDetail] = std::string(process::AnswerName(p.answer)) + (p.asked ? "" : ", not asked");
    rows.Write(row);
  }
}

}  // namespace quirv::host::report
