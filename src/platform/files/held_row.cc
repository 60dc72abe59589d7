#include "platform/files/held_row.h"

namespace quirv {

void HoldRow(const ResultRow& row, HeldRow* out) {
  const int n = row.ColumnCount();
  out->resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    HeldValue& v = (*out)[static_cast<size_t>(c)];
    const ColumnKind kind = row.KindOf(c);
    v.kind = static_cast<HeldValue::Kind>(kind);
    switch (kind) {
      case ColumnKind::kNull:
        break;
      case ColumnKind::kInteger:
        v.i = row.ColumnInt(c);
        break;
      case ColumnKind::kReal:
        v.d = row.ColumnReal(c);
        break;
      case ColumnKind::kText:
      case ColumnKind::kBlob:
        v.s.assign(row.ColumnText(c));
        break;
    }
  }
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

}  // namespace quirv
