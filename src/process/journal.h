// The run journal: what a run deleted, rewrote and added, written in the
// run's own transaction, so that the journal and the payroll change
// together or not at all (data/journal_tables.h, process/journal_image.h).
//
// The run (process/run.h) calls the capture points below where its steps
// delete, rewrite or add a row. Each copies what it images, and the
// images are packed beside the run (journal_packer.h). They come from the record buffer as the row
// was read: the runtime stores a column into its field only when the field holds it exactly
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
#include <memory>
#include <vector>

#include "platform/session/session.h"
#include "platform/status.h"
#include "process/journal_image.h"
#include "process/run_counts.h"
#include "process/run_exceptions.h"
#include "process/run_prompts.h"
#include "process/run_request.h"
#include "process/run_vacations.h"

namespace quirv::process::journal {

// What a journal has captured, kept in journal.cc.
struct CaptureState;

// The journal's part of one journaled run (process/run.h): what it has
// captured so far, the images being packed beside the run and the rows
// waiting to be written. It exists only while a journaled run is under
// way: a run without journal has none, and each capture point below is
// then never called. Destroying it forgets whatever it has not written
// (the transaction is rolled back).
class Capture {
 public:
  // Starts the journal of a run: *capture is the new journal, or nullptr
  // for a request without journal, or a dry run without a preview
  // (run_request.h), which reads the journal before the rollback. REQUIRES: the run's
  // transaction is open on `session`; `request` outlives the journal.
  // Fails when the database lacks the journal's tables. `rerun_of`: the
  // standing run of the period (standing_run.h) that the run was asked to
  // rerun over, kept in the run's record; 0 for none.
  static Status Begin(Session& session, const RunRequest& request, int64_t rerun_of,
                      std::unique_ptr<Capture>* capture);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();

  // Writes what is left and the run's record, with the run's counts,
  // prompts, exceptions and employees on vacation. *run is the run's number, 0 when nothing was
  // journaled (a run that changed nothing). Nothing may be captured
  // after.
  Status Finish(const RunCounts& counts, const std::vector<RunPrompt>& prompts,
                const std::vector<RunException>& exceptions,
                const std::vector<RunVacation>& vacations, int64_t* run);

  // Capture points.
  void DistributionMode(bool distribution);
  // Before MLQ.Delete, with why the line goes.
  void LineGone(DeleteReason reason);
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

 private:
  Capture();

  const std::unique_ptr<CaptureState> g_;
};

}  // namespace quirv::process::journal

#endif  // QUIRV_PROCESS_JOURNAL_H_
