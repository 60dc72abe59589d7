// Stored values: what a field of a record can hold exactly.
//
// A value that a driver read from a column goes into a record field only
// when the field holds it exactly; a value it cannot hold is never cut,
// rounded or read as zero. The rule, field type by field type:
//
//   ctext(n), text(n)  a text (a blob counts as its bytes) of at most the
//                      field's characters (n-1 for ctext, n for text); what
//                      lies beyond them may only be spaces, which are not
//                      significant. No NUL character. An integer or a real
//                      is held as its shortest decimal text. NULL: empty.
//   real               a real; an integer that a double holds exactly.
//                      NULL: 0.
//   long, short, byte  an integer, or a real without a fraction, within the
//                      type's range (byte: 0 to 255). NULL: 0.
//   date               a text "YYYY-MM-DD" of a day from 1801 to 9999.
//                      NULL: the zero date.
//   time               a text "HH:MM:SS" or "HH:MM:SS.cc". NULL: the zero
//                      time.
//   decimal(14,2)      an integer or a real that is a number of cents
//                      (the double nearest to it) within +-999999999999.99.
//                      NULL: 0.
//
// Anything else is refused: a text or blob in a numeric, date or time
// column, a number in a date or time column, a fraction in an integer
// field, a value beyond the field's range, a date or time not in its
// storage form (an empty text included), a text too long, a NUL in a text.
//
// Nothing here sets the runtime's last error or shows anything: the record
// reads turn the first refusal into the error kInvalidStoredValue (see
// file.h), and a checker may collect every refusal.
#ifndef QUIRV_PLATFORM_FILES_STORED_VALUE_H_
#define QUIRV_PLATFORM_FILES_STORED_VALUE_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/drivers/statement.h"
#include "platform/records/field.h"

namespace quirv {

// A column value in the form the driver hands it over. Text and blob bytes
// are a view: they stay valid as long as the driver's row does.
struct StoredValue {
  enum class Kind { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t integer = 0;     // kInteger
  double real = 0;         // kReal
  std::string_view bytes;  // kText, kBlob

  static StoredValue Null() { return {}; }
  static StoredValue Integer(int64_t v) { return {Kind::kInteger, v, 0, {}}; }
  static StoredValue Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static StoredValue Text(std::string_view v) { return {Kind::kText, 0, 0, v}; }
  static StoredValue Blob(std::string_view v) { return {Kind::kBlob, 0, 0, v}; }
};

// The value of result column `column` of the current row of `st`, asked of
// the driver once, in the form the driver keeps it.
inline StoredValue ColumnValue(const ResultRow& st, int column) {
  switch (st.KindOf(column)) {
    case ColumnKind::kNull:
      return StoredValue::Null();
    case ColumnKind::kInteger:
      return StoredValue::Integer(st.ColumnInt(column));
    case ColumnKind::kReal:
      return StoredValue::Real(st.ColumnReal(column));
    case ColumnKind::kText:
      return StoredValue::Text(st.ColumnText(column));
    case ColumnKind::kBlob:
      return StoredValue::Blob(st.ColumnText(column));
  }
  return StoredValue::Null();
}

// A field whose row stores it otherwise than the field holds it: a text
// longer than the field by trailing spaces beyond its width, which are not
// significant and which a read leaves out (kind kText, `text` the column's
// text as stored); a NULL, which the field holds as empty or zero (kNull,
// `text` empty); a blob, which a text field holds as its bytes (kBlob,
// `text` the bytes, trailing spaces included).
struct StoredText {
  size_t field;  // the field's index in its record description
  std::string text;
  StoredValue::Kind kind = StoredValue::Kind::kText;
};

// Why a field cannot hold a value.
struct StoredValueProblem {
  std::string reason;  // short, e.g. "text in a numeric column"
  std::string shown;   // the value as messages show it (ShowStoredValue)
};

// Stores `value` into the field described by `field`, at `address` (a
// field of a record laid out as its description says), when the field
// holds it exactly. Otherwise returns false, leaves the field as it was and,
// when `problem` is not nullptr, tells why. Sets no error.
inline bool StoreValue(const FieldInfo& field, void* address, const StoredValue& value,
                       StoredValueProblem* problem = nullptr);

// Whether the field holds `value` exactly, without storing it; false with
// the reason in *problem (when not nullptr) otherwise.
bool HoldsExactly(const FieldInfo& field, const StoredValue& value,
                  StoredValueProblem* problem = nullptr);

// The value as messages show it: a text between single quotes, cut to its
// first 40 characters followed by "..." when longer, control characters
// as \xNN; a number in its shortest decimal form; a blob as X'hex'; NULL
// as NULL.
std::string ShowStoredValue(const StoredValue& value);

// The runtime error text of a refused value:
// "Invalid Stored Value (TABLE.COLUMN, ID n: 'value')".
std::string InvalidStoredValueText(std::string_view table, std::string_view column, int64_t id,
                                   const StoredValueProblem& problem);

namespace stored_value_internal {

inline bool HasNul(std::string_view t) {
  return !t.empty() && std::memchr(t.data(), '\0', t.size()) != nullptr;
}

// StoreValue for every value that the inline part leaves.
bool StoreOtherValue(const FieldInfo& field, void* address, const StoredValue& value,
                     StoredValueProblem* problem);

}  // namespace stored_value_internal

// Inline for the values of a sound payroll, where the check costs a
// comparison or two on every value a run reads: a text that fits its
// field, a real, an integer within a long's range.
inline bool StoreValue(const FieldInfo& field, void* address, const StoredValue& value,
                       StoredValueProblem* problem) {
  switch (field.type) {
    case FieldType::kCText:
    case FieldType::kText:
      if (value.kind == StoredValue::Kind::kText && value.bytes.size() <= field.capacity() &&
          !stored_value_internal::HasNul(value.bytes)) {
        field.set_text(address, value.bytes);
        return true;
      }
      break;
    case FieldType::kReal:
      if (value.kind == StoredValue::Kind::kReal) {
        *static_cast<double*>(address) = value.real;
        return true;
      }
      break;
    case FieldType::kLong:
      if (value.kind == StoredValue::Kind::kInteger && value.integer >= INT32_MIN &&
          value.integer <= INT32_MAX) {
        *static_cast<int32_t*>(address) = static_cast<int32_t>(value.integer);
        return true;
      }
      break;
    default:
      break;
  }
  return stored_value_internal::StoreOtherValue(field, address, value, problem);
}

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_STORED_VALUE_H_
