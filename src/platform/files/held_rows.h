// Rows held one after another in one buffer: the rows a walk reads ahead.
// Each column keeps its kind and its number; the bytes of the texts and
// blobs of every row go into one byte buffer. Once the buffers have grown
// to a batch, holding a row allocates nothing, and the driver gives each
// row in one call (ResultRow::Columns). A held column reads back as the
// StoredValue that the driver gave, so that a record filled from it is
// filled exactly as from the database (record_io.h).
#ifndef QUIRV_PLATFORM_FILES_HELD_ROWS_H_
#define QUIRV_PLATFORM_FILES_HELD_ROWS_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/statement.h"
#include "platform/files/held_row.h"
#include "platform/files/stored_value.h"

namespace quirv {

namespace held_rows_internal {

// One held column: a number, or where its bytes lie in the rows' buffer.
struct Cell {
  StoredValue::Kind kind = StoredValue::Kind::kNull;
  uint32_t size = 0;  // kText, kBlob: bytes
  union {
    int64_t integer = 0;  // kInteger
    double real;          // kReal
    size_t offset;        // kText, kBlob: first byte in the buffer
  };
};

}  // namespace held_rows_internal

// One row of a HeldRows. Valid until its rows are cleared or appended to.
class HeldRowView {
 public:
  HeldRowView() = default;

  size_t size() const { return size_; }
  // Column c, its bytes a view into the rows' buffer. REQUIRES: c < size().
  StoredValue operator[](size_t c) const {
    assert(c < size_);
    const held_rows_internal::Cell& x = cells_[c];
    switch (x.kind) {
      case StoredValue::Kind::kNull:
        break;
      case StoredValue::Kind::kInteger:
        return StoredValue::Integer(x.integer);
      case StoredValue::Kind::kReal:
        return StoredValue::Real(x.real);
      case StoredValue::Kind::kText:
        return StoredValue::Text(std::string_view(bytes_ + x.offset, x.size));
      case StoredValue::Kind::kBlob:
        return StoredValue::Blob(std::string_view(bytes_ + x.offset, x.size));
    }
    return StoredValue::Null();
  }
  // Column 0 as a row identity: an integer, or a real cut to one.
  // REQUIRES: size() > 0.
  int64_t id() const {
    assert(size_ > 0);
    return cells_[0].kind == StoredValue::Kind::kReal ? static_cast<int64_t>(cells_[0].real)
                                                      : cells_[0].integer;
  }

 private:
  friend class HeldRows;
  HeldRowView(const held_rows_internal::Cell* cells, size_t size, const char* bytes)
      : cells_(cells), size_(size), bytes_(bytes) {}

  const held_rows_internal::Cell* cells_ = nullptr;
  size_t size_ = 0;
  const char* bytes_ = nullptr;
};

class HeldRows {
 public:
  HeldRows() = default;
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;

  // Drops every row; the buffers keep their storage.
  void Clear() {
    cells_.clear();
    bytes_size_ = 0;
    starts_.resize(1);
  }
  size_t size() const { return starts_.size() - 1; }
  // Row r. REQUIRES: r < size().
  HeldRowView operator[](size_t r) const {
    assert(r < size());
    return HeldRowView(cells_.data() + starts_[r], starts_[r + 1] - starts_[r], bytes_.get());
  }

  // Appends the current row of `row`, every column.
  void Hold(const ResultRow& row);
  // Appends a copy of `row`. REQUIRES: `row` is not one of these rows.
  void Append(HeldRowView row);
  // Appends a copy of `row`.
  void Append(const HeldRow& row);

 private:
  void Add(const ColumnData& column);
  void Add(const StoredValue& value);
  void AddBytes(held_rows_internal::Cell* x, std::string_view bytes) {
    // No driver gives a column of 4 GiB or more.
    assert(bytes.size() <= UINT32_MAX);
    x->size = static_cast<uint32_t>(bytes.size());
    x->offset = bytes_size_;
    if (bytes.empty()) return;
    if (bytes_capacity_ - bytes_size_ < bytes.size()) Grow(bytes.size());
    std::memcpy(bytes_.get() + bytes_size_, bytes.data(), bytes.size());
    bytes_size_ += bytes.size();
  }
  // Room for `more` bytes.
  void Grow(size_t more);
  void EndRow() { starts_.push_back(cells_.size()); }

  std::vector<held_rows_internal::Cell> cells_;
  // The bytes of the texts and blobs, bytes_size_ of them used.
  std::unique_ptr<char[]> bytes_;
  size_t bytes_size_ = 0;
  size_t bytes_capacity_ = 0;
  // The first cell of each row, then the end of the last one.
  std::vector<size_t> starts_ = {0};
  // The driver's columns of the row being held.
  std::vector<ColumnData> columns_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_HELD_ROWS_H_
