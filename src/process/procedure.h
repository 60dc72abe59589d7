// The procedure QUIRV and its steps. Each step works on the run state
// directly and takes no arguments; the steps are listed in the order in
// which a run reaches them.
#ifndef QUIRV_PROCESS_PROCEDURE_H_
#define QUIRV_PROCESS_PROCEDURE_H_

#include "process/run_counts.h"
#include "process/run_state.h"

namespace quirv::process {

class Procedure {
 public:
  Procedure();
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

  // Purge of earlier novelties.
  void Purge();

  // Liquidation line walk and distribution.
  void LineWalk();
  void GroupingLookup();
  void GroupedLine();
  void ValueRounding();
  // After a line's delete or rewrite: `count` raised, or the line counted
  // as kept when the database skipped the write.
  void LineWritten(int64_t& count);

  // Novelty writer.
  void LineNovelty();
  void NetNovelty();
  void NoveltyWrite();

  Options TLC;
  Locals LOC;
  Accumulators ACU;
  PendingNovelty NOV;
  // Raised where a line or an employee meets its end; read by no step.
  RunCounts& CNT = CurrentRunCounts();
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_PROCEDURE_H_
