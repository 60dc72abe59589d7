// The report of `quirv check`: the problems found in a payroll period, each
// with the row it was found in and what a run would do with it, shown as a
// table grouped by problem or as one JSON object.
#ifndef QUIRV_HOST_CHECK_CHECK_REPORT_H_
#define QUIRV_HOST_CHECK_CHECK_REPORT_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quirv::host {

// An error: a run would stop, or compute a wrong payroll. A warning: a run
// goes on and does something without a word that the payroll team may not
// expect.
enum class Severity { kError, kWarning };

// The kinds of problem, in the order in which the report shows them.
enum class ProblemKind {
  // Errors.
  kUnreadableValue,      // a stored value that its field cannot hold exactly
  kDuplicateEmployee,    // two EMP rows with one code under the key's text rules
  kNoPeriodControl,      // no CPR row for the payroll and period
  kPeriodDateMissing,    // F_INICIAL or F_FINAL is NULL
  kPeriodDatesReversed,  // F_INICIAL after F_FINAL
  kUnknownProcessConcept,
  kPassEndsEarly,    // the pass ends among the payroll's employees
  kWalkEndsEarly,    // a line walk ends among its employee's lines
  kKeyNotText,       // a key column holding a value other than text
  kValueOutOfRange,  // a value a run computes that its field cannot hold
  // Warnings.
  kLineConceptUnknown,   // the line's concept is not in CPT: deleted
  kLineNotPositive,      // the line's value is not above 0: deleted
  kLineNotVisited,       // the line's employee is not among the payroll's
  kSuspectCode,          // a code with leading spaces or control characters
  kNoveltyPurged,        // a novelty of the period that the purge deletes
  kRunRepeated,          // a journaled run whose novelties a rerun purges
  kDispatchExists,       // a TEV record already there for the dispatch
  kOptionNotRecognised,  // an option value that the process does not know
  kGroupingUnknown,      // Cpt_Agr_Liq names no grouping of CAD
  kSchemaUnchecked,      // tables made without the column checks of quirv init
};
constexpr size_t kProblemKinds =  // the last kind above, plus one
    static_cast<size_t>(ProblemKind::kSchemaUnchecked) + 1;

Severity SeverityOf(ProblemKind kind);
// A stable name for JSON ("unreadable_value") and a title for the table.
const char* KindName(ProblemKind kind);
const char* KindTitle(ProblemKind kind);

// One problem. The table and column names are the dictionary's (or
// literals): they outlive every report.
struct Problem {
  ProblemKind kind;
  std::string_view table;
  int64_t id = 0;  // the row's ID; 0 when there is no row (a missing CPR row)
  std::string_view column;
  // The stored value as the database gave it; empty for NULL or no row.
  std::optional<std::string> value;
  std::string shown;  // the value as the runtime's messages show it
  // What a run would do with it: one text of the report's, shared by every
  // problem that says the same (a rerun's purge alone may list millions).
  const std::string* action = nullptr;
};

// What was checked, for the report's head.
struct CheckedPayroll {
  std::string database;  // as it may be shown: no password
  std::string type, klass, year, month, period;
  std::string concept_code, dispatch;  // empty when not given
};

// What a run of the same flags would do, as far as the check can tell
// before it: the employees the pass visits and the lines their walks go
// through (a run that stops at an unreadable value gets no further than
// it), and where the pass ends.
struct Prediction {
  size_t employees_visited = 0;
  size_t lines_visited = 0;
  std::string pass_end;  // a sentence: the row the pass ends at and why
  // The row a run stops at, ended at its stop prompt (exit status 2): the
  // first, in the run's order, of the values it cannot read or store. The
  // counts above are then those of the run up to it. Empty table: none.
  std::string stop_table;
  int64_t stop_id = 0;  // 0: no row of the table (the totals to be written)
  std::string stop;     // a sentence: where and why
};

class CheckReport {
 public:
  CheckReport() = default;
  CheckReport(const CheckReport&) = delete;
  CheckReport& operator=(const CheckReport&) = delete;

  CheckedPayroll payroll;
  Prediction prediction;

  // Adds a problem, its action kept once for all the problems that share it.
  void Add(ProblemKind kind, std::string_view table, int64_t id, std::string_view column,
           std::optional<std::string> value, std::string shown, std::string_view action);
  // The same, with an action text that Action() gave.
  void Add(ProblemKind kind, std::string_view table, int64_t id, std::string_view column,
           std::optional<std::string> value, std::string shown, const std::string* action);
  // Adds a problem that Add() once gave to a holder (see HoldIn).
  void Add(Problem problem);
  // The report's own copy of an action text, one for every problem that
  // says it.
  const std::string* Action(std::string_view text);
  // While `held` is not nullptr, Add() appends to *held instead of the
  // report: the problems of a row that a run may or may not read.
  void HoldIn(std::vector<Problem>* held) { held_ = held; }
  bool holding() const { return held_ != nullptr; }

  // Orders the problems of each kind by table and row ID; problems of one
  // row keep the order in which they were added.
  void Sort();
  // The problems of one kind, in the report's order once Sort() has run.
  const std::vector<Problem>& OfKind(ProblemKind kind) const {
    return by_kind_[static_cast<size_t>(kind)];
  }

  size_t errors() const;
  size_t warnings() const;

 private:
  std::array<std::vector<Problem>, kProblemKinds> by_kind_;
  std::vector<Problem>* held_ = nullptr;
  std::unordered_set<std::string> actions_;  // nodes: the texts never move
};

// The report for a terminal: a head line with the counts, then one block per
// kind of problem with its count and its first `rows_per_kind` rows.
void PrintReport(const CheckReport& report, std::FILE* out, size_t rows_per_kind = 10);

// Writes the report as one JSON object with every problem, followed by a
// newline, in pieces as it goes (the whole object is never held in
// memory). False when a write failed.
bool WriteJsonReport(const CheckReport& report, std::FILE* out);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CHECK_CHECK_REPORT_H_
