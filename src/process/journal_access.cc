#include "process/journal_access.h"

#include <string>
#include <vector>

#include "data/journal_tables.h"
#include "platform/errors.h"

namespace quirv::process {
namespace {

// Whether the journal can take a run's writes.
Status ReadyForRun(Connection& db) {
  bool present = false;
  if (Status s = zorda::JournalTablesPresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database lacks the run journal (") +
                                            zorda::kRunTable + ", " + zorda::kRunImageTable +
                                            "): run quirv init to add it, or run with "
                                            "--no-journal");
  }
  // A journal made before the run's events were kept: the run would keep
  // less than it says.
  if (Status s = zorda::EventTablePresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database's run journal lacks ") +
                                            zorda::kRunEventTable +
                                            ", where a run keeps its messages, answers and "
                                            "exceptions: run quirv init to add it, or run with "
                                            "--no-journal");
  }
  // A journal of an earlier version lacks columns that this one writes:
  // refused before the run changes anything.
  std::vector<std::string> missing;
  if (Status s = zorda::MissingJournalColumns(db, &missing); !s) return s;
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    return Status::Error(kFileNotFound, "the run journal lacks the columns " + list +
                                            " of this version: run quirv init to add them, or "
                                            "run with --no-journal");
  }
  return Status::Ok();
}

Status Present(Connection& db) {
  bool present = false;
  if (Status s = zorda::JournalTablesPresent(db, &present); !s) return s;
  if (!present) {
    return Status::Error(kFileNotFound, std::string("the database has no run journal (") +
                                            zorda::kRunTable + "): run quirv init to add it");
  }
  return Status::Ok();
}

}  // namespace

Status TakeJournal(Connection& db, JournalUse use, std::initializer_list<TableLock> locks,
                   const LockRefused& refused) {
  if (Status s = use == JournalUse::kRun ? ReadyForRun(db) : Present(db); !s) return s;
  for (const TableLock& lock : locks) {
    Status s = lock.write ? db.LockTable(lock.table) : db.LockTableForReading(lock.table);
    if (!s) return refused ? refused(lock.table, s) : s;
  }
  return Status::Ok();
}

}  // namespace quirv::process
