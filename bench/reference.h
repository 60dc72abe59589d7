// The set-based SQL reference run: what a careful payroll team would write
// instead of Quirv, a few statements over whole sets, computing the same
// novelties (numbering included), line changes and dispatch totals for the
// demo payroll.
#ifndef QUIRV_BENCH_REFERENCE_H_
#define QUIRV_BENCH_REFERENCE_H_

#include <string>
#include <vector>

#include "platform/drivers/driver.h"

namespace quirv::bench {

struct ReferenceRun {
  std::string type = "01", klass = "1", year = "2026", month = "12", period = "1";
  std::string dispatch = "01", concept_code = "9000", user = "bench";
  // On PostgreSQL, the staged form instead of the one statement: the
  // employees and the period's lines of those employees staged once in
  // analyzed temporary tables, then the nets, novelties and line changes
  // from them. SQLite has the one form.
  bool staged = false;
};

// One statement of the reference, with a short name for the timings. When
// `mark` is set, that query runs just before the statement, and its one
// value stands for "{mark}" in the statements that follow.
struct ReferenceStatement {
  std::string name, sql, mark;
};

// The session settings that suit the reference best on `db`'s dialect,
// within the same 64 MiB memory budget as Quirv's run.
std::vector<std::string> ReferenceSettings(Connection& db, bool staged);

// The statements of the reference run on `db`'s dialect, in order. The
// options of the process concept and the period's dates are read from the
// database first.
std::vector<ReferenceStatement> ReferenceStatements(Connection& db, const ReferenceRun& run,
                                                    std::string* error);

// The reference of the payroll register of a run of `run`'s payroll period
// and dispatch: the GROUP BYs that a careful engineer would write for its
// figures over the run's NVN rows (by concept, with the concept's name and
// nature; by employee, earnings, deductions and net apart, with the
// employee's name), and its count of novelties. The fates of the lines,
// which live in the journal's packed images, have no SQL reference.
std::vector<std::string> ReportReferenceStatements(Connection& db, const ReferenceRun& run);

}  // namespace quirv::bench

#endif  // QUIRV_BENCH_REFERENCE_H_
