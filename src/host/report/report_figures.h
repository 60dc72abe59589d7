// The figures of the payroll register of a journaled run, gathered from
// the journal and the tables: the run, its novelties by concept and by
// employee, what became of its lines, the comparison with an earlier run,
// and its exceptions, messages and answers.
//
// The novelties of a run are the NVN rows of its payroll period and
// dispatch as the tables hold them now (a run purges the period's earlier
// novelties of every employee it visits, so they are the run's until a
// later run of the period or an edit replaces them; `novelties_now` beside
// the run's own count shows it). Each novelty's value and hours count as
// cents, as quirv shows money (taken to 15 significant digits, rounded half
// away from zero); every sum is exact, made in SQL with GROUP BY.
//
// A novelty of the run's process concept is a net; any other novelty is an
// earning when its concept's CPT.NATURALEZA is "1", a deduction otherwise
// (no CPT row included). Earnings, deductions and nets are summed apart.
#ifndef QUIRV_HOST_REPORT_REPORT_FIGURES_H_
#define QUIRV_HOST_REPORT_REPORT_FIGURES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/session/session.h"
#include "platform/status.h"
#include "process/journal_events.h"
#include "process/journal_tools.h"

namespace quirv::host::report {

enum class Nature { kEarning, kDeduction, kNet };
// "earning", "deduction", "net".
const char* NatureName(Nature n);

struct ConceptFigures {
  std::string code, name;  // CPT.CONCEPTO, CPT.NOMBRE (empty without a CPT row)
  bool in_cpt = false;
  Nature nature = Nature::kDeduction;
  int64_t novelties = 0;
  int64_t cents = 0, hours_cents = 0;
};

struct Totals {
  int64_t earnings = 0, deductions = 0, nets = 0;  // cents, never added together
  int64_t earning_novelties = 0, deduction_novelties = 0, net_novelties = 0;
};

struct EmployeeFigures {
  std::string code, name;  // EMP.EMPLEADO; CLIP(APELLIDO) + " " + CLIP(NOMBRE)
  int64_t earnings = 0, deductions = 0, net = 0;  // cents
  int64_t novelties = 0;
  std::string exceptions;  // the kinds of its exceptions, "; " between them
  // Its vacation indicator was set in the run: no net was evaluated for it
  // (from the journal; always false for a run journaled before it kept
  // who, RunReport::events.vacations_kept false).
  bool on_vacation = false;
};

// What became of the run's lines of one concept, from its journal: how
// many and their values as read (cents).
struct LineFate {
  int64_t count = 0, cents = 0;
};
enum FateKind {
  kFateOwnNovelty = 0,   // a novelty of its own (from NVN: the concept's novelties)
  kFateRescaled = 1,     // rescaled in place; cents: the values written
  kFateNetted = 2,       // folded into the employee's net and deleted
  kFateUnknown = 3,      // deleted: its concept is in no CPT row
  kFateNotPositive = 4,  // deleted: its value is not positive
  kFateCount = 5
};
// "own_novelty", "rescaled", "netted", "deleted_unknown_concept",
// "deleted_not_positive".
const char* FateName(int kind);
struct ConceptFates {
  std::string code;
  LineFate fates[kFateCount];
};

struct EmployeeChange {
  std::string code, name;
  bool before_present = false, now_present = false;  // has novelties then, now
  int64_t before = 0, now = 0;                       // its net novelties, cents
  bool flagged = false;  // changed by more than the threshold, new, or missing
};

struct ConceptChange {
  std::string code, name;
  int64_t before = 0, now = 0;  // cents
};

struct Comparison {
  bool made = false;
  std::string why_not;  // when not made: why
  process::RunInfo against;
  std::string threshold;                  // percent, as given
  std::vector<EmployeeChange> employees;  // every employee with novelties then or now
  std::vector<ConceptChange> concepts;
  int64_t flagged = 0, added = 0, missing = 0;
};

// The status of a dry run's report.
extern const char* const kPreviewStatus;

struct RunReport {
  process::RunInfo run;
  // "done", "undone by U at T", "forgotten at T", "dry run: ..."
  std::string status;
  int64_t novelties_now = 0;             // NVN rows of its payroll period and dispatch now
  std::vector<ConceptFigures> concepts;  // by code
  Totals totals;
  std::vector<EmployeeFigures> employees;  // by code
  bool fates_kept = false;                 // false when the run's images are forgotten
  std::vector<ConceptFates> fates;         // by code
  Comparison comparison;
  process::RunEvents events;
};

struct ReportRequest {
  int64_t run = 0;
  int64_t against = 0;           // 0: the previous journaled run of the payroll type and class
  std::string threshold = "10";  // percent: a decimal, not negative
  // The run is a dry run's, read from inside its transaction before the
  // rollback (process/run_process.h, RunRequest::preview): its status says
  // so.
  bool preview = false;
};

// Gathers the report of run `request.run`, reading without a lock.
// Fails, naming why, for a database without a journal, a run that is not
// in it, an --against run that is not in it, is of another payroll type
// or class or of the same period, or is undone, a threshold that is not a
// percent with at most two decimals, or a failed read. Without --against,
// the run compared with is the latest earlier one of the payroll type and
// class, of another period, not undone; `comparison.why_not` says so when
// there is none. REQUIRES: request.run > 0, and `session` has no
// transaction open, or, for a preview, the dry run's own.
Status GatherReport(Session& session, const ReportRequest& request, RunReport* report);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_REPORT_FIGURES_H_
