// The employees of a run whose vacation indicator was set: the run wrote
// no net for them, and their lines were each a novelty of their own. Kept
// beside the run counts (run_counts.h, employees.on_vacation counts them),
// raised by the employee pass in the order it visits them, and kept by the
// journal among the run's events (journal_events.h).
#ifndef QUIRV_PROCESS_RUN_VACATIONS_H_
#define QUIRV_PROCESS_RUN_VACATIONS_H_

#include <string>
#include <vector>

#include "process/quirv.h"

namespace quirv::process {

struct RunVacation {
  std::string employee;  // EMP.EMPLEADO, clipped
  std::string name;      // CLIP(EMP.APELLIDO) + " " + CLIP(EMP.NOMBRE)
};

// Those of the run of QUIRV under way, or of the last one, in this
// process. A run empties them when it starts.
QUIRV_EXPORT const std::vector<RunVacation>& LastRunVacations();

// Used by the steps of a run.
std::vector<RunVacation>& CurrentRunVacations();

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_VACATIONS_H_
