#include "process/row_batch.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/errors.h"

namespace quirv::process {

RowBatch::RowBatch(Connection& db, size_t batch, bool pad, Sql sql, OnRow on_row)
    : db_(db), batch_(batch), pad_(pad), sql_(std::move(sql)), on_row_(std::move(on_row)) {
  assert(batch_ >= 1);
  rows_.reserve(batch_);
}

Parameters& RowBatch::Row() {
  rows_.emplace_back();
  row_.emplace(&rows_.back());
  return *row_;
}

Status RowBatch::Add() {
  row_.reset();
  return rows_.size() >= batch_ ? Flush() : Status::Ok();
}

Status RowBatch::Flush() {
  row_.reset();
  if (rows_.empty()) return Status::Ok();
  const size_t n = rows_.size();
  const size_t rows = pad_ ? batch_ : n;
  std::unique_ptr<Statement>* st = rows == batch_ ? &full_ : &part_;
  if (st == &part_ && part_rows_ != n) part_.reset();
  if (!*st) {
    if (Status s = db_.Prepare(sql_(rows), st); !s) {
      rows_.clear();
      return s;
    }
    if (st == &part_) part_rows_ = n;
  }
  Statement& statement = **st;
  statement.Reset();
  int index = 1;
  for (size_t r = 0; r < rows; ++r) {
    for (const HeldValue& v : rows_[std::min(r, n - 1)]) BindHeldAsStored(statement, index++, v);
  }
  rows_.clear();
  bool row = false;
  Status s;
  while ((s = statement.Step(&row)) && row) {
    if (on_row_) on_row_(statement);
  }
  // A write of fewer rows than it was given: a trigger or rule of the
  // site's kept the others as they were, which undo may not take for done.
  const int64_t wrote = statement.Changes();
  if (s && wrote >= 0 && wrote != static_cast<int64_t>(n)) {
    // Named by its words before the first list: "DELETE FROM NVN".
    const std::string sql = sql_(rows);
    const std::string what = sql.substr(0, std::min(sql.find(" ("), sql.find(" WHERE")));
    s = Status::Error(kInvalidValue,
                      what.substr(0, std::min(what.find(" SET"), what.size())) + " wrote " +
                          std::to_string(wrote) + " of the " + std::to_string(n) +
                          " rows it was given: a trigger or rule of the database left the "
                          "others as they were");
  }
  statement.Reset();
  return s;
}

}  // namespace quirv::process
