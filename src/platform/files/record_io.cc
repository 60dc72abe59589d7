#include "platform/files/record_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/errors.h"
#include "platform/session/operator.h"
#include "platform/values/date_time.h"
#include "platform/values/decimal.h"

namespace quirv {

Status RecordIo::BindField(Parameters& p, int index, size_t field, bool in_place) const {
  assert(field < desc_.size());
  FieldRef f = desc_.At(record_, field);
  switch (f.type()) {
    case FieldType::kCText:
    case FieldType::kText:
      if (in_place) {
        p.BindTextInPlace(index, f.info().get_text(f.address()));
      } else {
        p.BindText(index, f.info().get_text(f.address()));
      }
      return Status::Ok();
    case FieldType::kReal: {
      const double v = f.as<double>();
      if (!std::isfinite(v)) {
        return Status::Error(kInvalidValue, std::string(ErrorText(kInvalidValue)) + " (" + table_ +
                                                "." + std::string(f.info().name) + ")");
      }
      p.BindReal(index, v == 0 ? 0.0 : v);  // no negative zero in the table
      return Status::Ok();
    }
    case FieldType::kLong:
      p.BindInt(index, f.as<int32_t>());
      return Status::Ok();
    case FieldType::kShort:
      p.BindInt(index, f.as<int16_t>());
      return Status::Ok();
    case FieldType::kByte:
      p.BindInt(index, f.as<uint8_t>());
      return Status::Ok();
    case FieldType::kDate: {
      const Date d = f.as<Date>();
      if (d.is_zero()) {
        p.BindNull(index);
      } else {
        p.BindText(index, d.iso());
      }
      return Status::Ok();
    }
    case FieldType::kTime: {
      const Time t = f.as<Time>();
      if (t.is_zero()) {
        p.BindNull(index);
      } else {
        p.BindText(index, t.text());
      }
      return Status::Ok();
    }
    case FieldType::kDecimal:
      p.BindReal(index, f.as<Decimal14_2>().ToReal());
      return Status::Ok();
  }
  return Status::Ok();
}

namespace {

bool SameHeld(const HeldValue& a, const HeldValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case HeldValue::kNull:
      return true;
    case HeldValue::kInt:
      return a.i == b.i;
    case HeldValue::kReal:
      return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case HeldValue::kText:
    case HeldValue::kBlob:
      return a.s == b.s;
  }
  return false;
}

}  // namespace

void RecordIo::BoundNow(size_t field, HeldValue* out) const {
  HeldRow bound;
  HeldParameters capture(&bound);
  if (!BindField(capture, 1, field, false).ok() || bound.empty()) {
    // A value that does not bind is never the one read.
    *out = HeldValue{HeldValue::kBlob, 0, 0, std::string(1, '\0')};
    return;
  }
  *out = std::move(bound[0]);
}

Status RecordIo::BindWritten(Parameters& p, int index, size_t field, bool in_place) {
  if (!kept_.empty()) [[unlikely]] {
    for (const Kept& k : kept_) {
      if (k.field != field) continue;
      HeldValue now;
      BoundNow(field, &now);
      if (!SameHeld(now, k.read)) break;
      // The field holds what the read gave: the row keeps its value.
      if (k.kind == StoredValue::Kind::kNull) {
        p.BindNull(index);
      } else {
        p.BindBlob(index, k.bytes);
      }
      return Status::Ok();
    }
  }
  return BindField(p, index, field, in_place);
}

void RecordIo::NoteStoredKind(size_t field, const StoredValue& value) {
  const FieldInfo& info = desc_.fields()[field];
  // The zero date and time are bound as NULL: nothing to keep.
  if (value.kind == StoredValue::Kind::kNull &&
      (info.type == FieldType::kDate || info.type == FieldType::kTime)) {
    return;
  }
  Kept k{field, value.kind, std::string(value.bytes), HeldValue()};
  BoundNow(field, &k.read);
  kept_.push_back(std::move(k));
}

Status RecordIo::BindFields(Parameters& p, int first) {
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (Status s = BindWritten(p, first + static_cast<int>(i), i, true); !s) return s;
  }
  return Status::Ok();
}

Status RecordIo::BindFieldsWhere(Parameters& p, int first, const std::vector<bool>& which,
                                 int* next) {
  assert(which.size() == desc_.size());
  int n = first;
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (!which[i]) continue;
    if (Status s = BindWritten(p, n++, i, true); !s) return s;
  }
  *next = n;
  return Status::Ok();
}

void RecordIo::BindKeyFields(Parameters& p, const std::vector<int>& fields, int first,
                             bool in_place) {
  int n = first;
  for (int i : fields) (void)BindField(p, n++, static_cast<size_t>(i), in_place);
}

void RecordIo::KeyPosition(const std::vector<int>& fields, HeldRow* row) {
  row->resize(desc_.size() + 1);
  // With the lowest identity and the key's values, the position sorts before every row of that
  // key, so a walk from it begins at the first of them.
  for (HeldValue& v : *row) v.kind = HeldValue::kNull;
  (*row)[0].kind = HeldValue::kInt;
  (*row)[0].i = std::numeric_limits<int64_t>::min();
  bound_.clear();
  HeldParameters capture(&bound_);
  // Not in place: the position must keep its texts when the buffer changes later.
  BindKeyFields(capture, fields, 1, false);
  // bound_[k] is the value of field fields[k], and the + 1 steps over the identity. For fields {4,
  // 2}, bound_[0] goes to column 5 and bound_[1] to column 3.
  for (size_t k = 0; k < bound_.size(); ++k) {
    std::swap((*row)[static_cast<size_t>(fields[k]) + 1], bound_[k]);
  }
}

namespace {

// A field bound against the value a held row holds.
class SameAsValue final : public Parameters {
 public:
  explicit SameAsValue(const StoredValue& was) : was_(was) {}
  void BindNull(int) override { same_ = same_ && was_.kind == StoredValue::Kind::kNull; }
  void BindInt(int, int64_t v) override {
    same_ = same_ && was_.kind == StoredValue::Kind::kInteger && was_.integer == v;
  }
  void BindReal(int, double v) override {
    same_ = same_ && was_.kind == StoredValue::Kind::kReal &&
            std::memcmp(&was_.real, &v, sizeof v) == 0;
  }
  void BindText(int, std::string_view v) override {
    same_ = same_ && was_.kind == StoredValue::Kind::kText && was_.bytes == v;
  }
  void BindBlob(int, std::string_view v) override {
    same_ = same_ && was_.kind == StoredValue::Kind::kBlob && was_.bytes == v;
  }
  bool same() const { return same_; }

 private:
  StoredValue was_;
  bool same_ = true;
};

}  // namespace

bool RecordIo::SameAsHeld(const std::vector<bool>& skip, HeldRowView held) {
  assert(skip.size() == desc_.size() && held.size() == desc_.size() + 1);
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (skip[i]) continue;
    SameAsValue check(held[i + 1]);
    // A value the field cannot bind is reported by the whole rewrite.
    if (!BindWritten(check, 1, i, true).ok() || !check.same()) return false;
  }
  return true;
}

void RecordIo::ChangedFromHeld(const std::vector<bool>& which, HeldRowView held,
                               std::vector<bool>* changed) {
  assert(which.size() == desc_.size() && held.size() == desc_.size() + 1);
  changed->assign(desc_.size(), false);
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (!which[i]) continue;
    SameAsValue check(held[i + 1]);
    (*changed)[i] = !BindWritten(check, 1, i, true).ok() || !check.same();
  }
}

void RecordIo::Refuse(const FieldInfo& field, const StoredValue& value) {
  StoredValueProblem problem;
  // HoldsExactly is called for the problem it reports, which the message names. The message also
  // takes read_id_, so each read sets the identity before it stores its first field.
  HoldsExactly(field, value, &problem);
  const std::string text = InvalidStoredValueText(table_, field.name, read_id_, problem);
  SetError(kInvalidStoredValue, text);
  FinalStopPrompt(text);
}

void RecordIo::NoteStoredText(size_t field, const StoredValue& value) {
  const FieldInfo& info = desc_.fields()[field];
  if (!info.is_text()) return;
  if (value.kind != StoredValue::Kind::kText && value.kind != StoredValue::Kind::kBlob) return;
  const std::string_view held = info.get_text(info.locate(record_));
  // The field is compared as it now reads from the buffer, so the value must have been stored
  // there before this call.
  if (held == value.bytes) return;
  cut_.push_back(Cut{field, std::string(value.bytes), std::string(held)});
}

std::vector<StoredText> RecordIo::TextsAsStored() const {
  std::vector<StoredText> texts;
  if (cut_.empty() && kept_.empty()) return texts;
  // A NULL or a blob while the field binds as it did after the read; a
  // blob stored longer than its field is one, with all its bytes.
  for (const Kept& k : kept_) {
    HeldValue now;
    BoundNow(k.field, &now);
    if (SameHeld(now, k.read)) texts.push_back({k.field, k.bytes, k.kind});
  }
  // In the order of the fields; of a field read twice (a pass-through
  // result that names its column twice), the last read.
  for (size_t k = cut_.size(); k-- > 0;) {
    const Cut& c = cut_[k];
    const FieldInfo& info = desc_.fields()[c.field];
    const bool later = std::any_of(texts.begin(), texts.end(),
                                   [&](const StoredText& t) { return t.field == c.field; });
    if (!later && info.get_text(info.locate(record_)) == c.read) {
      texts.push_back({c.field, c.stored});
    }
  }
  std::sort(texts.begin(), texts.end(),
            [](const StoredText& a, const StoredText& b) { return a.field < b.field; });
  return texts;
}

void RecordIo::Locate() {
  // Once is enough, since record_ keeps the address given to the constructor.
  addresses_.resize(desc_.size());
  for (size_t i = 0; i < desc_.size(); ++i) addresses_[i] = desc_.fields()[i].locate(record_);
}

void RecordIo::ReadRow(const ResultRow& row) {
  ForgetStoredTexts();
  read_id_ = row.ColumnInt(0);
  for (size_t i = 0; i < desc_.size(); ++i) ReadField(i, ColumnValue(row, 1 + static_cast<int>(i)));
}

void RecordIo::ReadHeld(const HeldRow& row) {
  ForgetStoredTexts();
  // An identity may be held as a real; 7.0 is then read as 7.
  read_id_ = row[0].kind == HeldValue::kReal ? static_cast<int64_t>(row[0].d) : row[0].i;
  for (size_t i = 0; i < desc_.size(); ++i) ReadField(i, Stored(row[i + 1]));
}

void RecordIo::ReadHeld(HeldRowView row) {
  assert(row.size() == desc_.size() + 1);
  ForgetStoredTexts();
  read_id_ = row.id();
  if (addresses_.empty()) Locate();
  const FieldInfo* info = desc_.fields().data();
  void* const* at = addresses_.data();
  for (size_t i = 0, n = desc_.size(); i < n; ++i) {
    const StoredValue value = row[i + 1];
    if (!StoreValue(info[i], at[i], value)) Refuse(info[i], value);
    if (value.kind == StoredValue::Kind::kNull || value.kind == StoredValue::Kind::kBlob)
        [[unlikely]] {
      NoteStoredKind(i, value);
    }
    // As ReadField: a text the field may hold cut is looked at out of line.
    if (value.bytes.size() >= static_cast<size_t>(info[i].width) ||
        info[i].type == FieldType::kText) [[unlikely]] {
      NoteStoredText(i, value);
    }
  }
}

void RecordIo::ReadColumns(const ResultRow& row, const std::vector<int>& fields, int id_column) {
  ForgetStoredTexts();
  // The result may lack columns for some fields; without the clearing those would keep the values
  // of the row before.
  ClearRecord(desc_, record_);
  read_id_ = id_column >= 0 ? row.ColumnInt(id_column) : 0;
  for (size_t c = 0; c < fields.size(); ++c) {
    // A negative entry is a column that matches no field and is passed over: {2, -1, 0} puts
    // column 0 into field 2 and column 2 into field 0.
    if (fields[c] >= 0) {
      ReadField(static_cast<size_t>(fields[c]), ColumnValue(row, static_cast<int>(c)));
    }
  }
}

}  // namespace quirv
