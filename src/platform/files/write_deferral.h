// Which writes of a data file may wait to be sent later (write_queue.h,
// delete_run.h). A write that waits is reported by a later operation when
// it fails; so that waiting never changes what the process sees, a kind of
// write waits only where the database could refuse it for nothing but the
// run's own doing, as its catalog shows when the file is opened. Anywhere
// else each such write goes out when it is asked for, and its own call
// reports a refusal.
#ifndef QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_
#define QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_

#include <algorithm>
#include <cstddef>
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

// Statements of many rows (as undo writes them): a statement takes the
// values of at most this many rows, and at most this many values, 12 500
// parameters within both databases' limits (SQLite takes 32 766 since
// 3.32, PostgreSQL 65 535).
inline constexpr size_t kBatchRows = 500;
inline constexpr size_t kBatchValues = 12'500;
// A rewrite of many rows is a CASE by ID of as many branches, which each
// row runs through: at most this many rows.
inline constexpr size_t kBatchRewriteRows = 100;

// How many rows of each kind of write of a file with record `desc` go to
// one statement: a batch where that kind may wait (`writes`: nothing that
// could refuse it or see the order of the writes), otherwise one, each row
// then written in the order it was asked for. An add takes the row's ID
// and every field.
struct WriteBatches {
  size_t adds = 1, rewrites = 1, deletes = 1;
};
inline WriteBatches BatchSizes(const DeferredWrites& writes, const RecordDesc& desc) {
  WriteBatches b;
  if (writes.adds) b.adds = std::min(kBatchRows, kBatchValues / (desc.size() + 1));
  if (writes.rewrites) b.rewrites = kBatchRewriteRows;
  if (writes.deletes) b.deletes = kBatchRows;
  return b;
}

// The judgement: which writes of a file with record `desc` may wait, when
// the catalog shows `guards` on its table `table`. A write waits only when
// none of the guards could refuse it; a guard whose kind is not known
// refuses every write. The column checks of the schema (the dialect's
// ColumnCheck for `table` and the fields of `desc`, in any format it has
// written them in: ColumnChecksEverWritten) refuse nothing that the
// runtime writes: a check guard counts for nothing when, once their exact
// texts are taken out of it, no other CHECK is left. A trigger or rule
// elsewhere that may write the table (WritesTable) counts as one on the
// table: a write of another file may fire it, and a write of this file
// that waits would reach the table after the trigger's instead of before.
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

// True when the guard, a trigger or rule on another table or view, may
// write `table`: on a database that keeps the trigger's text (SQLite),
// when the text names the table (as a name, quoted or not, or as a text
// literal, which SQLite takes for a name where one is due; letters in any
// case), or cannot be plainly read; where it has no text (PostgreSQL: its
// function may run any statement), always. False for any other guard.
bool WritesTable(const WriteGuard& guard, std::string_view table, const Dialect& dialect);

// Whether the rows of the table may be read before the operation that
// asks for them (a walk's rows read ahead, the get cache, a stream of
// repeated reads): only while nothing but the file's own writes, which it
// tells its helpers of, changes them. Not so where a write may fire a
// trigger or rule that writes the table: one on the table itself (it may
// write rows of it besides the one written), a rule, a guard of a kind
// not known, a trigger or rule elsewhere that may write it (WritesTable).
// There each row is read when it is asked for.
bool JudgeReadsAhead(const std::vector<WriteGuard>& guards, std::string_view table,
                     const Dialect& dialect);

// Whether rows added to `table` (with `guards`) may go many to a statement,
// each such statement waited for before the caller goes on, as rows of a
// table that no file walks (the journal's): only where no code runs on the
// table's writes, no trigger or rule on it, no guard of a kind not known,
// no trigger or rule elsewhere that may write it (WritesTable). A trigger
// could skip a row, count statements or see the rows added before it;
// anything else that refuses a row refuses it in the batch with the same
// text, at the same call, the transaction failed as before. Elsewhere
// each row goes in a statement of its own.
bool JudgeBatchedAdds(const std::vector<WriteGuard>& guards, std::string_view table,
                      const Dialect& dialect);

// Asks the catalog of `db` about `table`, then judges (JudgeDeferredWrites,
// and into *narrow_rewrites, when given, JudgeNarrowRewrites, into
// *reads_ahead, when given, JudgeReadsAhead). One catalog query, whatever
// the table holds.
Status DeferrableWrites(Connection& db, std::string_view table, const RecordDesc& desc,
                        DeferredWrites* writes, bool* narrow_rewrites = nullptr,
                        bool* reads_ahead = nullptr);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_WRITE_DEFERRAL_H_
