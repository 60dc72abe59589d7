/*
 * Steps through one SELECT and stores each field of a row in the caller's record buffer, noting
 * the values that do not fit, then passes the row on. One CheckedRow and one buffer serve the
 * whole read: the accessors go back to the statement's current row, so the callback has to copy
 * what it wants to keep.
 */
#include "host/check/checked_rows.h"

#include <algorithm>

#include "platform/files/table_statements.h"

namespace quirv::host {

bool CheckedRow::Readable(size_t field) const {
  return std::none_of(unreadable.begin(), unreadable.end(),
                      [field](const UnreadableValue& u) { return u.field == field; });
}

StoredValue CheckedRow::Value(size_t field) const {
  return ColumnValue(*statement, TableStatements::SelectColumn(field));
}

std::optional<std::string> CheckedRow::Stored(size_t field) const {
  const int column = TableStatements::SelectColumn(field);
  // Asked first because the text of a NULL reads as "", which would make it look like an empty
  // stored value.
  if (statement->IsNull(column)) return std::nullopt;
  return std::string(statement->ColumnText(column));
}

std::string_view CheckedRow::StoredText(size_t field) const {
  return statement->ColumnText(TableStatements::SelectColumn(field));
}

int64_t CheckedRow::StoredInteger(size_t field) const {
  return statement->ColumnInt(TableStatements::SelectColumn(field));
}

Status ReadCheckedRows(Connection& db, const RecordDesc& desc, const std::string& select,
                       void* record, const std::vector<std::string>& texts,
                       const std::function<void(const CheckedRow&)>& each) {
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(select, StatementKind::kScan, &st); !s) return s;
  // Placeholders count from 1: texts[0] fills placeholder 1.
  for (size_t i = 0; i < texts.size(); ++i) st->BindText(static_cast<int>(i) + 1, texts[i]);
  CheckedRow row;
  row.statement = st.get();
  for (;;) {
    bool has_row = false;
    if (Status s = st->Step(&has_row); !s) return s;
    if (!has_row) return Status::Ok();
    row.id = st->ColumnInt(0);
    // The row object is reused, so without this the problems of one row would show up in the next.
    row.unreadable.clear();
    row.kinds.clear();
    for (size_t i = 0; i < desc.size(); ++i) {
      // The rule of every read of a run: a value that the field cannot hold
      // exactly is never changed into one it can.
      const FieldInfo& field = desc.fields()[i];
      StoredValueProblem problem;
      const StoredValue value = row.Value(i);
      // Noted before the store is tried, so kinds[i] belongs to field i even when the value does
      // not fit.
      row.kinds.push_back(value.kind);
      if (!StoreValue(field, field.locate(record), value, &problem)) {
        row.unreadable.push_back({i, row.Stored(i), std::move(problem)});
      }
    }
    each(row);
  }
}

}  // namespace quirv::host
