#include "process/standing_run.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/dictionary.h"
#include "data/journal_tables.h"
#include "platform/files/table_statements.h"

namespace quirv::process {
namespace {

// How many of the lines `ids` MLQ still holds.
Status LinesStillThere(Connection& db, const std::vector<int64_t>& ids, size_t* there) {
  *there = 0;
  // A few hundred IDs to a statement: the lines of one run may be millions.
  constexpr size_t kPerStatement = 500;
  for (size_t at = 0; at < ids.size(); at += kPerStatement) {
    std::string list;
    for (size_t i = at; i < std::min(ids.size(), at + kPerStatement); ++i) {
      list += (i > at ? ", " : "") + std::to_string(ids[i]);
    }
    std::unique_ptr<Statement> st;
    bool row = false;
    Status s = db.Prepare("SELECT COUNT(*) FROM " + MLQ.table() + " WHERE " +
                              std::string(kIdColumn) + " IN (" + list + ")",
                          &st);
    if (s) s = st->Step(&row);
    if (!s) return s;
    if (!row) return Status::Error(kDriverError, "the count of the lines in MLQ was not read");
    *there += static_cast<size_t>(st->ColumnInt(0));
  }
  return Status::Ok();
}

}  // namespace

std::string StandingRun::RerunDoes(bool distribution) const {
  const std::string does = "purge the novelties of run " + std::to_string(run.run) + " (started " +
                           run.started + " by " + run.user + ") before writing its own";
  if (forgotten()) {
    return does + "; its journal was forgotten at " + run.forgotten_at +
           ", so it cannot be undone: what it consumed is lost";
  }
  return does + ", and " + RerunDoesToLines(distribution);
}

std::string StandingRun::RerunDoesToLines(bool distribution) const {
  assert(!forgotten());
  if (net()) {
    return "write no net of the " + std::to_string(lost()) + " of its " + std::to_string(consumed) +
           " netted lines no longer in MLQ";
  }
  return (distribution ? "rescale a second time the " : "net at their rescaled values the ") +
         std::to_string(still_there) + " lines it rescaled that are still in MLQ";
}

Status FindStandingRun(Session& session, const RunFilter& period, StandingRun* standing,
                       bool* found) {
  assert(!period.type.empty() && !period.klass.empty() && !period.year.empty() &&
         !period.month.empty() && !period.period.empty());
  *found = false;
  *standing = StandingRun();
  bool present = false;
  if (const Status s = zorda::JournalTablesPresent(session.connection(), &present); !s) return s;
  if (!present) return Status::Ok();  // a database made before the journal: no runs to name
  std::vector<RunInfo> runs;
  if (const Status s = ListRuns(session, period, &runs); !s) return s;
  // Newest first. The purge takes the period's novelties of every
  // dispatch, so a run of another dispatch stands as well.
  const auto it = std::find_if(runs.begin(), runs.end(),
                               [](const RunInfo& run) { return run.undone_at.empty(); });
  if (it == runs.end()) return Status::Ok();
  standing->run = *it;
  *found = true;
  if (standing->forgotten()) return Status::Ok();
  RunLines lines;
  if (const Status s = ReadRunLines(session, standing->run.run, &lines); !s) return s;
  const std::vector<int64_t>& consumed = standing->net() ? lines.netted : lines.rescaled;
  standing->consumed = consumed.size();
  return LinesStillThere(session.connection(), consumed, &standing->still_there);
}

}  // namespace quirv::process
