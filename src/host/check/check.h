// quirv check: reads a payroll period as a run would, changes nothing, and
// lists every problem that a run would meet or pass over without a word.
#ifndef QUIRV_HOST_CHECK_CHECK_H_
#define QUIRV_HOST_CHECK_CHECK_H_

#include <string>

#include "host/exit_status.h"

namespace quirv::host {

struct CheckRequest {
  std::string db;
  std::string type, klass, year, month, period;
  std::string concept_code;  // optional: the options and grouping are checked with it
  std::string dispatch;      // optional: an existing totals record is reported with it
  bool json = false;
};

// Checks the payroll and prints the report on standard output: a table
// grouped by problem, or one JSON object with --json. Returns 0 when no
// error was found, kExitCheckErrors when one was, and 1 when the check could
// not be made (bad flags, no database, no payroll schema, a failed read).
int CheckCommand(const CheckRequest& request);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CHECK_CHECK_H_
