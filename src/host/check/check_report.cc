#include "host/check/check_report.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <nlohmann/json.hpp>

#include "host/console_text.h"
#include "host/json_text.h"
#include "platform/values/shown_text.h"
#include "platform/values/text.h"

namespace quirv::host {

// Severity follows from the place in the enum: everything up to kValueOutOfRange is an error. A
// new error kind must go before that one, or this bound must move with it.
Severity SeverityOf(ProblemKind kind) {
  return kind <= ProblemKind::kValueOutOfRange ? Severity::kError : Severity::kWarning;
}

const char* KindName(ProblemKind kind) {
  // There is no default case, so a compiler with switch warnings on can point out a kind that was
  // added without a name. The return after the switch serves only values outside the enum.
  switch (kind) {
    case ProblemKind::kUnreadableValue:
      return "unreadable_value";
    case ProblemKind::kDuplicateEmployee:
      return "duplicate_employee";
    case ProblemKind::kNoPeriodControl:
      return "no_period_control";
    case ProblemKind::kPeriodDateMissing:
      return "period_date_missing";
    case ProblemKind::kPeriodDatesReversed:
      return "period_dates_reversed";
    case ProblemKind::kUnknownProcessConcept:
      return "unknown_process_concept";
    case ProblemKind::kLineConceptUnknown:
      return "line_concept_unknown";
    case ProblemKind::kLineNotPositive:
      return "line_not_positive";
    case ProblemKind::kLineNotVisited:
      return "line_not_visited";
    case ProblemKind::kSuspectCode:
      return "suspect_code";
    case ProblemKind::kNoveltyPurged:
      return "novelty_purged";
    case ProblemKind::kRunRepeated:
      return "run_repeated";
    case ProblemKind::kDispatchExists:
      return "dispatch_exists";
    case ProblemKind::kOptionNotRecognised:
      return "option_not_recognised";
    case ProblemKind::kPassEndsEarly:
      return "pass_ends_early";
    case ProblemKind::kWalkEndsEarly:
      return "walk_ends_early";
    case ProblemKind::kKeyNotText:
      return "key_not_text";
    case ProblemKind::kValueOutOfRange:
      return "value_out_of_range";
    case ProblemKind::kGroupingUnknown:
      return "grouping_unknown";
    case ProblemKind::kSchemaUnchecked:
      return "schema_unchecked";
  }
  return "unknown";
}

// The heading of a kind's block in the terminal report. The JSON report does not carry it, so
// rewording a title does not affect programs that read the JSON.
const char* KindTitle(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kUnreadableValue:
      return "Values a run cannot read exactly";
    case ProblemKind::kDuplicateEmployee:
      return "Employee codes held by more than one EMP row";
    case ProblemKind::kNoPeriodControl:
      return "No period control record";
    case ProblemKind::kPeriodDateMissing:
      return "Period dates missing";
    case ProblemKind::kPeriodDatesReversed:
      return "Period starts after it ends";
    case ProblemKind::kUnknownProcessConcept:
      return "Process concept missing from CPT";
    case ProblemKind::kLineConceptUnknown:
      return "Lines whose concept is missing from CPT";
    case ProblemKind::kLineNotPositive:
      return "Lines whose value is not positive";
    case ProblemKind::kLineNotVisited:
      return "Lines of employees outside the payroll";
    case ProblemKind::kSuspectCode:
      return "Codes with leading spaces or control characters";
    case ProblemKind::kNoveltyPurged:
      return "Novelties of the period already in NVN";
    case ProblemKind::kRunRepeated:
      return "Journaled run of the period that a rerun purges";
    case ProblemKind::kDispatchExists:
      return "Dispatch totals already recorded";
    case ProblemKind::kOptionNotRecognised:
      return "Option values the process does not recognise";
    case ProblemKind::kPassEndsEarly:
      return "Employee pass ending among the payroll's employees";
    case ProblemKind::kWalkEndsEarly:
      return "Line walks ending among their employee's lines";
    case ProblemKind::kKeyNotText:
      return "Key columns holding something other than text";
    case ProblemKind::kValueOutOfRange:
      return "Values a run computes that its fields cannot hold";
    case ProblemKind::kGroupingUnknown:
      return "Grouping of the process concept missing from CAD";
    case ProblemKind::kSchemaUnchecked:
      return "Tables without the column checks of quirv init";
  }
  return "";
}

void CheckReport::Add(ProblemKind kind, std::string_view table, int64_t id, std::string_view column,
                      std::optional<std::string> value, std::string shown,
                      std::string_view action) {
  // The action is stored in the report even while problems are being held, so a held problem can
  // be added later with its pointer unchanged.
  Add(kind, table, id, column, std::move(value), std::move(shown), Action(action));
}

void CheckReport::Add(ProblemKind kind, std::string_view table, int64_t id, std::string_view column,
                      std::optional<std::string> value, std::string shown,
                      const std::string* action) {
  Add(Problem{kind, table, id, column, std::move(value), std::move(shown), action});
}

// Every other Add() ends here, so this is the one place that chooses between the holder and the
// report. To move held problems into the report, call HoldIn(nullptr) first; otherwise they go
// back to the holder.
void CheckReport::Add(Problem problem) {
  if (held_ != nullptr) {
    held_->push_back(std::move(problem));
  } else {
    by_kind_[static_cast<size_t>(problem.kind)].push_back(std::move(problem));
  }
}

const std::string* CheckReport::Action(std::string_view text) {
  // If an equal text is already there, emplace adds nothing and gives the old one, so equal
  // actions share one address.
  return &*actions_.emplace(text).first;
}

void CheckReport::Sort() {
  // Tables compare by name and then rows by ID, so a problem without a row (ID 0) leads its table:
  // CPR 0, CPR 5, EMP 1. The kind need not be compared, as each list holds just one.
  const auto by_row = [](const Problem& a, const Problem& b) {
    return std::tie(a.table, a.id) < std::tie(b.table, b.id);
  };
  // Often found in that order already.
  for (std::vector<Problem>& kind : by_kind_) {
    if (!std::is_sorted(kind.begin(), kind.end(), by_row)) {
      std::stable_sort(kind.begin(), kind.end(), by_row);
    }
  }
}

size_t CheckReport::errors() const {
  size_t n = 0;
  for (size_t k = 0; k < kProblemKinds; ++k) {
    if (SeverityOf(static_cast<ProblemKind>(k)) == Severity::kError) n += by_kind_[k].size();
  }
  return n;
}

// Everything that is not an error. Like errors(), it does not see problems still in a holder.
size_t CheckReport::warnings() const {
  size_t n = 0;
  for (const std::vector<Problem>& kind : by_kind_) n += kind.size();
  return n - errors();
}

void PrintReport(const CheckReport& report, std::FILE* out, size_t rows_per_kind) {
  const CheckedPayroll& p = report.payroll;
  std::string head = "Checked payroll type " + p.type + ", class " + p.klass + ", year " + p.year +
                     ", month " + p.month + ", period " + p.period;
  if (!p.concept_code.empty()) head += ", concept " + p.concept_code;
  if (!p.dispatch.empty()) head += ", dispatch " + p.dispatch;
  std::fprintf(out, "%s in %s: %zu error%s, %zu warning%s\n", ShownText(head).c_str(),
               ShownValue(p.database, kShownPathChars).c_str(), report.errors(),
               report.errors() == 1 ? "" : "s", report.warnings(),
               report.warnings() == 1 ? "" : "s");
  const Prediction& pred = report.prediction;
  std::fprintf(out, "A run visits %zu employee%s and %zu line%s; %s\n", pred.employees_visited,
               pred.employees_visited == 1 ? "" : "s", pred.lines_visited,
               pred.lines_visited == 1 ? "" : "s", pred.pass_end.c_str());
  if (!pred.stop_table.empty()) {
    std::fprintf(out, "A run stops at %s (exit status 2)\n", ShownText(pred.stop).c_str());
  }

  for (size_t k = 0; k < kProblemKinds; ++k) {
    const auto kind = static_cast<ProblemKind>(k);
    const std::vector<Problem>& rows = report.OfKind(kind);
    if (rows.empty()) continue;
    std::fprintf(out, "\n%s %s: %zu\n", SeverityOf(kind) == Severity::kError ? "ERROR" : "WARNING",
                 KindTitle(kind), rows.size());
    const size_t shown = std::min(rows.size(), rows_per_kind);
    std::vector<std::vector<std::string>> lines = {
        {"table", "ID", "column", "value", "a run would"}};
    for (size_t i = 0; i < shown; ++i) {
      const Problem& r = rows[i];
      lines.push_back({std::string(r.table), r.id == 0 ? "-" : std::to_string(r.id),
                       std::string(r.column), r.column.empty() ? "" : ShownValue(r.shown),
                       ShownText(*r.action)});
    }
    // Padded by terminal columns: a wide character takes two.
    for (const std::string& line : TableLines(lines)) std::fprintf(out, "  %s\n", line.c_str());
    if (rows.size() > shown) {
      std::fprintf(out, "  ... and %zu more (--json lists every one)\n", rows.size() - shown);
    }
  }
}

bool WriteJsonReport(const CheckReport& report, std::FILE* out) {
  const CheckedPayroll& p = report.payroll;
  nlohmann::json payroll = nlohmann::json::object();
  SetJsonText(payroll, "database", p.database);
  SetJsonText(payroll, "type", p.type);
  SetJsonText(payroll, "class", p.klass);
  SetJsonText(payroll, "year", p.year);
  SetJsonText(payroll, "month", p.month);
  SetJsonText(payroll, "period", p.period);
  if (!p.concept_code.empty()) SetJsonText(payroll, "concept", p.concept_code);
  if (!p.dispatch.empty()) SetJsonText(payroll, "dispatch", p.dispatch);
  // Written in pieces of about 64 KiB.
  std::string text;
  bool ok = true;
  auto flush = [&](size_t at_least) {
    if (text.size() < at_least) return;
    ok &= std::fwrite(text.data(), 1, text.size(), out) == text.size();
    text.clear();
  };
  // The keys in the order of their names, as the JSON library writes them.
  const Prediction& pred = report.prediction;
  const nlohmann::json predicted = {
      {"employees_visited", pred.employees_visited},
      {"lines_visited", pred.lines_visited},
      {"pass_end", pred.pass_end},
      {"stops_at",
       pred.stop_table.empty()
           ? nlohmann::json(nullptr)
           : nlohmann::json{{"table", pred.stop_table}, {"id", pred.stop_id}, {"why", pred.stop}}}};
  const auto dump = [](const nlohmann::json& j) { return DumpJson(j); };
  text += "{\"errors\":" + std::to_string(report.errors()) + ",\"payroll\":" + dump(payroll) +
          ",\"predicted\":" + dump(predicted) + ",\"problems\":[";
  bool first = true;
  auto write = [&](const Problem& r) {
    text += first ? "{" : ",{";
    first = false;
    AppendJsonText(&text, "action", *r.action);
    text += ',';
    AppendJsonText(&text, "column", r.column);
    text += ",\"id\":";
    text += r.id == 0 ? std::string("null") : std::to_string(r.id);
    text.append(",\"kind\":\"").append(KindName(r.kind)).append("\",\"severity\":\"");
    text += SeverityOf(r.kind) == Severity::kError ? "error" : "warning";
    text += "\",";
    AppendJsonText(&text, "shown", r.shown);
    text += ',';
    AppendJsonText(&text, "table", r.table);
    if (r.value) {
      text += ',';
      AppendJsonText(&text, "value", *r.value);
    } else {
      text += ",\"value\":null";
    }
    text += '}';
    flush(64 * 1024);
  };
  for (size_t k = 0; k < kProblemKinds; ++k) {
    for (const Problem& r : report.OfKind(static_cast<ProblemKind>(k))) write(r);
  }
  text += "],\"warnings\":" + std::to_string(report.warnings()) + "}\n";
  flush(0);
  return ok && std::fflush(out) == 0;
}

}  // namespace quirv::host
