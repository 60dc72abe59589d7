// Rows held in memory: rows read ahead by a walk, cached gets, streamed
// adds and rewrites waiting to be sent. A held row keeps each column as the
// driver gave it, so that reading it back fills a record buffer
// exactly as reading it from the database does (record_io.h).
#ifndef QUIRV_PLATFORM_FILES_HELD_ROW_H_
#define QUIRV_PLATFORM_FILES_HELD_ROW_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/statement.h"
#include "platform/files/stored_value.h"

namespace quirv {

// One column value. Its kinds are numbered as the driver's ColumnKind.
struct HeldValue {
  enum Kind { kNull, kInt, kReal, kText, kBlob } kind = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

using HeldRow = std::vector<HeldValue>;

static_assert(HeldValue::kNull == static_cast<int>(ColumnKind::kNull) &&
              HeldValue::kInt == static_cast<int>(ColumnKind::kInteger) &&
              HeldValue::kReal == static_cast<int>(ColumnKind::kReal) &&
              HeldValue::kText == static_cast<int>(ColumnKind::kText) &&
              HeldValue::kBlob == static_cast<int>(ColumnKind::kBlob));

// Copies the current row of `row` into *out, reusing its storage.
void HoldRow(const ResultRow& row, HeldRow* out);

// A held value in the form the driver gave it; a text's bytes are a view
// of the value's own.
StoredValue Stored(const HeldValue& value);

// Binds `value` as parameter `index`: a blob as a text of its bytes (as
// a walk compares it).
void BindHeld(Parameters& parameters, int index, const HeldValue& value);
void BindHeld(Parameters& parameters, int index, const StoredValue& value);
// Binds `value` as parameter `index` to be stored: a blob as a blob.
void BindHeldAsStored(Parameters& parameters, int index, const HeldValue& value);

// Parameters that keep the values bound to them, appended to a held row
// in the order bound (the indexes are not looked at).
class HeldParameters final : public Parameters {
 public:
  // `out` must outlive this object.
  explicit HeldParameters(HeldRow* out) : out_(out) {}
  void BindNull(int) override { out_->push_back({HeldValue::kNull, 0, 0, {}}); }
  void BindInt(int, int64_t v) override { out_->push_back({HeldValue::kInt, v, 0, {}}); }
  void BindReal(int, double v) override { out_->push_back({HeldValue::kReal, 0, v, {}}); }
  void BindText(int, std::string_view v) override {
    out_->push_back({HeldValue::kText, 0, 0, std::string(v)});
  }
  void BindBlob(int, std::string_view v) override {
    out_->push_back({HeldValue::kBlob, 0, 0, std::string(v)});
  }

 private:
  HeldRow* out_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_HELD_ROW_H_
