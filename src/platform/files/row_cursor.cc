/*
 * Gives out the rows of a pass-through statement that was stepped once before it came here. Start
 * takes it over and maps its columns to record fields; Next gives the row of that first step, then
 * steps on by itself.
 */
#include "platform/files/row_cursor.h"

#include "platform/files/table_statements.h"
#include "platform/values/names.h"

namespace quirv {

void PassThroughCursor::Start(std::unique_ptr<Statement> statement, bool first_row,
                              const RecordDesc& desc) {
  statement_ = std::move(statement);
  Statement& st = *statement_;
  const int columns = st.ColumnCount();
  // Names are compared exactly and `desc` is not compared at all, so the kept mapping holds only
  // while the description stays the same.
  bool same_columns = names_.size() == static_cast<size_t>(columns);
  for (int c = 0; same_columns && c < columns; ++c) {
    same_columns = st.ColumnName(c) == names_[static_cast<size_t>(c)];
  }
  if (!same_columns) {
    names_.assign(static_cast<size_t>(columns), std::string());
    columns_.assign(static_cast<size_t>(columns), -1);
    id_column_ = -1;
    for (int c = 0; c < columns; ++c) {
      const std::string_view name = st.ColumnName(c);
      names_[static_cast<size_t>(c)] = name;
      if (SameName(name, kIdColumn)) {
        id_column_ = c;
        continue;
      }
      columns_[static_cast<size_t>(c)] = desc.Find(name);
    }
  }
  pending_row_ = first_row;
}

Status PassThroughCursor::Next(RecordReader& into, bool* row) {
  assert(statement_);
  // The statement already stands on this row; a Step here would skip it.
  if (pending_row_) {
    pending_row_ = false;
    *row = true;
    into.ReadColumns(*statement_, columns_, id_column_);
    return Status::Ok();
  }
  Status s = statement_->Step(row);
  if (*row) into.ReadColumns(*statement_, columns_, id_column_);
  return s;
}

}  // namespace quirv
