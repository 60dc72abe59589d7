// The events of a journaled run in QUIRV_RUN_EVENT (data/journal_tables.h):
// its message boxes and prompts with their answers (run_prompts.h), its
// exceptions (run_exceptions.h) and its employees on vacation
// (run_vacations.h), written in the run's own transaction.
#ifndef QUIRV_PROCESS_JOURNAL_EVENTS_H_
#define QUIRV_PROCESS_JOURNAL_EVENTS_H_

#include <cstdint>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/status.h"
#include "process/run_exceptions.h"
#include "process/run_prompts.h"
#include "process/run_vacations.h"

namespace quirv::process {

struct RunEvents {
  // False for a run journaled before its events were kept.
  bool kept = false;
  std::vector<RunPrompt> prompts;
  std::vector<RunException> exceptions;
  // Empty also for a run journaled before they were kept (see
  // vacations_kept).
  std::vector<RunVacation> vacations;
  // False for a run journaled before its employees on vacation were kept.
  bool vacations_kept = false;
};

// Writes the events of run `run`: the row that says they were kept, the
// prompts in order, the exceptions in order, the row that says the
// employees on vacation were kept and then each of them in order. Every
// row is written, or the failure of the first refused returned, before
// the call returns, many rows a statement where the table allows it
// (JudgeBatchedAdds). REQUIRES: the run's transaction is open on `db` and
// QUIRV_RUN_EVENT is there.
Status WriteRunEvents(Connection& db, int64_t run, const std::vector<RunPrompt>& prompts,
                      const std::vector<RunException>& exceptions,
                      const std::vector<RunVacation>& vacations);

// Reads the events of run `run` as written; a database without
// QUIRV_RUN_EVENT, or a run journaled before it was there, reads as not
// kept.
Status ReadRunEvents(Connection& db, int64_t run, RunEvents* events);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_EVENTS_H_
