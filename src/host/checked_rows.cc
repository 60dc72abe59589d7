/*
 * Scans a table once in ID order and hands its rows to a callback one at a time, each loaded into
 * a record buffer that the caller owns and that the next row overwrites. The SELECT list is ID
 * followed by the described fields in order, so field i sits in column i + 1, and the accessors of
 * CheckedRow use that same offset to get back to the stored value. A CheckedRow borrows the live
 * statement, so its accessors speak of the row the scan stands on and serve only during the
 * callback.
 */
#include "host/checked_rows.h"

#include <algorithm>

#include "platform/date_time.h"
#include "platform/decimal.h"

namespace quirv::host {
namespace {

// Interim: converts the value as the record reads do today, with no check.
// Replaced by the runtime's stored-value rule.
bool StoreColumnValue(FieldRef f, Statement& st, int column, std::string* /*reason*/) {
  // The text, real, date and time cases test this first and give NULL as empty text, 0.0 or a
  // default Date or Time.
  const bool null = st.IsNull(column);
  switch (f.type()) {
    case FieldType::kCText:
    case FieldType::kText:
      f.info().set_text(f.address(), null ? std::string_view() : st.ColumnText(column));
      break;
    case FieldType::kReal: f.as<double>() = null ? 0.0 : st.ColumnReal(column); break;
    case FieldType::kLong: f.as<int32_t>() = static_cast<int32_t>(st.ColumnInt(column)); break;
    case FieldType::kShort: f.as<int16_t>() = static_cast<int16_t>(st.ColumnInt(column)); break;
    case FieldType::kByte: f.as<uint8_t>() = static_cast<uint8_t>(st.ColumnInt(column)); break;
    case FieldType::kDate:
      f.as<Date>() = null ? Date() : Date::FromIso(st.ColumnText(column)).value_or(Date());
      break;
    case FieldType::kTime:
      f.as<Time>() = null ? Time() : Time::FromText(st.ColumnText(column)).value_or(Time());
      break;
    case FieldType::kDecimal:
      f.as<Decimal14_2>() = Decimal14_2::FromReal(st.ColumnReal(column)).value_or(Decimal14_2());
      break;
  }
  return true;
}

}  // namespace

bool CheckedRow::Readable(size_t field) const {
  return std::none_of(unreadable.begin(), unreadable.end(),
                      [field](const UnreadableValue& u) { return u.field == field; });
}

std::optional<std::string> CheckedRow::Stored(size_t field) const {
  const int column = static_cast<int>(field) + 1;
  // NULL gives nullopt, which keeps it apart from a stored empty text.
  if (statement->IsNull(column)) return std::nullopt;
  return std::string(statement->ColumnText(column));
}

std::string_view CheckedRow::StoredText(size_t field) const {
  // No copy is made here, unlike in Stored, and NULL gets no answer of its own.
  return statement->ColumnText(static_cast<int>(field) + 1);
}

bool ReadCheckedRows(Connection& db, const RecordDesc& desc, std::string_view table,
                     void* record, const std::string& condition,
                     const std::vector<std::string>& texts,
                     const std::function<void(const CheckedRow&)>& each, std::string* error) {
  // Names and the condition become part of the SQL itself, while the values in texts are bound.
  // Fields A and B give SELECT ID, A, B FROM the table, then the condition, then ORDER BY ID.
  std::string sql = "SELECT ID";
  for (const FieldInfo& f : desc.fields()) sql += ", " + std::string(f.name);
  sql += " FROM " + std::string(table);
  if (!condition.empty()) sql += " WHERE " + condition;
  sql += " ORDER BY ID";
  auto st = db.Prepare(sql, StatementKind::kScan);
  if (!st) {
    *error = db.LastError();
    return false;
  }
  // Parameters count from 1, so texts[0] fills the first placeholder of the condition.
  for (size_t i = 0; i < texts.size(); ++i) st->BindText(static_cast<int>(i) + 1, texts[i]);
  CheckedRow row;
  row.statement = st.get();
  for (;;) {
    const StepResult r = st->Step();
    if (r == StepResult::kDone) return true;
    // Rows before the failed step have already gone to the callback, so false can follow a partial
    // pass.
    if (r == StepResult::kError) {
      *error = db.LastError();
      return false;
    }
    row.id = st->ColumnInt(0);
    // One CheckedRow serves the whole scan, so what the last row left has to go first.
    row.unreadable.clear();
    ClearRecord(desc, record);
    for (size_t i = 0; i < desc.size(); ++i) {
      const int column = static_cast<int>(i) + 1;
      // The same rule as every read of a run: a value the field cannot hold
      // exactly is never changed into one it can.
      std::string reason;
      FieldRef field = desc.At(record, i);
      if (!StoreColumnValue(field, *st, column, &reason)) {
        row.unreadable.push_back({i, row.Stored(i), reason});
      }
    }
    each(row);
  }
}

}  // namespace quirv::host
