/*
 * Copies a result row into values that outlast it, binds such values to a statement's parameters,
 * and reads them back through the column accessors of a row view.
 */
#include "platform/held_row.h"

namespace quirv {

// Only the member that matches the kind is written, so a reused `out` keeps old contents in the
// others; look at `kind` before reading a value.
void HoldRow(const ResultRow& row, HeldRow* out) {
  const int n = row.ColumnCount();
  out->resize(static_cast<size_t>(n));
  for (int c = 0; c < n; ++c) {
    HeldValue& v = (*out)[static_cast<size_t>(c)];
    switch (row.KindOf(c)) {
      case ColumnKind::kNull: v.kind = HeldValue::kNull; break;
      case ColumnKind::kInteger: v.kind = HeldValue::kInt; v.i = row.ColumnInt(c); break;
      case ColumnKind::kReal: v.kind = HeldValue::kReal; v.d = row.ColumnReal(c); break;
      case ColumnKind::kText: v.kind = HeldValue::kText; v.s.assign(row.ColumnText(c)); break;
      case ColumnKind::kBlob: v.kind = HeldValue::kBlob; v.s.assign(row.ColumnText(c)); break;
    }
  }
}

// `index` is passed on unchanged. Blobs share the text path, so their bytes reach the driver as
// text.
void BindHeld(Parameters& parameters, int index, const HeldValue& value) {
  switch (value.kind) {
    case HeldValue::kNull: parameters.BindNull(index); break;
    case HeldValue::kInt: parameters.BindInt(index, value.i); break;
    case HeldValue::kReal: parameters.BindReal(index, value.d); break;
    case HeldValue::kText:
    case HeldValue::kBlob: parameters.BindText(index, value.s); break;
  }
}

ColumnKind HeldRowView::KindOf(int c) const {
  switch (At(c).kind) {
    case HeldValue::kNull: return ColumnKind::kNull;
    case HeldValue::kInt: return ColumnKind::kInteger;
    case HeldValue::kReal: return ColumnKind::kReal;
    case HeldValue::kBlob: return ColumnKind::kBlob;
    default: return ColumnKind::kText;
  }
}

// A real is cut toward zero: 2.9 gives 2, -2.9 gives -2. Text is not parsed.
int64_t HeldRowView::ColumnInt(int c) const {
  const HeldValue& x = At(c);
  return x.kind == HeldValue::kReal ? static_cast<int64_t>(x.d) : x.i;
}

// Integers beyond 2^53 may be rounded here.
double HeldRowView::ColumnReal(int c) const {
  const HeldValue& x = At(c);
  return x.kind == HeldValue::kInt ? static_cast<double>(x.i) : x.d;
}

}  // namespace quirv
