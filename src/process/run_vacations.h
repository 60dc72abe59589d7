// An employee of a run whose vacation indicator was set: the run wrote no
// net for them, and their lines were each a novelty of their own. The run
// (run.h) lists them in the order the employee pass visits them, and the
// journal keeps them among the run's events (journal_events.h).
#ifndef QUIRV_PROCESS_RUN_VACATIONS_H_
#define QUIRV_PROCESS_RUN_VACATIONS_H_

#include <string>

namespace quirv::process {

struct RunVacation {
  std::string employee;  // EMP.EMPLEADO, clipped
  std::string name;      // CLIP(EMP.APELLIDO) + " " + CLIP(EMP.NOMBRE)
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_VACATIONS_H_
