// The set-based SQL reference run: what a payroll team would write instead
// of Quirv, a few statements over whole sets, computing the same novelties,
// line changes and dispatch totals for the demo payroll.
#ifndef QUIRV_BENCH_REFERENCE_H_
#define QUIRV_BENCH_REFERENCE_H_

#include <string>
#include <vector>

#include "platform/driver.h"

namespace quirv::bench {

struct ReferenceRun {
  std::string type = "01", klass = "1", year = "2026", month = "12", period = "1";
  std::string dispatch = "01", concept_code = "9000", user = "bench";
};

// The statements of the reference run on `db`'s dialect, in order. The
// options of the process concept are read from the database first.
std::vector<std::string> ReferenceStatements(Connection& db, const ReferenceRun& run,
                                             std::string* error);

}  // namespace quirv::bench

#endif  // QUIRV_BENCH_REFERENCE_H_
