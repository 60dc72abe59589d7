// Deletes of rows that a walk by key took one after another, on a dialect
// that sends each delete at once (no DeleteBatchRows): while the file
// deletes every row that the walk takes, and does nothing else in between,
// the deletes wait here and go out as one statement that deletes the rows
// from the first to the last in key order (TableStatements::DeleteKeyRange).
// The database then searches the key once for the run instead of once per
// row.
//
// The statement deletes exactly the rows of the run because no other row
// lies between two of them in key order: the walk read them one after
// another in the transaction under way, and the file sends the run before
// anything else it does (a get, an add, a rewrite, a delete of another row,
// a new walk, a read of the next batch, the end of the walk, a flush, a
// pass-through statement of any file, the commit). The file (file.h) is the
// only writer of its table in its session; the other files' statements
// work on their own tables.
#ifndef QUIRV_PLATFORM_FILES_DELETE_RUN_H_
#define QUIRV_PLATFORM_FILES_DELETE_RUN_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/deferral_events.h"
#include "platform/files/held_row.h"
#include "platform/files/held_rows.h"
#include "platform/files/table_statements.h"
#include "platform/status.h"

namespace quirv {

class DeleteRun {
 public:
  // `sql` must outlive this object.
  explicit DeleteRun(const TableStatements& sql) : sql_(sql) {}
  DeleteRun(const DeleteRun&) = delete;
  DeleteRun& operator=(const DeleteRun&) = delete;

  // The connection to send on; nullptr lets go of its statements and of
  // the run. REQUIRES: a new connection only after nullptr.
  void Use(Connection* connection);

  bool empty() const { return ids_.empty(); }

  // The walk took a row. It may join the run when the row taken before it
  // did, or when the run is empty. REQUIRES: the run is empty, or its last
  // row is the row taken before this one (otherwise it is sent first).
  void Taken() {
    taken_fresh_ = true;
    joined_last_ = false;
  }
  // True when the row that the walk took last has joined the run.
  bool JoinedLast() const { return joined_last_; }
  // True when the row just taken, over key `key`, may join: nothing was
  // done on the file since it was taken.
  bool MayJoin(int key) const { return taken_fresh_ && (ids_.empty() || key == key_); }
  // The row just taken is deleted: `row` as the walk holds it (its ID, then
  // every field), taken by a walk over key `key` with fields `fields`.
  // REQUIRES: MayJoin(key).
  void Join(int key, const std::vector<int>& fields, HeldRowView row);
  // The file did something else: the row taken last may not join.
  void Interrupted() { taken_fresh_ = false; }

  // Sends the run, and empties it. Fails when a delete failed. When the statement for the run
  // fails, its rows are deleted one by one instead, as they would have been each at once, and the
  // first failure is the one reported.
  Status Send();
  // Forgets the run (the transaction is rolled back).
  void Discard();

  // What the run does at the events of its file (deferral_events.h): send
  // it, forget it, or hear the next row (sent unless the row taken last
  // joined it), a delete (sent unless the row joins it) or a release (sent
  // while the transaction is under way).
  Status SendDeferred() { return Send(); }
  void ForgetDeferred() { Discard(); }
  Status Hear(Event e, const Happening& what);

 private:
  // The range statement for runs whose first and last rows share `equal`
  // leading key fields, prepared once, into *statement.
  Status ByRange(size_t equal, Statement** statement);
  Status DeleteEach();

  const TableStatements& sql_;
  Connection* connection_ = nullptr;
  // The range statements of the key walked, by the number of leading key
  // fields that the run's first and last rows share, and the delete by ID.
  int statements_key_ = -1;
  std::vector<std::unique_ptr<Statement>> by_range_;
  std::unique_ptr<Statement> by_id_;

  int key_ = -1;
  const std::vector<int>* fields_ = nullptr;
  // The key fields, then the ID, of the run's first and last rows.
  HeldRow first_;
  HeldRow last_;
  std::vector<int64_t> ids_;
  bool taken_fresh_ = false;
  bool joined_last_ = false;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_DELETE_RUN_H_
