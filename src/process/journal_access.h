// The one way in to the journal: that its tables are there, then the
// tables the work takes locked, in order, before it reads anything.
#ifndef QUIRV_PROCESS_JOURNAL_ACCESS_H_
#define QUIRV_PROCESS_JOURNAL_ACCESS_H_

#include <functional>
#include <initializer_list>

#include "platform/drivers/driver.h"
#include "platform/status.h"

namespace quirv::process {

// Who takes the journal.
enum class JournalUse {
  // A run, which writes it: the journal must be whole for this version
  // (QUIRV_RUN, QUIRV_RUN_IMAGE, QUIRV_RUN_EVENT, every column), or the
  // run is refused, told of quirv init and --no-journal.
  kRun,
  // The journal's tools (undo, list, forget, trace): QUIRV_RUN and
  // QUIRV_RUN_IMAGE must be there, or they are refused, told of quirv init.
  kTools,
};

// A table to lock: for writing, or for reading only.
struct TableLock {
  const char* table;
  bool write = true;
};

// What a refused lock on `table` is reported as.
using LockRefused = std::function<Status(const char* table, const Status& refused)>;

// Checks that the journal is there for `use`, then locks `locks` in their
// order. A lock refused ends it, reported as `refused` says (as it is,
// without one). REQUIRES: a transaction is open when `locks` is not empty.
Status TakeJournal(Connection& db, JournalUse use, std::initializer_list<TableLock> locks,
                   const LockRefused& refused = {});

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_ACCESS_H_
