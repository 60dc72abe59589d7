#include "platform/files/row_cursor.h"

#include "platform/files/table_statements.h"
#include "platform/values/names.h"

namespace quirv {

void PassThroughCursor::Start(Connection* connection, std::unique_ptr<Statement> statement,
                              StepResult first, const RecordDesc& desc) {
  connection_ = connection;
  statement_ = std::move(statement);
  Statement& st = *statement_;
  const int columns = st.ColumnCount();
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
  pending_row_ = first == StepResult::kRow;
}

bool PassThroughCursor::Next(RecordReader& into) {
  assert(statement_);
  if (pending_row_) {
    pending_row_ = false;
    into.ReadColumns(*statement_, columns_, id_column_);
    return true;
  }
  const StepResult r = statement_->Step();
  if (r == StepResult::kRow) {
    into.ReadColumns(*statement_, columns_, id_column_);
    return true;
  }
  if (r == StepResult::kError) {
    SetError(connection_->LastStatus());
  } else {
    SetError(kRecordNotAvailable);
  }
  return false;
}

}  // namespace quirv
