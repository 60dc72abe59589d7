// Writes of a data file that wait to be sent in batches, on a dialect that
// sends batches (StreamBatchRows, DeleteBatchRows): streamed adds, rewrites
// and deletes of rows already read. Each kind goes out as one bulk
// statement of the connection, which the driver may send without waiting
// for its outcome; a failure is then reported by a later statement.
//
// Flush order: deletes, then rewrites (a record rewritten and then deleted
// is gone either way), then adds.
#ifndef QUIRV_PLATFORM_FILES_WRITE_QUEUE_H_
#define QUIRV_PLATFORM_FILES_WRITE_QUEUE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/deferral_events.h"
#include "platform/files/held_row.h"
#include "platform/files/statement_reads.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

class WriteQueue {
 public:
  // `desc` must outlive this object.
  WriteQueue(const RecordDesc& desc, std::string table)
      : desc_(desc), table_(std::move(table)), add_(&adds_) {}
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // The connection to send on; nullptr lets go of its statements and of
  // every write that waits. REQUIRES: a new connection only after nullptr.
  void Use(Connection* connection);

  // Streamed adds wait here when the dialect sends them in batches.
  bool BatchesAdds() const;
  // The values of one more add are bound, in field order, to the returned
  // parameters; then EndAdd keeps them (true when the batch is full and
  // is to be flushed) or CancelAdd drops them.
  Parameters& StartAdd();
  bool EndAdd();
  void CancelAdd();

  // Rewrites wait here when the driver has a bulk statement for them
  // (asked once per connection).
  bool BatchesRewrites();
  // Row `id` gets `values` (one per field); a row rewritten twice is sent
  // once, with its last values. True when the batch is full.
  bool QueueRewrite(int64_t id, HeldRow values);

  // Deletes wait here when the dialect sends them in batches.
  bool BatchesDeletes() const;
  // A rewrite of the row that waits is dropped. True when the batch is
  // full.
  bool QueueDelete(int64_t id);

  // Sends what waits. Fails when the driver failed, and what was not sent
  // is forgotten. With `wait`, the outcome of everything sent is known on
  // return.
  Status Flush(bool wait = false);
  Status FlushDeletes(bool wait = false);
  // Sends what could change the rows that a statement reading `read` finds:
  // the deletes and the rewrites, and the adds unless `read` excludes every
  // one of them (they then go on waiting, in the order they came). Fails
  // as Flush does.
  Status FlushForRead(const TableRead& read);
  // Forgets what waits (the transaction is rolled back).
  void Discard();
  // True when nothing waits.
  bool empty() const { return add_rows_ == 0 && rewrite_ids_.empty() && deletes_.empty(); }

  // What the queue does at the events of its file (deferral_events.h):
  // send what waits (Flush), forget it, or hear a read of its own table
  // (FlushForRead).
  Status SendDeferred() { return Flush(); }
  void ForgetDeferred() { Discard(); }
  Status Hear(Event e, const Happening& what);

 private:
  // A driver's statement for many rows at once, asked for once, and why it
  // did not prepare.
  struct Bulked {
    bool asked = false;
    std::unique_ptr<BulkStatement> statement;
    Status failure;
  };
  Bulked& Bulk(Connection::BulkKind kind);
  static Status Send(Bulked& bulk, bool wait);
  Status FlushRewrites(bool wait);
  Status FlushAdds(bool wait);

  const RecordDesc& desc_;
  std::string table_;
  Connection* connection_ = nullptr;
  Bulked bulk_add_;
  Bulked bulk_rewrite_;
  Bulked bulk_delete_;

  // Adds: a row of fields each, one after another.
  HeldRow adds_;
  size_t add_rows_ = 0;
  size_t add_start_ = 0;  // where the add being bound begins
  HeldParameters add_;
  // Rewrites: the row identities, their values (a row of fields each), and
  // where each identity's values are.
  std::vector<int64_t> rewrite_ids_;
  HeldRow rewrites_;
  std::unordered_map<int64_t, size_t> rewrite_at_;
  std::vector<int64_t> deletes_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_WRITE_QUEUE_H_
