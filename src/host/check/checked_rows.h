// The rows of one payroll table read as a run reads them into its record
// buffer, but without stopping at a stored value that the buffer cannot
// hold: each such value comes back with the reason, and the reading goes on.
#ifndef QUIRV_HOST_CHECK_CHECKED_ROWS_H_
#define QUIRV_HOST_CHECK_CHECKED_ROWS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/stored_value.h"
#include "platform/records/field.h"

namespace quirv::host {

// A stored value that its field cannot hold exactly.
struct UnreadableValue {
  size_t field;                       // index in the record description
  std::optional<std::string> stored;  // the value as the database gave it
  StoredValueProblem problem;
};

// One row, read into the record buffer by the runtime's stored-value rule.
// A field whose value it cannot hold keeps what it held (nothing of this
// row) and is listed in `unreadable`. Valid only while the
// callback that receives it runs.
struct CheckedRow {
  int64_t id = 0;
  std::vector<UnreadableValue> unreadable;
  bool Readable(size_t field) const;
  // The stored value of a field in the driver's form.
  StoredValue Value(size_t field) const;
  // The stored value of a field as the database gave it (NULL: nullopt).
  std::optional<std::string> Stored(size_t field) const;
  // The stored text of a field, "" for NULL, without a copy.
  std::string_view StoredText(size_t field) const;
  // The stored value of a field as an integer, as the driver converts it.
  int64_t StoredInteger(size_t field) const;
  // The kind of each field's stored value, as the database gave it before
  // any conversion (a blob read as text is a blob here).
  std::vector<StoredValue::Kind> kinds;

  const Statement* statement = nullptr;
};

// Runs `select`, a statement of the table of `desc` that yields ID, then
// every field in record order (as a TableStatements SELECT does), its
// placeholders taking `texts` in order, reads every row into `record` (laid
// out as `desc` says) and calls `each` for it. Fails with the database's
// reason when the statement fails; rows already handed to `each` stay
// handed.
Status ReadCheckedRows(Connection& db, const RecordDesc& desc, const std::string& select,
                       void* record, const std::vector<std::string>& texts,
                       const std::function<void(const CheckedRow&)>& each);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CHECK_CHECKED_ROWS_H_
