/*
 * Gathers the problems of a check and writes them as aligned text or as JSON. Problems point to
 * their action texts, which the report keeps once each, so they must not outlive it. Severity is
 * not stored but follows from the kind. The JSON lists the problems in their current order, so
 * Sort has to run first if that order matters; the text report groups them by kind itself.
 */
#include "host/check_report.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace quirv::host {

// Severity rests on the order in which the kinds are declared: a kind placed up to
// kUnknownProcessConcept is an error, one placed after it a warning.
Severity SeverityOf(ProblemKind kind) {
  return kind <= ProblemKind::kUnknownProcessConcept ? Severity::kError : Severity::kWarning;
}

// These names are the "kind" values of the JSON report, so changing one changes what its readers
// see.
const char* KindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kUnreadableValue: return "unreadable_value";
    case ProblemKind::kDuplicateEmployee: return "duplicate_employee";
    case ProblemKind::kNoPeriodControl: return "no_period_control";
    case ProblemKind::kPeriodDateMissing: return "period_date_missing";
    case ProblemKind::kPeriodDatesReversed: return "period_dates_reversed";
    case ProblemKind::kUnknownProcessConcept: return "unknown_process_concept";
    case ProblemKind::kLineConceptUnknown: return "line_concept_unknown";
    case ProblemKind::kLineNotPositive: return "line_not_positive";
    case ProblemKind::kLineNotVisited: return "line_not_visited";
    case ProblemKind::kSuspectCode: return "suspect_code";
    case ProblemKind::kNoveltyPurged: return "novelty_purged";
    case ProblemKind::kDispatchExists: return "dispatch_exists";
    case ProblemKind::kOptionNotRecognised: return "option_not_recognised";
  }
  return "unknown";
}

const char* KindTitle(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kUnreadableValue: return "Values a run cannot read exactly";
    case ProblemKind::kDuplicateEmployee: return "Employee codes held by more than one EMP row";
    case ProblemKind::kNoPeriodControl: return "No period control record";
    case ProblemKind::kPeriodDateMissing: return "Period dates missing";
    case ProblemKind::kPeriodDatesReversed: return "Period starts after it ends";
    case ProblemKind::kUnknownProcessConcept: return "Process concept missing from CPT";
    case ProblemKind::kLineConceptUnknown: return "Lines whose concept is missing from CPT";
    case ProblemKind::kLineNotPositive: return "Lines whose value is not positive";
    case ProblemKind::kLineNotVisited: return "Lines of employees outside the payroll";
    case ProblemKind::kSuspectCode: return "Codes with leading spaces or control characters";
    case ProblemKind::kNoveltyPurged: return "Novelties of the period already in NVN";
    case ProblemKind::kDispatchExists: return "Dispatch totals already recorded";
    case ProblemKind::kOptionNotRecognised: return "Option values the process does not recognise";
  }
  return "";
}

void CheckReport::Add(ProblemKind kind, std::string_view table, int64_t id,
                      std::string_view column, std::optional<std::string> value,
                      std::string shown, std::string_view action) {
  Add(kind, table, id, column, std::move(value), std::move(shown), Action(action));
}

// Takes a pointer obtained from Action, so a caller that adds many rows with one action looks the
// text up once. Only the pointer is kept.
void CheckReport::Add(ProblemKind kind, std::string_view table, int64_t id,
                      std::string_view column, std::optional<std::string> value,
                      std::string shown, const std::string* action) {
  problems.push_back({kind, table, id, column, std::move(value), std::move(shown), action});
}

const std::string* CheckReport::Action(std::string_view text) {
  // An equal text gives back the element already there, so a thousand rows with one action share
  // one string. The text is copied in, so the caller may pass a temporary.
  return &*actions_.emplace(text).first;
}

void CheckReport::Sort() {
  const auto before = [](const Problem& a, const Problem& b) {
    return std::tie(a.kind, a.table, a.id) < std::tie(b.kind, b.table, b.id);
  };
  // Often found in order already.
  if (!std::is_sorted(problems.begin(), problems.end(), before)) {
    // Stable, so the problems of one row, equal in kind, table and ID, stay in the order they were
    // added, just as when the sort is skipped.
    std::stable_sort(problems.begin(), problems.end(), before);
  }
}

int CheckReport::errors() const {
  return static_cast<int>(std::count_if(problems.begin(), problems.end(), [](const Problem& p) {
    return SeverityOf(p.kind) == Severity::kError;
  }));
}

int CheckReport::warnings() const {
  return static_cast<int>(problems.size()) - errors();
}

namespace {

std::string Pad(const std::string& s, size_t width) {
  // Widths are in characters, not bytes. The test below also keeps the unsigned subtraction from
  // wrapping: "EMP" at width 5 gets two spaces, at width 2 it comes back unchanged.
  const size_t n = CharCount(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

}  // namespace

void PrintReport(const CheckReport& report, std::FILE* out, size_t rows_per_kind) {
  const CheckedPayroll& p = report.payroll;
  std::string head = "Checked payroll type " + p.type + ", class " + p.klass + ", year " +
                     p.year + ", month " + p.month + ", period " + p.period;
  if (!p.concept_code.empty()) head += ", concept " + p.concept_code;
  if (!p.dispatch.empty()) head += ", dispatch " + p.dispatch;
  std::fprintf(out, "%s in %s: %d error%s, %d warning%s\n", head.c_str(), p.database.c_str(),
               report.errors(), report.errors() == 1 ? "" : "s", report.warnings(),
               report.warnings() == 1 ? "" : "s");

  // Ordered by kind, which puts the error sections before the warnings. Within a kind the rows
  // keep the report's order.
  std::map<ProblemKind, std::vector<const Problem*>> groups;
  for (const Problem& problem : report.problems) groups[problem.kind].push_back(&problem);
  for (const auto& [kind, rows] : groups) {
    std::fprintf(out, "\n%s %s: %zu\n",
                 SeverityOf(kind) == Severity::kError ? "ERROR" : "WARNING", KindTitle(kind),
                 rows.size());
    // The section's heading gives the full count and the table stops here: with 25 rows and a
    // limit of 20, 20 are printed and the last line says 5 more. A limit of 0 leaves just the
    // column titles and that line.
    const size_t shown = std::min(rows.size(), rows_per_kind);
    using Line = std::array<std::string, 5>;
    // The titles are a row like the others, so a column is at least as wide as its title.
    std::vector<Line> lines = {{"table", "ID", "column", "value", "a run would"}};
    for (size_t i = 0; i < shown; ++i) {
      const Problem& r = *rows[i];
      // An ID of 0 stands for a problem tied to no single row. Without a column the value cell
      // stays blank, since an absent value may have been given the shown text NULL.
      lines.push_back({std::string(r.table), r.id == 0 ? "-" : std::to_string(r.id),
                       std::string(r.column), r.column.empty() ? "" : r.shown, *r.action});
    }
    std::array<size_t, 5> width{};
    for (const Line& l : lines) {
      // The action, fifth and last, is neither measured nor padded, so a long one does not widen
      // the table.
      for (size_t c = 0; c < 4; ++c) width[c] = std::max(width[c], CharCount(l[c]));
    }
    for (const Line& l : lines) {
      std::string text = "  ";
      for (size_t c = 0; c < 4; ++c) text += Pad(l[c], width[c]) + "  ";
      text += l[4];
      std::fprintf(out, "%s\n", text.c_str());
    }
    if (rows.size() > shown) {
      std::fprintf(out, "  ... and %zu more (--json lists every one)\n", rows.size() - shown);
    }
  }
}

namespace {

// A JSON string. Printable ASCII goes out as it is; anything else as the
// JSON library writes it, a byte that is not UTF-8 as U+FFFD.
void JsonString(std::string_view s, std::string* out) {
  // A byte from 0x80 up fails this test whether char is signed or not: it is either negative or
  // above 0x7F. Quotes and backslashes are left to the library because they need escaping.
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out->append(1, '"').append(s).append(1, '"');
  } else {
    // With the library's default handler a byte that is not UTF-8 would throw and cut the report
    // short.
    out->append(nlohmann::json(std::string(s)).dump(-1, ' ', false,
                                                     nlohmann::json::error_handler_t::replace));
  }
}

}  // namespace

bool WriteJsonReport(const CheckReport& report, std::FILE* out) {
  const CheckedPayroll& p = report.payroll;
  nlohmann::json payroll = {{"database", p.database}, {"type", p.type},   {"class", p.klass},
                            {"year", p.year},         {"month", p.month}, {"period", p.period}};
  // An empty concept or dispatch leaves its key out rather than giving "".
  if (!p.concept_code.empty()) payroll["concept"] = p.concept_code;
  if (!p.dispatch.empty()) payroll["dispatch"] = p.dispatch;
  // Written in pieces of about 64 KiB.
  std::string text;
  bool ok = true;
  // Writes the pending text once it has reached the given size; 0 writes whatever is left.
  auto flush = [&](size_t at_least) {
    if (text.size() < at_least) return;
    // A short write makes the result false for good: later pieces are still tried, but their
    // success cannot turn it back.
    ok &= std::fwrite(text.data(), 1, text.size(), out) == text.size();
    text.clear();
  };
  // The keys in the order of their names, as the JSON library writes them.
  text += "{\"errors\":" + std::to_string(report.errors()) + ",\"payroll\":" +
          payroll.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
          ",\"problems\":[";
  bool first = true;
  for (const Problem& r : report.problems) {
    text += first ? "{\"action\":" : ",{\"action\":";
    first = false;
    JsonString(*r.action, &text);
    text += ",\"column\":";
    JsonString(r.column, &text);
    text += ",\"id\":";
    // The same 0 that the text report prints as a dash.
    text += r.id == 0 ? std::string("null") : std::to_string(r.id);
    text.append(",\"kind\":\"").append(KindName(r.kind)).append("\",\"severity\":\"");
    text += SeverityOf(r.kind) == Severity::kError ? "error" : "warning";
    text += "\",\"shown\":";
    JsonString(r.shown, &text);
    text += ",\"table\":";
    JsonString(r.table, &text);
    text += ",\"value\":";
    // Keeps a missing value (null) apart from an empty text (""), which the shown text alone need
    // not do.
    if (r.value) {
      JsonString(*r.value, &text);
    } else {
      text += "null";
    }
    text += '}';
    flush(64 * 1024);
  }
  text += "],\"warnings\":" + std::to_string(report.warnings()) + "}\n";
  flush(0);
  // Written bytes may still sit in the stream's buffer, so a full disk may come to light only at
  // this flush. It is skipped when a write has already failed.
  return ok && std::fflush(out) == 0;
}

}  // namespace quirv::host
