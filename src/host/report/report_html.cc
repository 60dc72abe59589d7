#include "host/report/report_html.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/report/amount_text.h"
#include "host/run_events_text.h"
#include "platform/values/shown_text.h"

namespace quirv::host::report {
namespace {

const char kStyle[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin-bottom: 0.2em; }
h2 { font-size: 1.1em; margin-top: 1.6em; border-bottom: 1px solid #999; }
.status { font-weight: bold; }
.status.done { color: #1a6b1a; }
.status.undone { color: #a11; }
table { border-collapse: collapse; margin: 0.4em 0; }
th, td { border: 1px solid #bbb; padding: 0.15em 0.5em; vertical-align: top; }
th { background: #eee; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.t { max-width: 28em; overflow-wrap: anywhere; }
tr.flag td { background: #fff3cd; }
.exceptions li { color: #a11; }
.note { color: #555; }
svg text { font-size: 11px; font-family: sans-serif; }
@media print {
  body { margin: 0; }
  section { break-before: page; page-break-before: always; }
  section.first { break-before: auto; page-break-before: auto; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; page-break-inside: avoid; }
}
)";

std::string N(int64_t cents) { return "<td class=\"n\">" + GroupedCents(cents) + "</td>"; }
std::string C(int64_t count) { return "<td class=\"n\">" + GroupedCount(count) + "</td>"; }
std::string T(const std::string& text) { return "<td class=\"t\">" + HtmlText(text) + "</td>"; }

void Head(std::ostream& out, const std::vector<const char*>& columns) {
  out << "<thead><tr>";
  for (const char* c : columns) out << "<th>" << c << "</th>";
  out << "</tr></thead>\n<tbody>\n";
}

// Bars of each concept's total, this run's beside the earlier run's.
void ConceptChart(std::ostream& out, const RunReport& rep) {
  struct Bar {
    std::string code;
    int64_t now, before;
  };
  std::vector<Bar> bars;
  const bool compared = rep.comparison.made;
  if (compared) {
    for (const ConceptChange& c : rep.comparison.concepts)
      bars.push_back({c.code, c.now, c.before});
  } else {
    for (const ConceptFigures& c : rep.concepts) bars.push_back({c.code, c.cents, 0});
  }
  int64_t top = 1;
  for (const Bar& b : bars)
    top = std::max({top, b.now < 0 ? -b.now : b.now, b.before < 0 ? -b.before : b.before});
  const int label = 70, width = 420, value = 150, row = compared ? 26 : 16;
  const int height = static_cast<int>(bars.size()) * row + 24;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" << label + width + value
      << "\" height=\"" << height << "\" aria-label=\"Totals per concept\">\n";
  int y = 4;
  auto length = [&](int64_t v) {
    const double m = static_cast<double>(v < 0 ? -v : v) / static_cast<double>(top);
    return std::max(1, static_cast<int>(m * width));
  };
  for (const Bar& b : bars) {
    out << "<text x=\"0\" y=\"" << y + 11 << "\">" << HtmlText(ShownValue(b.code, 8)) << "</text>";
    out << "<rect x=\"" << label << "\" y=\"" << y << "\" width=\"" << length(b.now)
        << "\" height=\"11\" fill=\"#2f6fb0\"/>";
    out << "<text x=\"" << label + length(b.now) + 4 << "\" y=\"" << y + 10 << "\">"
        << GroupedCents(b.now) << "</text>\n";
    if (compared) {
      out << "<rect x=\"" << label << "\" y=\"" << y + 12 << "\" width=\"" << length(b.before)
          << "\" height=\"9\" fill=\"#b0b0b0\"/>";
      out << "<text x=\"" << label + length(b.before) + 4 << "\" y=\"" << y + 20 << "\">"
          << GroupedCents(b.before) << "</text>\n";
    }
    y += row;
  }
  out << "<rect x=\"" << label << "\" y=\"" << y + 4 << "\" width=\"10\" height=\"8\" "
      << "fill=\"#2f6fb0\"/><text x=\"" << label + 14 << "\" y=\"" << y + 12
      << "\">this run</text>";
  if (compared) {
    out << "<rect x=\"" << label + 90 << "\" y=\"" << y + 4 << "\" width=\"10\" height=\"8\" "
        << "fill=\"#b0b0b0\"/><text x=\"" << label + 104 << "\" y=\"" << y + 12 << "\">run "
        << rep.comparison.against.run << "</text>";
  }
  out << "</svg>\n";
}

// How many employees' nets fall in each of 20 equal ranges between the
// lowest and the highest net novelty.
void NetHistogram(std::ostream& out, const RunReport& rep) {
  constexpr int kBins = 20;
  int64_t low = 0, high = 0;
  bool any = false;
  for (const EmployeeFigures& e : rep.employees) {
    if (e.novelties == 0) continue;
    low = any ? std::min(low, e.net) : e.net;
    high = any ? std::max(high, e.net) : e.net;
    any = true;
  }
  if (!any) {
    out << "<p class=\"note\">No employee has novelties.</p>\n";
    return;
  }
  std::vector<int64_t> bins(kBins, 0);
  const __int128 span = static_cast<__int128>(high) - low + 1;
  for (const EmployeeFigures& e : rep.employees) {
    if (e.novelties == 0) continue;
    ++bins[static_cast<size_t>((static_cast<__int128>(e.net) - low) * kBins / span)];
  }
  const int64_t top = std::max<int64_t>(1, *std::max_element(bins.begin(), bins.end()));
  // The tallest bar's count stands above it, inside the picture.
  const int bar = 26, height = 160, above = 14;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" << kBins * bar + 20
      << "\" height=\"" << above + height + 40 << "\" aria-label=\"Employees by net\">\n";
  for (int i = 0; i < kBins; ++i) {
    const int h = bins[i] == 0 ? 0 : std::max(1, static_cast<int>(bins[i] * height / top));
    out << "<rect x=\"" << i * bar + 10 << "\" y=\"" << above + height - h << "\" width=\"" << bar - 2
        << "\" height=\"" << h << "\" fill=\"#2f6fb0\"><title>" << bins[i]
        << " employees</title></rect>";
    if (bins[i] > 0) {
      out << "<text x=\"" << i * bar + 12 << "\" y=\"" << above + height - h - 2 << "\">" << bins[i]
          << "</text>";
    }
    out << "\n";
  }
  out << "<text x=\"10\" y=\"" << above + height + 16 << "\">" << GroupedCents(low)
      << "</text><text x=\"" << kBins * bar - 100 << "\" y=\"" << above + height + 16 << "\">"
      << GroupedCents(high)
      << "</text></svg>\n";
}

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string out;
  for (char c : ShownText(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void WriteHtml(const RunReport& rep, std::ostream& out) {
  const process::RunInfo& r = rep.run;
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      << "style-src 'unsafe-inline'; img-src data:\">\n"
      << "<title>Payroll register, run " << r.run << "</title>\n<style>" << kStyle
      << "</style></head>\n<body>\n";
  out << "<section class=\"first\" id=\"run\">\n<h1>Payroll register of run " << r.run
      << "</h1>\n<p>Payroll " << HtmlText(r.type) << "/" << HtmlText(r.klass) << ", period "
      << HtmlText(r.year + "-" + r.month + "-" + r.period) << ", dispatch " << HtmlText(r.dispatch)
      << ", process concept " << HtmlText(r.concept_code) << ", " << HtmlText(r.mode)
      << " mode.<br>Run by " << HtmlText(r.user) << " from " << HtmlText(r.started) << " to "
      << HtmlText(r.ended) << ". Status: <span class=\"status "
      << (r.undone_at.empty() ? "done" : "undone") << "\" id=\"status\">" << HtmlText(rep.status)
      << "</span><br>Employees: " << GroupedCount(r.employees_visited) << " visited, "
      << GroupedCount(r.employees_vacation) << " on vacation.</p>\n";
  if (rep.novelties_now != r.novelties) {
    out << "<p class=\"note\">The run wrote " << GroupedCount(r.novelties)
        << " novelties; the tables hold " << GroupedCount(rep.novelties_now)
        << " of its payroll period and dispatch now, and the figures are of those.</p>\n";
  }
  const Totals& t = rep.totals;
  out << "<h2>Totals</h2>\n<table id=\"totals\">";
  Head(out, {"", "Novelties", "Value"});
  out << "<tr id=\"total-earnings\"><th>Earnings</th>" << C(t.earning_novelties) << N(t.earnings)
      << "</tr>\n<tr id=\"total-deductions\"><th>Deductions</th>" << C(t.deduction_novelties)
      << N(t.deductions) << "</tr>\n<tr id=\"total-nets\"><th>Nets</th>" << C(t.net_novelties)
      << N(t.nets) << "</tr>\n</tbody></table>\n";
  out << "<h2>Exceptions: <span id=\"exception-count\">" << rep.events.exceptions.size()
      << "</span></h2>\n";
  if (!rep.events.kept) {
    out << "<p class=\"note\">Not kept: the run was journaled before the journal kept them.</p>\n";
  }
  if (!rep.events.exceptions.empty()) {
    out << "<ul class=\"exceptions\" id=\"exceptions\">\n";
    for (const process::RunException& e : rep.events.exceptions) {
      out << "<li>" << HtmlText(ExceptionLine(e, /*grouped=*/true)) << "</li>\n";
    }
    out << "</ul>\n";
  }
  out << "</section>\n<section id=\"charts\">\n<h2>Totals per concept</h2>\n";
  ConceptChart(out, rep);
  out << "<h2>Employees by net</h2>\n";
  NetHistogram(out, rep);
  out << "</section>\n<section id=\"concepts\">\n<h2>By concept</h2>\n<table>";
  Head(out, {"Concept", "Name", "Nature", "Novelties", "Value", "Hours"});
  for (const ConceptFigures& c : rep.concepts) {
    out << "<tr>" << T(c.code) << T(c.in_cpt ? c.name : "(no CPT row)") << "<td>"
        << NatureName(c.nature) << "</td>" << C(c.novelties) << N(c.cents) << N(c.hours_cents)
        << "</tr>\n";
  }
  out << "</tbody></table>\n</section>\n<section id=\"employees\">\n<h2>By employee</h2>\n"
      << "<table id=\"employee-table\">";
  if (!rep.events.vacations_kept) {
    out << "<p class=\"note\">The run's journal keeps how many employees were on vacation, not "
           "which.</p>\n";
  }
  Head(out,
       {"Employee", "Name", "Earnings", "Deductions", "Net", "Novelties", "Vacation", "Exception"});
  for (const EmployeeFigures& e : rep.employees) {
    out << "<tr" << (e.exceptions.empty() ? "" : " class=\"flag\"") << ">" << T(e.code) << T(e.name)
        << N(e.earnings) << N(e.deductions) << N(e.net) << C(e.novelties)
        << T(e.on_vacation ? "yes" : "") << T(e.exceptions) << "</tr>\n";
  }
  out << "</tbody></table>\n</section>\n<section id=\"lines\">\n<h2>What became of the lines"
      << "</h2>\n";
  if (!rep.fates_kept) {
    out << "<p class=\"note\">The run's journal is forgotten: only its own novelties are "
           "known.</p>\n";
  }
  out << "<table>";
  Head(out, {"Concept", "Own novelty", "Rescaled", "Netted", "Unknown concept", "Not positive"});
  for (const ConceptFates& f : rep.fates) {
    out << "<tr>" << T(f.code);
    for (const LineFate& x : f.fates) {
      out << "<td class=\"n\">"
          << (x.count == 0 ? "-" : GroupedCount(x.count) + " &middot; " + GroupedCents(x.cents))
          << "</td>";
    }
    out << "</tr>\n";
  }
  out << "</tbody></table>\n</section>\n<section id=\"comparison\">\n<h2>Compared with ";
  const Comparison& cmp = rep.comparison;
  if (!cmp.made) {
    out << "no run</h2>\n<p class=\"note\">" << HtmlText(cmp.why_not) << "</p>\n";
  } else {
    const process::RunInfo& a = cmp.against;
    out << "run " << a.run << " (period " << HtmlText(a.year + "-" + a.month + "-" + a.period)
        << ")</h2>\n<p>" << cmp.flagged << " employees flagged (net changed by more than "
        << HtmlText(cmp.threshold) << "%, new or missing): " << cmp.added << " new, " << cmp.missing
        << " missing.</p>\n<table id=\"changes\">";
    Head(out, {"Employee", "Name", "Net before", "Net now", "Change", "Flag"});
    for (const EmployeeChange& c : cmp.employees) {
      out << "<tr" << (c.flagged ? " class=\"flag\"" : "") << ">" << T(c.code) << T(c.name)
          << (c.before_present ? N(c.before) : "<td class=\"n\">-</td>")
          << (c.now_present ? N(c.now) : "<td class=\"n\">-</td>") << N(c.now - c.before) << "<td>"
          << (!c.before_present ? "new"
              : !c.now_present  ? "missing"
              : c.flagged       ? "changed"
                                : "")
          << "</td></tr>\n";
    }
    out << "</tbody></table>\n<table>";
    Head(out, {"Concept", "Name", "Before", "Now", "Change"});
    for (const ConceptChange& c : cmp.concepts) {
      out << "<tr>" << T(c.code) << T(c.name) << N(c.before) << N(c.now) << N(c.now - c.before)
          << "</tr>\n";
    }
    out << "</tbody></table>\n";
  }
  out << "</section>\n<section id=\"messages\">\n<h2>Messages and answers: "
      << rep.events.prompts.size() << "</h2>\n<ol>\n";
  for (const process::RunPrompt& p : rep.events.prompts) {
    out << "<li>" << HtmlText(PromptLine(p)) << "</li>\n";
  }
  out << "</ol>\n</section>\n</body></html>\n";
}

}  // namespace quirv::host::report
