#include "platform/files/write_queue.h"

#include <cassert>

#include "platform/files/table_statements.h"

namespace quirv {

// One connection cannot directly replace another: Use(nullptr) has to come between. The bulk
// statements belong to the old connection, so they go before it is forgotten, and each kind is
// prepared afresh on the next.
void WriteQueue::Use(Connection* connection) {
  assert(connection == nullptr || connection_ == nullptr);
  bulk_add_ = Bulked();
  bulk_rewrite_ = Bulked();
  bulk_delete_ = Bulked();
  Discard();
  connection_ = connection;
}

bool WriteQueue::BatchesAdds() const { return connection_->dialect().StreamBatchRows() > 0; }

// Remembers where the new row's values begin, so that CancelAdd can cut them off again. The row
// does not count until EndAdd.
Parameters& WriteQueue::StartAdd() {
  add_start_ = adds_.size();
  return add_;
}

// By now the row must have added exactly one value per field, since FlushAdds finds row r at r
// times the field count.
bool WriteQueue::EndAdd() {
  ++add_rows_;
  return add_rows_ >= static_cast<size_t>(connection_->dialect().StreamBatchRows());
}

// Valid only before EndAdd: the row count is left alone because the row was never counted.
void WriteQueue::CancelAdd() { adds_.resize(add_start_); }

// The first call prepares the statement, and later calls reuse that answer until Use resets it.
bool WriteQueue::BatchesRewrites() {
  return Bulk(Connection::BulkKind::kUpdate).statement != nullptr;
}

// Each ID holds one slot per batch, so a second rewrite of a row overwrites the first and the last
// values win. With three fields, the row in slot 2 owns values 6 to 8. `values` must hold one
// value per field.
bool WriteQueue::QueueRewrite(int64_t id, HeldRow values) {
  const auto [at, added] = rewrite_at_.emplace(id, rewrite_ids_.size());
  if (added) {
    rewrite_ids_.push_back(id);
    for (HeldValue& v : values) rewrites_.push_back(std::move(v));
  } else {
    std::move(values.begin(), values.end(),
              rewrites_.begin() + static_cast<long>(at->second * desc_.size()));
  }
  return rewrite_ids_.size() >= static_cast<size_t>(connection_->dialect().DeleteBatchRows());
}

bool WriteQueue::BatchesDeletes() const { return connection_->dialect().DeleteBatchRows() > 0; }

bool WriteQueue::QueueDelete(int64_t id) {
  // A row rewritten and then deleted is gone either way: its rewrite is
  // not sent, so that every row of a batch is one that it writes.
  if (const auto at = rewrite_at_.find(id); at != rewrite_at_.end()) {
    const size_t row = at->second;
    const size_t fields = desc_.size();
    rewrite_at_.erase(at);
    rewrite_ids_.erase(rewrite_ids_.begin() + static_cast<long>(row));
    rewrites_.erase(rewrites_.begin() + static_cast<long>(row * fields),
                    rewrites_.begin() + static_cast<long>((row + 1) * fields));
    for (auto& [other, place] : rewrite_at_) {
      if (place > row) --place;
    }
  }
  deletes_.push_back(id);
  return deletes_.size() >= static_cast<size_t>(connection_->dialect().DeleteBatchRows());
}

WriteQueue::Bulked& WriteQueue::Bulk(Connection::BulkKind kind) {
  Bulked& b = kind == Connection::BulkKind::kAdd      ? bulk_add_
              : kind == Connection::BulkKind::kUpdate ? bulk_rewrite_
                                                      : bulk_delete_;
  // Preparation is tried once per connection; a failure is kept and returned by each later Send of
  // that kind.
  if (!b.asked) {
    b.asked = true;
    b.failure = connection_->PrepareBulk(kind, table_, desc_.fields(), kIdColumn, &b.statement);
  }
  return b;
}

// Sends the rows appended to `bulk`, or fails as it did not prepare.
Status WriteQueue::Send(Bulked& bulk, bool wait) {
  if (bulk.statement == nullptr) return bulk.failure;
  return wait ? bulk.statement->Send() : bulk.statement->SendLater();
}

Status WriteQueue::FlushDeletes(bool wait) {
  if (deletes_.empty()) return Status::Ok();
  Bulked& b = Bulk(Connection::BulkKind::kDelete);
  BulkStatement* bulk = b.statement.get();
  if (bulk != nullptr) {
    for (int64_t id : deletes_) {
      bulk->BindInt(1, id);
      bulk->AppendRow();
    }
  }
  // Emptied before sending, whatever the outcome, so a failed batch is not sent again by the next
  // flush.
  deletes_.clear();
  return Send(b, wait);
}

Status WriteQueue::FlushRewrites(bool wait) {
  if (rewrite_ids_.empty()) return Status::Ok();
  Bulked& b = Bulk(Connection::BulkKind::kUpdate);
  BulkStatement* bulk = b.statement.get();
  const size_t fields = desc_.size();
  for (size_t row = 0; row < rewrite_ids_.size(); ++row) {
    bulk->BindInt(1, rewrite_ids_[row]);
    int n = 2;
    for (size_t k = row * fields; k < (row + 1) * fields; ++k) {
      BindHeldAsStored(*bulk, n++, rewrites_[k]);
    }
    bulk->AppendRow();
  }
  rewrite_ids_.clear();
  rewrites_.clear();
  rewrite_at_.clear();
  return Send(b, wait);
}

Status WriteQueue::FlushAdds(bool wait) {
  if (add_rows_ == 0) return Status::Ok();
  const size_t fields = desc_.size();
  Bulked& b = Bulk(Connection::BulkKind::kAdd);
  BulkStatement* bulk = b.statement.get();
  if (bulk != nullptr) {
    for (size_t row = 0; row < add_rows_; ++row) {
      int n = 1;
      for (size_t k = row * fields; k < (row + 1) * fields; ++k) {
        // The texts stay here until the rows are sent.
        const HeldValue& v = adds_[k];
        if (v.kind == HeldValue::kText || v.kind == HeldValue::kBlob) {
          bulk->BindTextInPlace(n++, v.s);
        } else {
          BindHeld(*bulk, n++, v);
        }
      }
      bulk->AppendRow();
    }
  }
  Status sent = Send(b, wait);
  adds_.clear();
  add_rows_ = 0;
  return sent;
}

// Stops at the first failure, leaving the later kinds queued.
Status WriteQueue::Flush(bool wait) {
  if (Status s = FlushDeletes(wait); !s) return s;
  if (Status s = FlushRewrites(wait); !s) return s;
  return FlushAdds(wait);
}

Status WriteQueue::FlushForRead(const TableRead& read) {
  if (Status s = FlushDeletes(); !s) return s;
  if (Status s = FlushRewrites(false); !s) return s;
  const size_t fields = desc_.size();
  // Adds may stay queued only while the read excludes every one of them. The first that it does
  // not exclude sends them all, as the queue is not split.
  for (size_t row = 0; row < add_rows_; ++row) {
    if (!read.Excludes(&adds_[row * fields])) return FlushAdds(false);
  }
  return Status::Ok();
}

Status WriteQueue::Hear(Event e, const Happening& what) {
  if (e == Event::kRelease) {
    // The file lets go of its session: everything goes, and its outcome is
    // known before the file forgets the connection.
    return Flush(/*wait=*/true);
  }
  if (e != Event::kOwnRead) return Status::Ok();
  assert(what.read != nullptr);
  return FlushForRead(*what.read);
}

// Drops the rows unsent but keeps the prepared statements.
void WriteQueue::Discard() {
  adds_.clear();
  add_rows_ = 0;
  rewrite_ids_.clear();
  rewrites_.clear();
  rewrite_at_.clear();
  deletes_.clear();
}

}  // namespace quirv
