#include "platform/files/key_walk.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/values/text.h"

namespace quirv {

void KeyWalk::Release() {
  End();
  for (auto& st : by_key_) st.reset();
  file_order_.reset();
}

void KeyWalk::End() {
  if (mode_ != Mode::kNone) last_taken_ = taken_;
  taken_ = 0;
  ForgetAhead();
  if (statement_ != nullptr) statement_->Reset();
  statement_ = nullptr;
  mode_ = Mode::kNone;
  len_ = 0;
  pos_ = 0;
  exhausted_ = false;
  dirty_ = false;
  redeliver_from_ = 0;
}

Status KeyWalk::StartKey(Connection& db, const TableStatements& sql, int key,
                         const std::vector<int>& fields, const HeldRow& start) {
  if (by_key_.size() <= static_cast<size_t>(key)) by_key_.resize(static_cast<size_t>(key) + 1);
  auto& slot = by_key_[static_cast<size_t>(key)];
  if (!slot) {
    if (Status s = db.Prepare(sql.WalkByKey(db.dialect(), fields), StatementKind::kBounded, &slot);
        !s) {
      return s;
    }
  }
  ForgetAhead();
  start_.Clear();
  start_.Append(start);
  redeliver_from_ = 0;
  // Walks that went on from the rows read ahead by the walk before them
  // read larger batches: keep to that size.
  const size_t walk = std::clamp<size_t>(last_taken_ + 1, kMinBatch, kMaxBatch);
  batch_size_ = resumed_ && key_ == key ? std::max(walk, batch_size_) : walk;
  resumed_ = false;
  statement_ = slot.get();
  key_ = key;
  fields_ = &fields;
  mode_ = Mode::kKey;
  exhausted_ = false;
  return Status::Ok();
}

Status KeyWalk::StartFileOrder(Connection& db, const TableStatements& sql, size_t width) {
  if (!file_order_) {
    if (Status s =
            db.Prepare(sql.WalkFileOrder(db.dialect()), StatementKind::kBounded, &file_order_);
        !s) {
      return s;
    }
  }
  ForgetAhead();
  HeldRow first(width);
  first[0].kind = HeldValue::kInt;
  first[0].i = std::numeric_limits<int64_t>::min();
  start_.Clear();
  start_.Append(first);
  statement_ = file_order_.get();
  key_ = -1;
  fields_ = nullptr;
  mode_ = Mode::kFileOrder;
  batch_size_ = kFileOrderBatch;
  exhausted_ = false;
  return Status::Ok();
}

namespace {

std::optional<int> CompareValues(const StoredValue& x, const StoredValue& y) {
  if (x.kind != y.kind) return std::nullopt;
  switch (x.kind) {
    case StoredValue::Kind::kText: {
      const int c = Clip(x.bytes).compare(Clip(y.bytes));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case StoredValue::Kind::kInteger:
      return x.integer < y.integer ? -1 : (x.integer > y.integer ? 1 : 0);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<int> KeyWalk::CompareKeys(HeldRowView a, HeldRowView b) const {
  for (int f : *fields_) {
    const size_t i = static_cast<size_t>(f) + 1;
    const std::optional<int> c = CompareValues(a[i], b[i]);
    if (!c || *c != 0) return c;
  }
  return 0;
}

std::optional<int> KeyWalk::Compare(HeldRowView a, HeldRowView b) const {
  const std::optional<int> c = CompareKeys(a, b);
  if (!c || *c != 0) return c;
  return CompareValues(a[0], b[0]);
}

// The new walk begins at the first row not below `start`; the rows before
// it in the batch are passed over, and rows already taken are taken again
// when they belong to the new walk and were neither rewritten nor deleted.
bool KeyWalk::Resume(int key, const HeldRow& start, uint64_t epoch, bool in_transaction) {
  if (!read_ahead_ || mode_ != Mode::kKey || key_ != key || len_ == 0 || dirty_ ||
      epoch_ != epoch || !in_transaction) {
    return false;
  }
  other_.Clear();
  other_.Append(start);
  const HeldRowView from = other_[0];
  auto below = [&](HeldRowView row) -> std::optional<bool> {
    const std::optional<int> c = Compare(row, from);
    if (!c) return std::nullopt;
    return *c < 0;
  };
  size_t j = pos_;
  while (j > redeliver_from_) {
    const std::optional<bool> b = below(batch_[j - 1]);
    if (!b) return false;
    if (*b) break;
    --j;
  }
  if (j == redeliver_from_) {
    // Nothing is known below the first row that may be taken again but its
    // lower bound: the row before it, or where the batch was read from.
    const std::optional<bool> b = below(j > 0 ? batch_[j - 1] : start_[0]);
    if (!b || !*b) return false;
  }
  while (j < len_) {
    const std::optional<bool> b = below(batch_[j]);
    if (!b) return false;
    if (!*b) break;
    ++j;
  }
  // Past the batch the database must say what follows: the walk is set
  // afresh.
  if (j == len_ && !exhausted_) return false;
  pos_ = j;
  resumed_ = true;
  last_taken_ = taken_;
  taken_ = 0;
  return true;
}

void KeyWalk::Bind(Statement& st, HeldRowView from) {
  int n = 1;
  if (mode_ == Mode::kKey) {
    for (int i : *fields_) BindHeld(st, n++, from[static_cast<size_t>(i) + 1]);
  }
  st.BindInt(n++, from.id());
  st.BindInt(n, static_cast<int64_t>(Limit()));
}

bool KeyWalk::NeedsRead(uint64_t epoch) {
  if (pos_ < len_ && epoch_ != epoch) {
    len_ = pos_;
    exhausted_ = false;
  }
  return pos_ >= len_ && !exhausted_;
}

void KeyWalk::ForgetAhead() {
  if (ahead_ && statement_ != nullptr) statement_->Reset();
  ahead_ = false;
}

Status KeyWalk::Read(uint64_t epoch) {
  Statement& st = *statement_;
  // The next batch went ahead when this one was read (SendAhead): its rows
  // are the ones a read now gives when the walk took every row of this
  // batch and nothing but rows it took has changed since, within the same
  // epoch; they are then taken. Otherwise the walk reads afresh.
  const bool from_ahead = ahead_ && len_ > 0 && pos_ == len_ && !dirty_ && epoch_ == epoch;
  size_t limit = Limit();
  if (from_ahead) {
    limit = ahead_limit_;
    ahead_ = false;
  } else {
    ForgetAhead();
    // The position is bound (its texts copied) before the batch is
    // overwritten.
    st.Reset();
    Bind(st, pos_ > 0 ? batch_[pos_ - 1] : start_[0]);
  }
  if (pos_ > 0) {
    start_.Clear();
    start_.Append(batch_[pos_ - 1]);
  }
  batch_.Clear();
  len_ = 0;
  pos_ = 0;
  for (;;) {
    bool row = false;
    if (Status s = st.Step(&row); !s) {
      st.Reset();
      return s;
    }
    if (!row) break;
    batch_.Hold(st);
    ++len_;
  }
  st.Reset();
  exhausted_ = len_ < limit;
  epoch_ = epoch;
  dirty_ = false;
  redeliver_from_ = 0;
  if (batch_size_ < kMaxBatch) batch_size_ *= 2;
  // The batch after this one goes ahead, where the driver sends it so,
  // while the rows of this one are taken.
  if (read_ahead_ && !exhausted_) {
    Bind(st, batch_[len_ - 1]);
    bool sent = false;
    if (Status s = st.SendAhead(&sent); !s) return s;
    ahead_ = sent;
    ahead_limit_ = Limit();
  }
  return Status::Ok();
}

bool KeyWalk::Take(HeldRowView* row) {
  if (pos_ >= len_) return false;
  ++taken_;
  *row = batch_[pos_++];
  return true;
}

bool KeyWalk::IsLastTaken(int64_t id) const {
  if (mode_ != Mode::kKey || pos_ == 0) return false;
  const StoredValue last = batch_[pos_ - 1][0];
  return last.kind == StoredValue::Kind::kInteger && last.integer == id;
}

bool KeyWalk::SameKeyAsLast(const HeldRow& now) {
  other_.Clear();
  other_.Append(now);
  const std::optional<int> c = CompareKeys(other_[0], batch_[pos_ - 1]);
  return c && *c == 0;
}

}  // namespace quirv
