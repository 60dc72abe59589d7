// Which writes of a data file may wait to be sent later (write_queue.h,
// delete_run.h). A write that waits is reported by a later operation when
// it fails; so that waiting never changes what the process sees, a kind of
// write waits only where the database could refuse it for nothing but the
// run's own doing, as its catalog shows when the file is opened. Anywhere
// else each such write goes out when it is asked for, and its own call
// reports a refusal.
#ifndef QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_
#define QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_

#include <string_view>
#include <vector>

#include "platform/drivers/catalog.h"
#include "platform/drivers/driver.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

// The kinds of write that may wait.
struct DeferredWrites {
  bool adds = false;
  bool rewrites = false;
  bool deletes = false;

  bool operator==(const DeferredWrites&) const = default;
};

// The judgement: which writes of a file with record `desc` may wait, when
// the catalog shows `guards` on its table `table`. A write waits only when
// none of the guards could refuse it; a guard whose kind is not known
// refuses every write. The column checks of the schema (the dialect's
// ColumnCheck for `table` and the fields of `desc`) refuse nothing that
// the runtime writes: a check guard counts for nothing when, once their
// exact texts are taken out of it, no other CHECK is left.
DeferredWrites JudgeDeferredWrites(const std::vector<WriteGuard>& guards, std::string_view table,
                                   const RecordDesc& desc, const Dialect& dialect);

// Asks the catalog of `db` about `table`, then judges (JudgeDeferredWrites).
Status DeferrableWrites(Connection& db, std::string_view table, const RecordDesc& desc,
                        DeferredWrites* writes);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_
