// What a data file defers, and which of its helpers hears which event.
//
// A file (file.h) defers work in five helpers, each the owner of one kind:
//
//   run      delete_run.h     deletes of rows that a walk by key took one
//                             after another, where each delete goes at once
//   queue    write_queue.h    adds, rewrites and deletes waiting for a batch,
//                             where the driver sends batches
//   cache    get_cache.h      gets answered from memory
//   walk     key_walk.h       rows a walk read ahead, and whether a write of
//                             the file may have changed them since
//   repeats  repeated_read.h  rows read ahead for a stream of pass-through
//                             statements
//
// The file tells its deferrals (deferrals.h) of every event below, and
// nothing else tells the helpers anything. For each event the helpers hear
// it in the order of the columns (the run before the queue: a delete run is
// of rows read before anything that waits in the queue was written). A cell
// says what the helper does:
//
//   send    what waits goes out; a failure fails the event, and the helpers
//           after it do not hear it
//   forget  what it holds is dropped, nothing is sent (the cache and the
//           repeats forget their rows, the walk forgets that its rows read
//           ahead are the table's as it now is)
//   hear    it is told the event's details and decides, as its header says:
//           the run sends unless the row just taken joined it (next row) or
//           the row joins it (delete), and sends at a release inside the
//           transaction; the queue sends what a read of its own table could
//           find, and at a release sends everything and waits for the
//           outcome (a failure fails the transaction: nothing that waits is
//           ever dropped but by a rollback); the walk keeps its rows when the row written is the
//           one it took last, with its key fields as they were; the repeats stop when the text
//           added is one a later statement could find, or the row deleted is not one they answered
//   -        nothing
//
//   event            run     queue   cache   walk    repeats
//   get              send    send    -       -       -
//   resume walk      send    -       -       -       -
//   start walk       send    send    -       -       -
//   next row         hear    -       -       -       -
//   read ahead       send    send    -       -       -
//   read taken only  send    -       -       -       -
//   walk end         send    -       -       -       -
//   add              send    -       forget  forget  hear
//   put              send    -       forget  hear    forget
//   delete           hear    -       forget  hear    hear
//   write at once    send    send    -       -       -
//   count            send    send    -       -       -
//   stream start     send    send    -       -       -
//   own read         send    hear    -       -       -
//   other statement  send    send    -       -       forget
//   flush            send    send    -       -       -
//   rollback         forget  forget  -       -       -
//   release          hear    hear    forget  forget  forget
//   new epoch        -       -       forget  -       forget
//
// "write at once": an add, rewrite or delete that may not wait (write_deferral.h)
// goes out after every write that waits, so that the table sees the writes
// in the order they were asked for (a rerun's add after its purge's
// deletes, under a unique index that makes only the adds go at once).
// "read taken only": the walk needs its next batch, and every write since
// the last one was of a row it took (deletes, rewrites keeping the key):
// the rows after them read the same either way, so the queue goes on
// waiting for a full batch. "stream start": a pass-through statement starts
// a stream of repeated reads, whose first rows are read after the file's
// own waiting writes. "new epoch": the session's epoch moved (a transaction
// began or ended, or a statement that may write ran); the walk's rows carry
// the epoch they were read at, and it drops those not yet taken itself.
//
// Invariants, checked at compile time below and on the owner's state in
// debug builds (Deferrals::CheckInvariants):
//   - whenever the queue sends, the run has sent first;
//   - every write (add, put, delete) forgets the cache;
//   - a rollback sends nothing and forgets every write that waits;
//   - a new epoch sends nothing;
//   - the run and the queue never both hold writes (a dialect batches
//     deletes, or the run collects them), and the run holds rows only
//     while a walk by key is under way. (It starts only inside a
//     transaction, but the database may end one under it, after a failed
//     write: the run then sends nothing.)
#ifndef QUIRV_PLATFORM_FILES_DEFERRAL_EVENTS_H_
#define QUIRV_PLATFORM_FILES_DEFERRAL_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quirv {

struct TableRead;

enum class Event : uint8_t {
  kGet,
  kResumeWalk,
  kStartWalk,
  kNextRow,
  kReadAhead,
  kReadTakenOnly,
  kWalkEnd,
  kAdd,
  kPut,
  kDelete,
  kWriteAtOnce,
  kCount,
  kStreamStart,
  kOwnRead,
  kOtherStatement,
  kFlush,
  kRollback,
  kRelease,
  kNewEpoch,
};

enum class Rule : uint8_t { kNone, kSend, kForget, kHear };

struct EventRules {
  Event event;
  std::string_view name;
  Rule run, queue, cache, walk, repeats;
};

// The table above, row for row; its rows are in the order of Event.
inline constexpr EventRules kEventTable[] = {
    // clang-format off
    //  event                   name               run            queue          cache          walk           repeats
    {Event::kGet,            "get",             Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kResumeWalk,     "resume walk",     Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kStartWalk,      "start walk",      Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kNextRow,        "next row",        Rule::kHear,   Rule::kNone,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kReadAhead,      "read ahead",      Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kReadTakenOnly,  "read taken only", Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kWalkEnd,        "walk end",        Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kAdd,            "add",             Rule::kSend,   Rule::kNone,   Rule::kForget, Rule::kForget, Rule::kHear},
    {Event::kPut,            "put",             Rule::kSend,   Rule::kNone,   Rule::kForget, Rule::kHear,   Rule::kForget},
    {Event::kDelete,         "delete",          Rule::kHear,   Rule::kNone,   Rule::kForget, Rule::kHear,   Rule::kHear},
    {Event::kWriteAtOnce,    "write at once",   Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kCount,          "count",           Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kStreamStart,    "stream start",    Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kOwnRead,        "own read",        Rule::kSend,   Rule::kHear,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kOtherStatement, "other statement", Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kForget},
    {Event::kFlush,          "flush",           Rule::kSend,   Rule::kSend,   Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kRollback,       "rollback",        Rule::kForget, Rule::kForget, Rule::kNone,   Rule::kNone,   Rule::kNone},
    {Event::kRelease,        "release",         Rule::kHear,   Rule::kHear,   Rule::kForget, Rule::kForget, Rule::kForget},
    {Event::kNewEpoch,       "new epoch",       Rule::kNone,   Rule::kNone,   Rule::kForget, Rule::kNone,   Rule::kForget},
    // clang-format on
};

inline constexpr size_t kEvents = sizeof kEventTable / sizeof kEventTable[0];

constexpr const EventRules& RulesOf(Event e) { return kEventTable[static_cast<size_t>(e)]; }

// What the helpers hear of an event besides its kind.
struct Happening {
  // The row written (put, delete): its identity.
  int64_t row = 0;
  // Put, delete: the row is the one the walk took last, and (put) keeps its
  // key fields as read.
  bool last_taken_kept = false;
  // Add: the text of the field that a stream of repeated reads compares.
  std::string_view text;
  // Delete: the row is one that the repeats answered with.
  bool answered = false;
  // Delete: the row joins the run (decided by the deferrals).
  bool joins = false;
  // Own read: what the statement reads.
  const TableRead* read = nullptr;
  // Release: the transaction is still under way.
  bool in_transaction = false;
};

namespace event_table {

constexpr bool InEventOrder() {
  for (size_t i = 0; i < kEvents; ++i) {
    if (static_cast<size_t>(kEventTable[i].event) != i) return false;
  }
  return true;
}

constexpr bool QueueSendsAfterRun() {
  for (const EventRules& r : kEventTable) {
    if (r.queue == Rule::kSend && r.run != Rule::kSend) return false;
  }
  return true;
}

constexpr bool WritesForgetTheCache() {
  return RulesOf(Event::kAdd).cache == Rule::kForget &&
         RulesOf(Event::kPut).cache == Rule::kForget &&
         RulesOf(Event::kDelete).cache == Rule::kForget;
}

constexpr bool SendsNothing(const EventRules& r) {
  return r.run != Rule::kSend && r.queue != Rule::kSend && r.cache != Rule::kSend &&
         r.walk != Rule::kSend && r.repeats != Rule::kSend;
}

static_assert(InEventOrder(), "the table's rows follow Event");
static_assert(QueueSendsAfterRun(), "the queue sends only after the run has");
static_assert(WritesForgetTheCache(), "every write forgets the cache");
static_assert(SendsNothing(RulesOf(Event::kRollback)) &&
                  RulesOf(Event::kRollback).run == Rule::kForget &&
                  RulesOf(Event::kRollback).queue == Rule::kForget,
              "a rollback forgets every write that waits and sends none");
static_assert(SendsNothing(RulesOf(Event::kNewEpoch)), "a new epoch sends nothing");
static_assert(RulesOf(Event::kRelease).run == Rule::kHear &&
                  RulesOf(Event::kRelease).queue == Rule::kHear,
              "a release sends the writes that wait instead of dropping them");

}  // namespace event_table
}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_DEFERRAL_EVENTS_H_
