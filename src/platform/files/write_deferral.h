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
// ColumnCheck for `table` and the fields of `desc`, in any format it has
// written them in: ColumnChecksEverWritten) refuse nothing that the
// runtime writes: a check guard counts for nothing when, once their exact
// texts are taken out of it, no other CHECK is left.
DeferredWrites JudgeDeferredWrites(const std::vector<WriteGuard>& guards, std::string_view table,
                                   const RecordDesc& desc, const Dialect& dialect);

// The judgement of a rewrite of a row read from the table, whose fields
// outside the file's keys may have changed since: true when it may set only
// the columns whose field changed (none: the rewrite is left out), false
// when it sets every one of them. The SET list is seen where the database
// looks at it: SQLite evaluates only the CHECKs that name a column it sets,
// a trigger UPDATE OF fires by it, a foreign key is checked, and its
// actions run, when its columns are set. A rewrite sets only what changed
// where none of that can tell: on a database that grants no column on its
// own (Dialect::GrantsByColumn), on a table whose guards are all of kinds
// that look at values and not at the SET list (the schema's own column
// checks, unique indexes, NOT NULL, column types, STRICT). Any trigger, a
// CHECK of the site's, a foreign key either way, a kind not known: every
// column is set.
bool JudgeNarrowRewrites(const std::vector<WriteGuard>& guards, std::string_view table,
                         const RecordDesc& desc, const Dialect& dialect);

// Asks the catalog of `db` about `table`, then judges (JudgeDeferredWrites,
// and into *narrow_rewrites, when given, JudgeNarrowRewrites).
Status DeferrableWrites(Connection& db, std::string_view table, const RecordDesc& desc,
                        DeferredWrites* writes, bool* narrow_rewrites = nullptr);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_
