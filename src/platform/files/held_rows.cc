/*
 * Packs rows into one array of cells and one byte buffer. Hold and the Append overloads add a
 * row's cells at the end, copy texts and blobs through AddBytes, and call EndRow last, which makes
 * the row visible to size() and operator[]. Cells refer to their bytes by offset, so the buffer
 * can move while it grows.
 */
#include "platform/files/held_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quirv {

// Add and Hold cast kinds between the two enums, which is right only while the numbers agree.
static_assert(static_cast<int>(StoredValue::Kind::kNull) == static_cast<int>(ColumnKind::kNull) &&
              static_cast<int>(StoredValue::Kind::kInteger) ==
                  static_cast<int>(ColumnKind::kInteger) &&
              static_cast<int>(StoredValue::Kind::kReal) == static_cast<int>(ColumnKind::kReal) &&
              static_cast<int>(StoredValue::Kind::kText) == static_cast<int>(ColumnKind::kText) &&
              static_cast<int>(StoredValue::Kind::kBlob) == static_cast<int>(ColumnKind::kBlob));

// With 4096 bytes of capacity, 4000 used and 200 more wanted, the new capacity is max(8192, 4200,
// 4096) = 8192. Views into the old buffer end here.
void HeldRows::Grow(size_t more) {
  // Doubles, so that a batch's bytes are copied a few times at most.
  const size_t capacity = std::max({bytes_capacity_ * 2, bytes_size_ + more, size_t{4096}});
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (bytes_size_ > 0) std::memcpy(grown.get(), bytes_.get(), bytes_size_);
  bytes_ = std::move(grown);
  bytes_capacity_ = capacity;
}

void HeldRows::Add(const ColumnData& column) {
  held_rows_internal::Cell& x = cells_.emplace_back();
  x.kind = static_cast<StoredValue::Kind>(column.kind);
  switch (column.kind) {
    case ColumnKind::kNull:
      break;
    case ColumnKind::kInteger:
      x.integer = column.integer;
      break;
    case ColumnKind::kReal:
      x.real = column.real;
      break;
    case ColumnKind::kText:
    case ColumnKind::kBlob:
      AddBytes(&x, column.bytes);
      break;
  }
}

void HeldRows::Add(const StoredValue& value) {
  ColumnData d;
  d.kind = static_cast<ColumnKind>(value.kind);
  d.integer = value.integer;
  d.real = value.real;
  d.bytes = value.bytes;
  Add(d);
}

void HeldRows::Hold(const ResultRow& row) {
  const int n = row.ColumnCount();
  // Never shrinks, so after a wider row the columns past n are stale; the loop below stops at n.
  if (columns_.size() < static_cast<size_t>(n)) columns_.resize(static_cast<size_t>(n));
  row.Columns(0, n, columns_.data());
  const size_t at = cells_.size();
  cells_.resize(at + static_cast<size_t>(n));
  // Taken after the resize, which may move the cells.
  held_rows_internal::Cell* x = cells_.data() + at;
  for (const ColumnData* d = columns_.data(); d != columns_.data() + n; ++d, ++x) {
    x->kind = static_cast<StoredValue::Kind>(d->kind);
    switch (d->kind) {
      case ColumnKind::kNull:
        break;
      case ColumnKind::kInteger:
        x->integer = d->integer;
        break;
      case ColumnKind::kReal:
        x->real = d->real;
        break;
      case ColumnKind::kText:
      case ColumnKind::kBlob:
        AddBytes(x, d->bytes);
        break;
    }
  }
  // Rows of 3 and then 2 cells leave starts_ as {0, 3, 5}.
  EndRow();
}

// Add may move both buffers, which a view of these same rows would still point into.
void HeldRows::Append(HeldRowView row) {
  for (size_t c = 0; c < row.size(); ++c) Add(row[c]);
  EndRow();
}

void HeldRows::Append(const HeldRow& row) {
  for (const HeldValue& v : row) Add(Stored(v));
  EndRow();
}

}  // namespace quirv
