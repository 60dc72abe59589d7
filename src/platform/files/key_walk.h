// The walk of a data file in key order (or in file order, by row identity)
// with rows read ahead. The walk reads a batch of rows at a time, each
// batch starting after the last row of the one before, so that no
// statement stays open on the table while the rows just read are deleted
// or rewritten, and a walk moves from the last row read, never from a
// remembered position in a result. Where the driver sends queries ahead
// (Statement::SendAhead), the next batch goes out as soon as a batch is
// read; its rows count as read with the batch before, and are taken only
// when they would still be read so (Read).
//
// Rows are held as the statement yields them, a batch in one buffer
// (held_rows.h): the row identity, then the fields of the record in record
// order. A position is a row of the same shape of which only the identity
// and the key's fields count.
#ifndef QUIRV_PLATFORM_FILES_KEY_WALK_H_
#define QUIRV_PLATFORM_FILES_KEY_WALK_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/deferral_events.h"
#include "platform/files/held_row.h"
#include "platform/files/held_rows.h"
#include "platform/files/table_statements.h"
#include "platform/status.h"

namespace quirv {

class KeyWalk {
 public:
  KeyWalk() = default;
  KeyWalk(const KeyWalk&) = delete;
  KeyWalk& operator=(const KeyWalk&) = delete;

  // Lets go of every statement: the connection closes. The walk ends.
  void Release();
  // Whether rows may be read before they are taken (the default). Where
  // not, each read is of one row, made when the row is to be taken, and a
  // walk never goes on from rows read by the one before (Resume).
  void ReadAhead(bool on) { read_ahead_ = on; }

  // Starts a walk over key number `key` (its fields `fields`, positions in
  // the record) at the first row not below `start`. Fails when the
  // statement does not prepare.
  Status StartKey(Connection& db, const TableStatements& sql, int key,
                  const std::vector<int>& fields, const HeldRow& start);
  // Starts a walk in file order over rows of `width` columns.
  Status StartFileOrder(Connection& db, const TableStatements& sql, size_t width);
  // Goes on from the rows that the walk under way has read ahead, when it
  // is a walk over `key` and they still hold: read at `epoch` of the
  // session, inside a transaction, and since then no add and no change to
  // a row but the one read last. The walk then begins at the first row
  // not below `start`; false when it must be started afresh.
  bool Resume(int key, const HeldRow& start, uint64_t epoch, bool in_transaction);
  // Ends the walk.
  void End();
  bool active() const { return mode_ != Mode::kNone; }
  bool by_key() const { return mode_ == Mode::kKey; }
  // The key walked (its number) and its fields. REQUIRES: by_key().
  int key() const {
    assert(by_key());
    return key_;
  }
  const std::vector<int>& key_fields() const {
    assert(by_key());
    return *fields_;
  }

  // True when the next row must be read from the database. A new `epoch`
  // (a pass-through statement may have changed the rows read ahead)
  // drops the rows not yet taken.
  bool NeedsRead(uint64_t epoch);
  // Reads the next batch after the last row taken: the batch sent ahead
  // when the one before was read, where the driver sends one so and its
  // rows still hold (Read says when), else afresh. Fails when the driver
  // failed.
  Status Read(uint64_t epoch);
  // The next row into *row; false at the end of the walk. The row is
  // valid until the next Read or End.
  bool Take(HeldRowView* row);

  // The file is about to change a row. An add, or a change to any row but
  // the one taken last, may change rows read ahead: they are read again.
  void Changed() { dirty_ = true; }
  // True when the file changed rows since the batch was read: a row may
  // now lie among the rows read ahead that the walk does not take.
  bool changed() const { return dirty_; }
  // The session's epoch when the rows were read ahead.
  uint64_t epoch() const { return epoch_; }
  // True when row `id` is the one taken last in a walk by key.
  bool IsLastTaken(int64_t id) const;
  // The row taken last, as read; valid until the next Read or End.
  // REQUIRES: IsLastTaken of its ID.
  HeldRowView LastTaken() const {
    assert(by_key() && pos_ > 0);
    return batch_[pos_ - 1];
  }
  // True when `now` has the key fields of the row taken last.
  bool SameKeyAsLast(const HeldRow& now);
  // The row taken last is about to be rewritten (its key unchanged) or
  // deleted: the rows read ahead still hold, but it is not taken again.
  void LastTakenWritten() { redeliver_from_ = pos_; }

  // What the walk does at the events of its file (deferral_events.h): it
  // holds nothing to send; it forgets that its rows read ahead are the
  // table's (Changed); it hears a rewrite or a delete, which keeps them
  // when the row is the one taken last with its key as read.
  Status SendDeferred() { return Status::Ok(); }
  void ForgetDeferred() { Changed(); }
  Status Hear(Event, const Happening& what) {
    if (what.last_taken_kept) {
      LastTakenWritten();
    } else {
      Changed();
    }
    return Status::Ok();
  }

 private:
  enum class Mode { kNone, kKey, kFileOrder };
  // The order of the key's index, as the database keeps it: texts without
  // their trailing spaces, byte by byte, a shorter one first; then
  // numbers; then the row identity. Empty when two values cannot be
  // compared here (of other kinds), so that the caller asks the database.
  std::optional<int> Compare(HeldRowView a, HeldRowView b) const;
  std::optional<int> CompareKeys(HeldRowView a, HeldRowView b) const;
  void Bind(Statement& st, HeldRowView from);
  // Forgets the batch sent ahead, if any.
  void ForgetAhead();

  // The rows that the next read asks for.
  size_t Limit() const { return read_ahead_ ? batch_size_ : 1; }

  // Batch sizes. A walk by key reads one row more than the walk before it
  // on the file took (the row after the last one that belongs ends it), at
  // least kMinBatch rows so that a walk that ends at once costs one
  // statement, and each further batch doubles up to kMaxBatch, which bounds
  // the rows read ahead that a write may make the walk read again. The
  // first walk of a file expects about the lines of one employee's
  // period; a walk in file order starts at kFileOrderBatch.
  static constexpr size_t kMinBatch = 4;
  static constexpr size_t kMaxBatch = 512;
  static constexpr size_t kFirstWalkRows = 30;
  static constexpr size_t kFileOrderBatch = 32;

  std::vector<std::unique_ptr<Statement>> by_key_;
  std::unique_ptr<Statement> file_order_;

  Mode mode_ = Mode::kNone;
  Statement* statement_ = nullptr;
  int key_ = -1;  // -1: file order
  const std::vector<int>* fields_ = nullptr;
  HeldRows batch_;
  HeldRows start_;  // one row: where the walk was set, or the row before the batch
  HeldRows other_;  // one row: a row compared with the walk's
  size_t len_ = 0;
  size_t pos_ = 0;
  size_t batch_size_ = kFileOrderBatch;
  // Rows taken by the walk under way and by the one before it: walks over
  // the lines of one employee after another read about as many each time.
  size_t taken_ = 0;
  size_t last_taken_ = kFirstWalkRows;
  bool exhausted_ = false;
  uint64_t epoch_ = 0;
  // A write since the batch was read may have changed rows ahead in it.
  bool dirty_ = false;
  // Rows of the batch below this one were rewritten or deleted after they
  // were taken: they are not taken again.
  size_t redeliver_from_ = 0;
  bool resumed_ = false;  // the last walk went on from the one before it
  // The batch after this one was sent ahead, from its last row, for
  // ahead_limit_ rows.
  bool ahead_ = false;
  size_t ahead_limit_ = 0;
  bool read_ahead_ = true;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_KEY_WALK_H_
