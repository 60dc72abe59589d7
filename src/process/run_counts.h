// The counts of a run: what became of every line of the visited employees
// and of the employees themselves. They are kept by the run (run.h),
// raised where a line or an employee meets its end, and read by the host
// for its report; nothing that the run writes or shows depends on them.
#ifndef QUIRV_PROCESS_RUN_COUNTS_H_
#define QUIRV_PROCESS_RUN_COUNTS_H_

#include <cstdint>

namespace quirv::process {

struct RunCounts {
  // Every line walked ends in exactly one of these.
  struct Lines {
    int64_t novelties = 0;                // written as a novelty of its own
    int64_t rescaled = 0;                 // rewritten in place (distribution)
    int64_t netted = 0;                   // deleted into the employee's net
    int64_t deleted_unknown_concept = 0;  // deleted: its concept is not in CPT
    int64_t deleted_not_positive = 0;     // deleted: its value is not positive
    // Left as it was: the database wrote no row for its delete or rewrite
    // (a trigger of the site's skipped it; File::WriteSkipped).
    int64_t kept = 0;
  } lines;
  struct Employees {
    int64_t visited = 0;           // employees of the payroll walked
    int64_t net_novelties = 0;     // whose positive net was written
    int64_t net_not_positive = 0;  // whose net was evaluated and not positive
    int64_t on_vacation = 0;       // whose indicator was set: no net evaluated
  } employees;
  // Where the run ended, when it ended at one of the process's own
  // messages rather than at its dispatch totals.
  enum class End {
    kTotals,          // the dispatch totals written, or nothing to distribute
    kUnknownConcept,  // "Concepto No Ubicado": nothing read, nothing written
    kNotGenerated,    // "Envio NN No generado - Revise": no novelty written (net mode)
  } end = End::kTotals;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_COUNTS_H_
