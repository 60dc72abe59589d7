#include "platform/files/delete_run.h"

#include <cassert>
#include <string_view>
#include <utility>

namespace quirv {
namespace {

// The key fields and the ID of a walk's row (ID first, then every field)
// into *out, reusing its storage.
void Copy(const StoredValue& from, HeldValue* to) {
  to->kind = static_cast<HeldValue::Kind>(from.kind);
  switch (from.kind) {
    case StoredValue::Kind::kNull:
      break;
    case StoredValue::Kind::kInteger:
      to->i = from.integer;
      break;
    case StoredValue::Kind::kReal:
      to->d = from.real;
      break;
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob:
      to->s.assign(from.bytes.data(), from.bytes.size());
      break;
  }
}

void KeyOf(const std::vector<int>& fields, HeldRowView row, HeldRow* out) {
  out->resize(fields.size() + 1);
  for (size_t k = 0; k < fields.size(); ++k) {
    Copy(row[static_cast<size_t>(fields[k]) + 1], &(*out)[k]);
  }
  Copy(row[0], &(*out)[fields.size()]);
}

// Equal for every order of the database: the same kind and the same
// integer or bytes.
bool Same(const HeldValue& a, const HeldValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case HeldValue::kInt:
      return a.i == b.i;
    case HeldValue::kText:
    case HeldValue::kBlob:
      return a.s == b.s;
    default:
      return false;
  }
}

// A value that compares as the database keeps it when bound back: a null
// compares as nothing, a blob bound as text as another value.
bool Comparable(const HeldRow& key) {
  for (const HeldValue& v : key) {
    if (v.kind != HeldValue::kInt && v.kind != HeldValue::kText && v.kind != HeldValue::kReal) {
      return false;
    }
  }
  return true;
}

// The run's values stay as they are until the statement has run.
void BindInPlace(Parameters& p, int index, const HeldValue& v) {
  if (v.kind == HeldValue::kText) {
    p.BindTextInPlace(index, v.s);
  } else {
    BindHeld(p, index, v);
  }
}

}  // namespace

void DeleteRun::Use(Connection* connection) {
  assert(connection == nullptr || connection_ == nullptr);
  Discard();
  by_range_.clear();
  by_id_.reset();
  statements_key_ = -1;
  connection_ = connection;
}

void DeleteRun::Join(int key, const std::vector<int>& fields, HeldRowView row) {
  assert(MayJoin(key));
  if (ids_.empty()) {
    key_ = key;
    fields_ = &fields;
    KeyOf(fields, row, &first_);
  }
  KeyOf(fields, row, &last_);
  ids_.push_back(row[0].integer);
  taken_fresh_ = false;
  joined_last_ = true;
}

Status DeleteRun::ByRange(size_t equal, Statement** statement) {
  if (statements_key_ != key_) {
    by_range_.clear();
    statements_key_ = key_;
  }
  by_range_.resize(fields_->size() + 1);
  std::unique_ptr<Statement>& slot = by_range_[equal];
  if (!slot) {
    if (Status s =
            connection_->Prepare(sql_.DeleteKeyRange(connection_->dialect(), *fields_, equal),
                                 StatementKind::kBounded, &slot);
        !s) {
      return s;
    }
  }
  *statement = slot.get();
  return Status::Ok();
}

Status DeleteRun::DeleteEach() {
  if (!by_id_) {
    if (Status s = connection_->Prepare(sql_.Delete(connection_->dialect()),
                                        StatementKind::kBounded, &by_id_);
        !s) {
      return s;
    }
  }
  Status failure;
  for (int64_t id : ids_) {
    // A failure that ended the transaction leaves nothing to delete in it.
    if (!failure.ok() && !connection_->InTransaction()) break;
    by_id_->Reset();
    by_id_->BindInt(1, id);
    bool row = false;
    if (Status s = by_id_->Step(&row); !s && failure.ok()) failure = std::move(s);
    by_id_->Reset();
  }
  return failure;
}

Status DeleteRun::Send() {
  taken_fresh_ = false;
  joined_last_ = false;
  if (ids_.empty()) return Status::Ok();
  Status failure;
  if (ids_.size() == 1 || !Comparable(first_) || !Comparable(last_)) {
    failure = DeleteEach();
  } else {
    size_t equal = 0;
    while (equal < fields_->size() && Same(first_[equal], last_[equal])) ++equal;
    Statement* st = nullptr;
    failure = ByRange(equal, &st);
    if (failure.ok()) {
      st->Reset();
      int n = 1;
      for (size_t k = 0; k < equal; ++k) BindInPlace(*st, n++, first_[k]);
      for (size_t k = equal; k < first_.size(); ++k) BindInPlace(*st, n++, first_[k]);
      for (size_t k = equal; k < last_.size(); ++k) BindInPlace(*st, n++, last_[k]);
      bool row = false;
      failure = st->Step(&row);
      // Exactly the rows of the run lie in the range (delete_run.h), and
      // nothing on a table whose deletes join a run can skip one.
      assert(!failure.ok() || st->Changes() < 0 ||
             st->Changes() == static_cast<int64_t>(ids_.size()));
      st->Reset();
    }
    // A statement that fails changes nothing: the rows go one by one, as
    // long as the transaction holds.
    if (!failure.ok() && connection_->InTransaction()) failure = DeleteEach();
  }
  ids_.clear();
  return failure;
}

Status DeleteRun::Hear(Event e, const Happening& what) {
  switch (e) {
    case Event::kNextRow:
      if (empty() || joined_last_) return Status::Ok();
      return Send();
    case Event::kDelete:
      if (what.joins) return Status::Ok();
      return Send();
    case Event::kRelease:
      if (!what.in_transaction || empty()) return Status::Ok();
      return Send();
    default:
      return Status::Ok();
  }
}

void DeleteRun::Discard() {
  ids_.clear();
  taken_fresh_ = false;
  joined_last_ = false;
}

}  // namespace quirv
