// What the journal offers after a run: undo it, list the runs, forget the
// journal of old runs, trace a novelty to its lines. Each works in one
// transaction of its own on `session` and takes the write lock on NVN as a
// run does. REQUIRES of each: `session` has no transaction open.
#ifndef QUIRV_PROCESS_JOURNAL_TOOLS_H_
#define QUIRV_PROCESS_JOURNAL_TOOLS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/run_row.h"
#include "platform/session/session.h"
#include "platform/status.h"

namespace quirv::process {

struct UndoRequest {
  int64_t run = 0;
  std::string user;  // who undoes it, kept in the run's record
  bool dry_run = false;
  // An approved run is undone only so; its record then keeps who reopened
  // it and when.
  bool reopen = false;
};

struct UndoOutcome {
  // Failure when the undo was refused or could not be made; nothing was
  // changed then. A refusal lists what stands in the way in `obstacles`.
  Status status;
  std::vector<std::string> obstacles;
  // What the undo did (or, for a dry run, would do).
  int64_t novelties_deleted = 0;   // the run's novelties
  int64_t totals_deleted = 0;      // its dispatch totals record
  int64_t lines_restored = 0;      // lines it deleted, put back
  int64_t lines_unscaled = 0;      // lines it rescaled, their value and hours put back
  int64_t novelties_restored = 0;  // novelties it purged, put back
};

// Restores exactly the state before run N: deletes the novelties and the
// totals record it added, puts back the rows it deleted (same ID, every
// column) and the values and hours it rescaled, marks the run undone. It
// refuses, changing nothing, when the run is unknown, undone or
// forgotten, its journal is of a format this version does not read or
// does not check whole (journal_reader.h: a row missing, twice, changed,
// a value no run could have read), a later run of the same payroll period
// is not undone, a row it wrote has changed since, or the ID of a row to
// put back is taken.
//
// It checks everything before it changes anything, and reads and writes
// many rows to a statement (row_batch.h): the check reads what each image
// row asks of the tables in a few statements, then judges the records in
// their order, so that the obstacles come in the journal's order. Where a
// table's catalog shows anything of the site's own that could refuse a
// write or see the order of the writes (write_deferral.h: a trigger, a
// rule, a constraint besides the column checks), that kind of write goes
// one row to a statement, each in the journal's order.
UndoOutcome UndoRun(Session& session, const UndoRequest& request);

// A run's record in the journal (data/run_row.h).
using RunInfo = zorda::RunRow;

// Marks run `run` approved by `user` now. Refuses, changing nothing and
// naming why, a user that is empty or is the one who ran it, and a run that
// is not in the journal, is undone, or is approved already.
Status ApproveRun(Session& session, int64_t run, const std::string& user);

// Which runs to list: empty texts match every value.
struct RunFilter {
  std::string type, klass, year, month, period;
  int64_t run = 0;  // 0 matches every run
};

// The journaled runs, newest first.
Status ListRuns(Session& session, const RunFilter& filter, std::vector<RunInfo>* runs);

// The lines of run N as its journal keeps them: those it deleted netting
// them and those it rescaled (MLQ.ID of each, in the run's order). Reads in
// whatever transaction `session` has open, and takes no lock; a run whose
// journal is forgotten has none. Fails, naming what is wrong, on a journal
// that does not check (journal_reader.h).
struct RunLines {
  std::vector<int64_t> netted, rescaled;
};
Status ReadRunLines(Session& session, int64_t run, RunLines* lines);

// Forgets the images of every run numbered up to `through` (when not 0)
// or started before `before` (a date YYYY-MM-DD, when not empty); their
// records stay, marked forgotten, and they can no longer be undone.
Status ForgetRuns(Session& session, int64_t through, const std::string& before,
                  std::vector<int64_t>* forgotten);

struct TracedLine {
  int64_t id = 0;  // MLQ.ID of the line
  std::string concept_code;
  double read = 0;     // its value as read
  double rounded = 0;  // as the net took it
  char sign = '=';     // '+', '-', or '=' for a line's own novelty
};

struct TracedNovelty {
  int64_t id = 0;  // NVN.ID
  int64_t run = 0;
  std::string employee, concept_code, dispatch;
  int64_t consecutivo = 0;
  double value = 0;
  bool net = false;
  std::vector<TracedLine> lines;
};

// The novelty NVN.ID `id`, or every novelty of `employee` in the payroll
// period (and dispatch, when not empty), with the lines each came from, as
// the journal of the run that wrote it says. A novelty that no journaled
// run wrote is left out.
struct TraceRequest {
  int64_t id = 0;
  std::string employee, type, klass, year, month, period, dispatch;
};
Status TraceNovelties(Session& session, const TraceRequest& request,
                      std::vector<TracedNovelty>* novelties);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_TOOLS_H_
