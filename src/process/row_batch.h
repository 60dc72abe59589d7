// Rows sent to the database many to a statement, as undo reads and writes
// them (journal_undo.cc): each row is a run of parameters, and one
// statement stands for up to a batch of rows, its parameters the rows'
// values one row after another (the statements of many rows of
// files/table_statements.h; how many rows, files/write_deferral.h). Nothing waits beyond a
// Flush: every statement is stepped to its end when it is sent, and its
// failure is the failure of the Add or Flush that sent it. A statement that
// writes fails when the database reports writing another number of rows
// than it was given (Statement::Changes; the rows of a batch are distinct
// rows).
#ifndef QUIRV_PROCESS_ROW_BATCH_H_
#define QUIRV_PROCESS_ROW_BATCH_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/held_row.h"
#include "platform/status.h"

namespace quirv::process {

class RowBatch {
 public:
  // The statement for `rows` rows.
  using Sql = std::function<std::string(size_t rows)>;
  // A row of a statement's result.
  using OnRow = std::function<void(const ResultRow&)>;

  // Statements of `db` made by `sql`, each for up to `batch` rows
  // (REQUIRES: batch >= 1). `pad`: the rows of a statement that fewer rows
  // wait for are filled up with the last row again, so that one statement
  // serves every send (for statements that a row given twice does not
  // change: a read or a delete by ID); otherwise the last rows go to a
  // statement of their number. `on_row`, when given, hears every row of
  // every result, in order.
  RowBatch(Connection& db, size_t batch, bool pad, Sql sql, OnRow on_row = nullptr);
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

  // Takes the values of the next row, in the order of its parameters (the
  // indexes bound are not looked at). Valid until Add.
  Parameters& Row();
  // The row bound since Row joins the rows that wait; when `batch` wait,
  // they are sent.
  Status Add();
  // Sends the rows that wait, if any.
  Status Flush();

 private:
  Connection& db_;
  size_t batch_;
  bool pad_;
  Sql sql_;
  OnRow on_row_;
  std::vector<HeldRow> rows_;
  std::optional<HeldParameters> row_;
  std::unique_ptr<Statement> full_, part_;
  size_t part_rows_ = 0;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_ROW_BATCH_H_
