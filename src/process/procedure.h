// The procedure QUIRV and its steps. Each step works on the run state
// directly and takes no arguments; the steps are listed in the order in
// which a run reaches them.
#ifndef QUIRV_PROCESS_PROCEDURE_H_
#define QUIRV_PROCESS_PROCEDURE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "process/run.h"
#include "process/run_counts.h"
#include "process/run_state.h"

namespace quirv::process {

class Procedure {
 public:
  // The steps of a call of the process for `run`, which they report to.
  explicit Procedure(process::Run& run);
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  // The body of QUIRV, from set-up to the exit routine.
  void Run();

 private:
  // Process driver.
  void SetUp();
  void OpenRoutine();
  bool FindProcessConcept();
  void ReadProcessOptions();
  void CopyPeriodDates();
  void SetCounters();
  void TakeNvnForThePass();
  void GiveNvnBack();
  void EndOfRun();
  void WriteDispatchTotals();
  void ExitRoutine();

  // Employee pass and vacation indicator.
  void EmployeePass();
  void Progress();
  void VacationIndicator();
  void NetEvaluation();
  void NameDeletedLines(const RunCounts& before, size_t named);

  // Purge of earlier novelties.
  void Purge();

  // Liquidation line walk and distribution.
  void LineWalk();
  void GroupingLookup();
  void GroupedLine();
  void ValueRounding();

  // Novelty writer.
  void LineNovelty();
  void NetNovelty();
  void NoveltyWrite();

  Options TLC;
  Locals LOC;
  Accumulators ACU;
  PendingNovelty NOV;
  // The call of the process, to which every outcome is reported (run.h);
  // read by no step but the naming of an employee's deleted lines.
  process::Run& RUN;
  // The lines of the current employee that the walk deleted (how many,
  // their values as read); read only by that naming.
  struct DeletedLines {
    int64_t count = 0;
    double value = 0;
  } DEL;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_PROCEDURE_H_
