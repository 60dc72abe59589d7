#include "host/report/report_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/report/amount_text.h"
#include "host/run_events_text.h"
#include "platform/values/shown_text.h"

namespace quirv::host::report {
namespace {

// How many characters of a name a table shows.
constexpr size_t kNameChars = 30;
// How many of the run's status: an undo, an approval and a reopening with
// their users and times.
constexpr size_t kStatusChars = 240;

// The display width of a shown text: its characters (UTF-8 lead bytes).
size_t Width(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A table: the first row its header; columns padded to their widest
// cell, those marked in `right` aligned right.
void Table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
           const std::vector<bool>& right) {
  std::vector<size_t> width;
  for (const auto& row : rows) {
    if (width.size() < row.size()) width.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Width(row[i]));
  }
  for (const auto& row : rows) {
    std::string line = "  ";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      const std::string pad(width[i] - Width(row[i]), ' ');
      const bool r = i < right.size() && right[i];
      if (r) line += pad;
      line += row[i];
      if (!r && i + 1 < row.size()) line += pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

std::string Shown(const std::string& s) { return ShownValue(s); }
std::string ShownName(const std::string& s) { return ShownValue(s, kNameChars); }

}  // namespace

void WriteText(const RunReport& rep, std::ostream& out) {
  const process::RunInfo& r = rep.run;
  out << "Payroll register of run " << r.run << "\n";
  out << "  Payroll " << Shown(r.type) << "/" << Shown(r.klass) << ", period "
      << Shown(r.year + "-" + r.month + "-" + r.period) << ", dispatch " << Shown(r.dispatch)
      << ", process concept " << Shown(r.concept_code) << ", " << Shown(r.mode) << " mode\n";
  out << "  Run by " << Shown(r.user) << " from " << Shown(r.started) << " to " << Shown(r.ended)
      << "; " << ShownValue(rep.status, kStatusChars) << "\n";
  out << "  Employees: " << GroupedCount(r.employees_visited) << " visited, "
      << GroupedCount(r.employees_vacation)
      << " on vacation (their lines each a novelty of its own)\n";
  out << "  Exceptions: " << rep.events.exceptions.size()
      << (rep.events.kept ? "" : " (not kept: journaled before the journal kept them)") << "\n";
  if (rep.novelties_now != r.novelties) {
    out << "  Note: the run wrote " << GroupedCount(r.novelties) << " novelties; the tables hold "
        << GroupedCount(rep.novelties_now)
        << " of its payroll period and dispatch now, and the figures are of those\n";
  }
  for (const process::RunException& e : rep.events.exceptions) {
    out << "    " << ExceptionLine(e, /*grouped=*/true) << "\n";
  }

  const Totals& t = rep.totals;
  out << "\nTotals (each apart)\n";
  Table(out,
        {{"", "NOVELTIES", "VALUE"},
         {"Earnings", GroupedCount(t.earning_novelties), GroupedCents(t.earnings)},
         {"Deductions", GroupedCount(t.deduction_novelties), GroupedCents(t.deductions)},
         {"Nets", GroupedCount(t.net_novelties), GroupedCents(t.nets)}},
        {false, true, true});

  out << "\nBy concept\n";
  std::vector<std::vector<std::string>> rows = {
      {"CONCEPT", "NAME", "NATURE", "NOVELTIES", "VALUE", "HOURS"}};
  for (const ConceptFigures& c : rep.concepts) {
    rows.push_back({Shown(c.code), ShownName(c.in_cpt ? c.name : "(no CPT row)"),
                    NatureName(c.nature), GroupedCount(c.novelties), GroupedCents(c.cents),
                    GroupedCents(c.hours_cents)});
  }
  Table(out, rows, {false, false, false, true, true, true});

  out << "\nBy employee (" << GroupedCount(static_cast<int64_t>(rep.employees.size())) << ")\n";
  if (!rep.events.vacations_kept) {
    out << "  The run's journal keeps how many employees were on vacation, not which\n";
  }
  rows = {
      {"EMPLOYEE", "NAME", "EARNINGS", "DEDUCTIONS", "NET", "NOVELTIES", "VACATION", "EXCEPTION"}};
  for (const EmployeeFigures& e : rep.employees) {
    rows.push_back({Shown(e.code), ShownName(e.name), GroupedCents(e.earnings),
                    GroupedCents(e.deductions), GroupedCents(e.net), GroupedCount(e.novelties),
                    e.on_vacation ? "yes" : "", e.exceptions});
  }
  Table(out, rows, {false, false, true, true, true, true, false, false});

  out << "\nWhat became of the lines, by concept (count and value: as read; rescaled: as "
         "written)\n";
  if (!rep.fates_kept) {
    out << "  The run's journal is forgotten: only its own novelties are known\n";
  }
  rows = {{"CONCEPT", "OWN NOVELTY", "RESCALED", "NETTED", "UNKNOWN CONCEPT", "NOT POSITIVE"}};
  for (const ConceptFates& f : rep.fates) {
    std::vector<std::string> row = {Shown(f.code)};
    for (const LineFate& x : f.fates) {
      row.push_back(x.count == 0 ? "-" : GroupedCount(x.count) + " " + GroupedCents(x.cents));
    }
    rows.push_back(std::move(row));
  }
  Table(out, rows, {false, true, true, true, true, true});

  const Comparison& cmp = rep.comparison;
  out << "\nCompared with ";
  if (!cmp.made) {
    out << "no run: " << ShownText(cmp.why_not) << "\n";
  } else {
    const process::RunInfo& a = cmp.against;
    out << "run " << a.run << " (period " << Shown(a.year + "-" + a.month + "-" + a.period)
        << ", dispatch " << Shown(a.dispatch) << ")\n";
    out << "  " << cmp.flagged << " employees flagged (net changed by more than "
        << Shown(cmp.threshold) << "%, new or missing): " << cmp.added << " new, " << cmp.missing
        << " missing\n";
    rows = {{"EMPLOYEE", "NAME", "NET BEFORE", "NET NOW", "CHANGE", "FLAG"}};
    for (const EmployeeChange& c : cmp.employees) {
      rows.push_back({Shown(c.code), ShownName(c.name),
                      c.before_present ? GroupedCents(c.before) : "-",
                      c.now_present ? GroupedCents(c.now) : "-", GroupedCents(c.now - c.before),
                      !c.before_present ? "new"
                      : !c.now_present  ? "missing"
                      : c.flagged       ? "changed"
                                        : ""});
    }
    Table(out, rows, {false, false, true, true, true, false});
    out << "  By concept\n";
    rows = {{"CONCEPT", "NAME", "BEFORE", "NOW", "CHANGE"}};
    for (const ConceptChange& c : cmp.concepts) {
      rows.push_back({Shown(c.code), ShownName(c.name), GroupedCents(c.before), GroupedCents(c.now),
                      GroupedCents(c.now - c.before)});
    }
    Table(out, rows, {false, false, true, true, true});
  }

  out << "\nMessages and answers: " << rep.events.prompts.size() << "\n";
  for (size_t i = 0; i < rep.events.prompts.size(); ++i) {
    out << "  " << i + 1 << ". " << PromptLine(rep.events.prompts[i]) << "\n";
  }
}

}  // namespace quirv::host::report
