// The run that stands in a payroll period, and what a rerun of the period
// loses of what it did. A run purges every novelty of its period (of every
// dispatch) before it writes its own, and works on the lines that MLQ holds
// then: after a journaled run in net mode, the lines it netted are gone and
// a rerun writes no net for them; after one in distribution mode, the lines
// it rescaled are still there and a rerun rescales them a second time (or,
// in net mode, nets them at their rescaled values). The rule of this file
// decides both `quirv check`'s warning of such a run and the hosts' guard
// against a rerun over it.
#ifndef QUIRV_PROCESS_STANDING_RUN_H_
#define QUIRV_PROCESS_STANDING_RUN_H_

#include <cstddef>
#include <string>

#include "platform/session/session.h"
#include "platform/status.h"
#include "process/journal_tools.h"

namespace quirv::process {

struct StandingRun {
  // The period's newest journaled run that is not undone: the one whose
  // novelties stand (an earlier one's were purged by it).
  RunInfo run;
  // The lines its journal names as consumed: netted (a run in net mode) or
  // rescaled (distribution mode); and how many of them MLQ still holds.
  // Both 0 when its journal is forgotten.
  size_t consumed = 0;
  size_t still_there = 0;

  bool forgotten() const { return !run.forgotten_at.empty(); }
  bool net() const { return run.mode == "net"; }
  // The consumed lines that a rerun cannot treat as this run did: netted
  // lines no longer in MLQ, rescaled lines still there.
  size_t lost() const { return net() ? consumed - still_there : still_there; }
  // The rule: a rerun of the period loses what this run did, and undoing
  // it first would keep that.
  bool RerunLoses() const { return !forgotten() && lost() > 0; }
  // Worth a warning before a rerun: it loses what this run did, or this
  // run's journal is forgotten and what it consumed cannot be known or
  // put back.
  bool Warned() const { return forgotten() || RerunLoses(); }

  // What a rerun does to this run's work, for a sentence after "a rerun
  // would": "purge the novelties of run 1 (started ... by ...), and write
  // no net of the 120 of its 120 netted lines no longer in MLQ".
  // `distribution`: the rerun's mode, when it is known.
  std::string RerunDoes(bool distribution) const;
  // Its last part, what a rerun does to the consumed lines: "write no net
  // of the 120 of its 120 netted lines no longer in MLQ". REQUIRES: the
  // journal is not forgotten.
  std::string RerunDoesToLines(bool distribution) const;
};

// Finds the standing run of the payroll period `period` (type, class,
// year, month and period, none empty), reading in whatever transaction
// `session` has open. *found is false when the database has no journal or
// the period no run that is not undone.
Status FindStandingRun(Session& session, const RunFilter& period, StandingRun* run, bool* found);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_STANDING_RUN_H_
