// The run journal: what a run deleted, rewrote and added, written in the
// run's own transaction, so that the journal and the payroll change
// together or not at all (data/journal_tables.h, process/journal_image.h).
//
// The steps call the capture points below where they delete, rewrite or
// add a row; outside a journaled run they do nothing. Each copies what it
// images, and the images are packed beside the run (journal_packer.h).
// They come from the record buffer as the row was read: the runtime
// stores a column into its field only when the field holds it exactly
// (files/stored_value.h), so the buffer is the row as stored, and writing
// it back writes the same values. The one exception, a text stored longer than its field by
// trailing spaces, which the read leaves out, is taken as stored from the
// file (File::TextsAsStored).
//
// The rows a run adds are named by what identifies them among the run's
// adds, not by their ID, which the database may assign only when a batch
// goes out: a novelty by its payroll, period, dispatch, employee and
// CONSECUTIVO (the run numbers its novelties from 1, and purges every
// other novelty of a visited employee in the period before it writes
// one, while it holds the write lock on NVN), the totals record by its
// whole content.
#ifndef QUIRV_PROCESS_JOURNAL_H_
#define QUIRV_PROCESS_JOURNAL_H_

#include <cstdint>

#include "platform/session/session.h"
#include "platform/status.h"
#include "process/run_process.h"

namespace quirv::process::journal {

// Starts the journal of a run. REQUIRES: the run's transaction is open on
// `session`. A request without journal starts none, nor a dry run unless it
// has a preview (run_process.h), which reads the journal before the
// rollback. Fails when the database lacks the journal's tables.
// `rerun_of`: the standing run of the period (standing_run.h) that the run
// was asked to rerun over, kept in the run's record; 0 for none.
Status Begin(Session& session, const RunRequest& request, int64_t rerun_of = 0);
// Writes what is left and the run's record. *run is the run's number, 0
// when nothing was journaled (no journal, or a run that changed nothing).
Status Finish(int64_t* run);
// Forgets the journal under way (the transaction is rolled back).
void Abandon();

// Capture points.
void DistributionMode(bool distribution);
// Before MLQ.Delete: reason 'u' unknown concept, 'n' not positive, 'x'
// netted.
void LineGone(char reason);
// A netted line's value after rounding and its sign (true: an earning).
void LineNetted(double rounded, bool earning);
// Before a line's value and hours change, and after its rewrite.
void LineRescaling();
void LineRescaled();
// Before NVN.Delete in the purge.
void NoveltyPurged();
// Right after the write of a row imaged just before it (MLQ.Delete after
// LineGone, LineRescaled after MLQ.Put, NVN.Delete after NoveltyPurged),
// when the database wrote no row for it (File::WriteSkipped): the row was
// kept as it was, and undo leaves it so.
void WriteSkipped();
// After a line's own novelty, or an employee's net, has been added.
void LineNoveltyAdded();
void NetNoveltyAdded();
// After TEV.Add.
void TotalsAdded();

}  // namespace quirv::process::journal

#endif  // QUIRV_PROCESS_JOURNAL_H_
