// The rows that a data file's Next gives, one cursor per kind of sequence:
// a walk by key, a walk in file order, the result of a pass-through
// statement, and the rows of a pass-through statement answered from rows
// read ahead (repeated_read.h). A cursor moves forward only; at its end,
// or on a failure, it has ended, and the file starts another to go on.
#ifndef QUIRV_PLATFORM_FILES_ROW_CURSOR_H_
#define QUIRV_PLATFORM_FILES_ROW_CURSOR_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/drivers/statement.h"
#include "platform/files/deferrals.h"
#include "platform/files/held_row.h"
#include "platform/files/held_rows.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

// Where a cursor stores its rows: the file's record buffer.
class RecordReader {
 public:
  virtual ~RecordReader() = default;
  // A row of the file's own shape: the row identity, then every field.
  virtual void ReadHeld(const HeldRow& row) = 0;
  virtual void ReadHeld(HeldRowView row) = 0;
  // A row of a pass-through result: column c into field fields[c] (-1:
  // none), the row identity from column `id_column` (-1: none, 0).
  virtual void ReadColumns(const ResultRow& row, const std::vector<int>& fields, int id_column) = 0;
};

class RowCursor {
 public:
  RowCursor() = default;
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;
  virtual ~RowCursor() = default;

  // Stores the next row into `into`, and *row tells whether there was
  // one. At the end, and on a failure (*row false), the cursor has ended.
  virtual Status Next(RecordReader& into, bool* row) = 0;
  // Ends the cursor before its end: another sequence starts.
  virtual void End() = 0;
};

// A walk through the file's deferrals, which decide what goes out before
// each batch is read: by key, or in file order (row identity); the walk
// itself holds which.
class WalkCursor final : public RowCursor {
 public:
  explicit WalkCursor(Deferrals* deferrals) : deferrals_(deferrals) {}
  Status Next(RecordReader& into, bool* row) override {
    HeldRowView taken;
    Status s = deferrals_->TakeWalkRow(&taken, row);
    if (*row) into.ReadHeld(taken);
    return s;
  }
  void End() override { deferrals_->EndWalk(); }

 private:
  Deferrals* deferrals_;
};

// The result of a pass-through statement, its columns matched to the
// record's fields by name.
class PassThroughCursor final : public RowCursor {
 public:
  PassThroughCursor() = default;

  // Takes the statement whose first Step gave a row when `first_row` is
  // set (otherwise the end). The mapping of columns onto `desc` is kept
  // from the statement before when its columns have the same names (a
  // purge per employee).
  void Start(std::unique_ptr<Statement> statement, bool first_row, const RecordDesc& desc);
  // True when the statement's first step gave a row.
  bool has_row() const { return pending_row_; }
  // Lets go of the statement.
  void Release() {
    statement_.reset();
    pending_row_ = false;
  }

  Status Next(RecordReader& into, bool* row) override;
  void End() override {
    if (statement_) statement_->Reset();
    pending_row_ = false;
  }

 private:
  std::unique_ptr<Statement> statement_;
  bool pending_row_ = false;
  // The field of each column (-1: none), the column of the row identity
  // (-1: none), and the column names they were made for.
  std::vector<int> columns_;
  int id_column_ = -1;
  std::vector<std::string> names_;
};

// The rows that a stream of repeated reads answered a statement with.
class AnsweredCursor final : public RowCursor {
 public:
  AnsweredCursor() = default;

  // The rows of the statement answered; Next gives them from the first.
  std::vector<HeldRow>* rows() {
    pos_ = 0;
    answered_id_ = 0;
    return &rows_;
  }
  // True when row `id` is the one this cursor gave last.
  bool GaveLast(int64_t id) const { return id != 0 && id == answered_id_; }

  Status Next(RecordReader& into, bool* row) override {
    *row = pos_ < rows_.size();
    if (!*row) return Status::Ok();
    const HeldRow& held = rows_[pos_++];
    answered_id_ = held[0].kind == HeldValue::kReal ? static_cast<int64_t>(held[0].d) : held[0].i;
    into.ReadHeld(held);
    return Status::Ok();
  }
  void End() override { pos_ = rows_.size(); }

 private:
  std::vector<HeldRow> rows_;
  size_t pos_ = 0;
  int64_t answered_id_ = 0;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_ROW_CURSOR_H_
