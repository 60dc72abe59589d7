#include "platform/files/held_row.h"

#include <algorithm>

namespace quirv {

void HoldRow(const ResultRow& row, HeldRow* out) {
  const int n = row.ColumnCount();
  // Values that stay keep their strings' capacity, so holding rows of like width again and again
  // seldom allocates.
  out->resize(static_cast<size_t>(n));
  // The driver's columns, a few at a time.
  constexpr int kChunk = 32;
  ColumnData chunk[kChunk];
  for (int first = 0; first < n; first += kChunk) {
    const int count = std::min(kChunk, n - first);
    // A row of 70 columns comes in calls of 32, 32 and 6.
    row.Columns(first, count, chunk);
    for (int k = 0; k < count; ++k) {
      const ColumnData& d = chunk[k];
      HeldValue& v = (*out)[static_cast<size_t>(first + k)];
      // Members of other kinds are not cleared: a value that held a text and is now null still has
      // the old string, so nothing may read a member without looking at the kind.
      v.kind = static_cast<HeldValue::Kind>(d.kind);
      switch (d.kind) {
        case ColumnKind::kNull:
          break;
        case ColumnKind::kInteger:
          v.i = d.integer;
          break;
        case ColumnKind::kReal:
          v.d = d.real;
          break;
        case ColumnKind::kText:
        case ColumnKind::kBlob:
          v.s.assign(d.bytes);
          break;
      }
    }
  }
}

StoredValue Stored(const HeldValue& v) {
  switch (v.kind) {
    case HeldValue::kNull:
      return StoredValue::Null();
    case HeldValue::kInt:
      return StoredValue::Integer(v.i);
    case HeldValue::kReal:
      return StoredValue::Real(v.d);
    case HeldValue::kText:
      return StoredValue::Text(v.s);
    case HeldValue::kBlob:
      return StoredValue::Blob(v.s);
  }
  // Reached only when the kind is none of the enumerators.
  return StoredValue::Null();
}

void BindHeld(Parameters& parameters, int index, const HeldValue& value) {
  switch (value.kind) {
    case HeldValue::kNull:
      parameters.BindNull(index);
      break;
    case HeldValue::kInt:
      parameters.BindInt(index, value.i);
      break;
    case HeldValue::kReal:
      parameters.BindReal(index, value.d);
      break;
    case HeldValue::kText:
    case HeldValue::kBlob:
      parameters.BindText(index, value.s);
      break;
  }
}

void BindHeldAsStored(Parameters& parameters, int index, const HeldValue& value) {
  if (value.kind == HeldValue::kBlob) {
    parameters.BindBlob(index, value.s);
  } else {
    BindHeld(parameters, index, value);
  }
}

// KeyWalk binds its position through this overload, since a HeldRowView gives StoredValues; kinds
// map to binds as they do for a HeldValue.
void BindHeld(Parameters& parameters, int index, const StoredValue& value) {
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      parameters.BindNull(index);
      break;
    case StoredValue::Kind::kInteger:
      parameters.BindInt(index, value.integer);
      break;
    case StoredValue::Kind::kReal:
      parameters.BindReal(index, value.real);
      break;
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob:
      parameters.BindText(index, value.bytes);
      break;
  }
}

}  // namespace quirv
