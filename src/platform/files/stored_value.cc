/*
 * Checks whether a record field can hold a column value without loss, and stores it when it can.
 * Decide picks the check for the field's type, and that check either fills the matching member of
 * an Exact or reports through Refuse. StoreOtherValue writes the member into the record only after
 * the check has passed, while HoldsExactly stops at the verdict, so the two agree on every value.
 * ShowStoredValue and InvalidStoredValueText put a refused value into words.
 */
#include "platform/files/stored_value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/text.h"

namespace quirv {
namespace {

// The shortest decimal text that reads back as `v`.
std::string RealText(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer suffices and r.ec
  // need not be looked at. to_chars picks the shorter of plain and exponent notation: 1500.0 gives
  // 1500, but 100000.0 gives 1e+05.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// What a field gets once the value has been found exact.
struct Exact {
  std::string owned;      // a number that a text field holds as text
  // Views either `owned` or the bytes of the StoredValue, so it must be used before either goes
  // away, and an Exact must not be copied while it is in use.
  std::string_view text;  // texts
  double real = 0;
  int64_t integer = 0;
  Date date;
  Time time;
  Decimal14_2 decimal;
};

// Returns false in every case, so that a check can report and fail in one statement. The value is
// put into words only when the caller wants the problem.
bool Refuse(StoredValueProblem* problem, const StoredValue& value, std::string reason) {
  if (problem != nullptr) {
    problem->reason = std::move(reason);
    problem->shown = ShowStoredValue(value);
  }
  return false;
}

const char* KindWord(StoredValue::Kind kind) {
  return kind == StoredValue::Kind::kBlob ? "blob" : "text";
}

bool ExactText(const FieldInfo& field, const StoredValue& value, StoredValueProblem* problem,
               Exact* out) {
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      out->text = {};
      return true;
    case StoredValue::Kind::kInteger:
      // The digits pass through the same length check as a text: 12345 in a field of 4 characters
      // leaves "5" over and is refused rather than cut.
      out->owned = std::to_string(value.integer);
      out->text = out->owned;
      break;
    case StoredValue::Kind::kReal:
      out->owned = RealText(value.real);
      out->text = out->owned;
      break;
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob:
      out->text = value.bytes;
      break;
  }
  const std::string_view t = out->text;
  if (stored_value_internal::HasNul(t)) {
    return Refuse(problem, value, "NUL character in a text");
  }
  const size_t capacity = field.capacity();
  // A character takes one byte at least: a text of few bytes always fits.
  if (t.size() > capacity) {
    // The capacity counts characters while size() counts bytes, so the text is cut by characters
    // before it is judged. With a capacity of 3, "AB" and three spaces leaves only spaces over and
    // passes; "ABCD" leaves "D" and is refused. out->text keeps the whole text, spaces included.
    const std::string_view kept = CutChars(t, capacity);
    if (!IsBlank(t.substr(kept.size()))) {
      return Refuse(problem, value,
                    "longer than the " + std::to_string(capacity) + " characters of the field");
    }
  }
  return true;
}

bool ExactReal(const StoredValue& value, StoredValueProblem* problem, Exact* out) {
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      out->real = 0;
      return true;
    case StoredValue::Kind::kReal:
      out->real = value.real;
      return true;
    case StoredValue::Kind::kInteger: {
      // Converts there and back to see whether anything was lost: 9007199254740993 (2^53 + 1)
      // becomes 9007199254740992 and is refused. The largest int64_t rounds up to 2^63, and
      // casting that back would be undefined, so the bound has to be tested before the cast.
      const double d = static_cast<double>(value.integer);
      // 2^63 itself does not convert back.
      if (d >= 9223372036854775808.0 || static_cast<int64_t>(d) != value.integer) {
        return Refuse(problem, value, "integer that a real does not hold exactly");
      }
      out->real = d;
      return true;
    }
    default:
      return Refuse(problem, value, std::string(KindWord(value.kind)) + " in a numeric column");
  }
}

// Both `lo` and `hi` are allowed values. The callers pass bounds of 32 bits at most, which a
// double holds exactly, so the comparison with a real below is exact too.
bool ExactInteger(const StoredValue& value, int64_t lo, int64_t hi, StoredValueProblem* problem,
                  Exact* out) {
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      out->integer = 0;
      return true;
    case StoredValue::Kind::kInteger:
      if (value.integer < lo || value.integer > hi) {
        return Refuse(
            problem, value,
            "beyond the field's range " + std::to_string(lo) + " to " + std::to_string(hi));
      }
      out->integer = value.integer;
      return true;
    case StoredValue::Kind::kReal: {
      const double d = value.real;
      // Without the isfinite test a NaN, which differs even from itself, would be reported as a
      // fraction; this way it goes on to the range check.
      if (std::isfinite(d) && d != std::trunc(d)) {
        return Refuse(problem, value, "fraction in an integer field");
      }
      // Written as a negation so that a NaN, for which both comparisons are false, is refused
      // before the cast, which would be undefined for it. For a byte, 3.0 is stored as 3 and 300.0
      // is refused.
      if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) {
        return Refuse(
            problem, value,
            "beyond the field's range " + std::to_string(lo) + " to " + std::to_string(hi));
      }
      out->integer = static_cast<int64_t>(d);
      return true;
    }
    default:
      return Refuse(problem, value, std::string(KindWord(value.kind)) + " in a numeric column");
  }
}

bool ExactDate(const StoredValue& value, StoredValueProblem* problem, Exact* out) {
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      out->date = Date();
      return true;
    case StoredValue::Kind::kText: {
      // An empty text is refused without being parsed; only NULL gives the zero date.
      const std::optional<Date> d = value.bytes.empty() ? std::nullopt : Date::FromIso(value.bytes);
      if (!d) return Refuse(problem, value, "not a date YYYY-MM-DD from 1801 to 9999");
      out->date = *d;
      return true;
    }
    case StoredValue::Kind::kBlob:
      return Refuse(problem, value, "blob in a date column");
    default:
      return Refuse(problem, value, "number in a date column");
  }
}

bool ExactTime(const StoredValue& value, StoredValueProblem* problem, Exact* out) {
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      out->time = Time();
      return true;
    case StoredValue::Kind::kText: {
      const std::optional<Time> t =
          value.bytes.empty() ? std::nullopt : Time::FromText(value.bytes);
      if (!t) return Refuse(problem, value, "not a time HH:MM:SS");
      out->time = *t;
      return true;
    }
    case StoredValue::Kind::kBlob:
      return Refuse(problem, value, "blob in a time column");
    default:
      return Refuse(problem, value, "number in a time column");
  }
}

bool ExactDecimal(const StoredValue& value, StoredValueProblem* problem, Exact* out) {
  constexpr int64_t kMaxWhole = Decimal14_2::kMaxCents / 100;
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      out->decimal = Decimal14_2();
      return true;
    case StoredValue::Kind::kInteger:
      // Tested before the multiplication by 100, which therefore cannot overflow, and FromCents
      // gets an amount within its limit.
      if (value.integer > kMaxWhole || value.integer < -kMaxWhole) {
        return Refuse(problem, value, "beyond decimal(14,2)");
      }
      out->decimal = Decimal14_2::FromCents(value.integer * 100).value();
      return true;
    case StoredValue::Kind::kReal: {
      const std::optional<Decimal14_2> d = Decimal14_2::FromReal(value.real);
      if (!d) return Refuse(problem, value, "beyond decimal(14,2)");
      // Two decimals must give back the very same double. 12.34 does; 12.345 cannot, whichever
      // cents FromReal chose, and is refused.
      if (d->ToReal() != value.real) return Refuse(problem, value, "more than two decimals");
      out->decimal = *d;
      return true;
    }
    default:
      return Refuse(problem, value, std::string(KindWord(value.kind)) + " in a numeric column");
  }
}

// The one place that ties a field type to its rule. StoreValue's inline shortcuts in the header
// must accept only what this would accept, with the same result. The switch has no default; a type
// outside the list falls through to the refusal at the end.
bool Decide(const FieldInfo& field, const StoredValue& value, StoredValueProblem* problem,
            Exact* out) {
  switch (field.type) {
    case FieldType::kCText:
    case FieldType::kText:
      return ExactText(field, value, problem, out);
    case FieldType::kReal:
      return ExactReal(value, problem, out);
    case FieldType::kLong:
      return ExactInteger(value, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), problem, out);
    case FieldType::kShort:
      return ExactInteger(value, std::numeric_limits<int16_t>::min(),
                          std::numeric_limits<int16_t>::max(), problem, out);
    case FieldType::kByte:
      return ExactInteger(value, 0, 255, problem, out);
    case FieldType::kDate:
      return ExactDate(value, problem, out);
    case FieldType::kTime:
      return ExactTime(value, problem, out);
    case FieldType::kDecimal:
      return ExactDecimal(value, problem, out);
  }
  return Refuse(problem, value, "field of an unknown type");
}

}  // namespace

namespace stored_value_internal {

// `address` must point to an object of the C++ type that belongs to field.type, as the casts below
// rely on it. Deciding comes before any write, so a refused value leaves the field untouched.
bool StoreOtherValue(const FieldInfo& field, void* address, const StoredValue& value,
                     StoredValueProblem* problem) {
  Exact e;
  if (!Decide(field, value, problem, &e)) return false;
  switch (field.type) {
    case FieldType::kCText:
    case FieldType::kText:
      field.set_text(address, e.text);
      break;
    case FieldType::kReal:
      *static_cast<double*>(address) = e.real;
      break;
    // The narrowing casts here and in the next two cases lose nothing: Decide has already held
    // e.integer to the range of the type.
    case FieldType::kLong:
      *static_cast<int32_t*>(address) = static_cast<int32_t>(e.integer);
      break;
    case FieldType::kShort:
      *static_cast<int16_t*>(address) = static_cast<int16_t>(e.integer);
      break;
    case FieldType::kByte:
      *static_cast<uint8_t*>(address) = static_cast<uint8_t>(e.integer);
      break;
    case FieldType::kDate:
      *static_cast<Date*>(address) = e.date;
      break;
    case FieldType::kTime:
      *static_cast<Time*>(address) = e.time;
      break;
    case FieldType::kDecimal:
      *static_cast<Decimal14_2*>(address) = e.decimal;
      break;
  }
  return true;
}

}  // namespace stored_value_internal

bool HoldsExactly(const FieldInfo& field, const StoredValue& value, StoredValueProblem* problem) {
  Exact e;
  return Decide(field, value, problem, &e);
}

std::string ShowStoredValue(const StoredValue& value) {
  constexpr size_t kShownChars = 40;
  switch (value.kind) {
    case StoredValue::Kind::kNull:
      return "NULL";
    case StoredValue::Kind::kInteger:
      return "'" + std::to_string(value.integer) + "'";
    case StoredValue::Kind::kReal:
      return "'" + RealText(value.real) + "'";
    case StoredValue::Kind::kBlob: {
      constexpr size_t kShownBytes = 20;
      static const char kHex[] = "0123456789ABCDEF";
      std::string out = "X'";
      for (size_t i = 0; i < value.bytes.size() && i < kShownBytes; ++i) {
        // A plain char may be signed; without the cast a byte from 0x80 up would give a negative
        // index into kHex. Byte 0x0A comes out as 0A.
        const auto b = static_cast<unsigned char>(value.bytes[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      if (value.bytes.size() > kShownBytes) out += "...";
      return out + "'";
    }
    case StoredValue::Kind::kText:
      break;
  }
  // The cut comes before the escaping, so 40 counts characters of the value, and the text shown
  // may be longer: a tab takes the four characters \x09. Bytes from 0x80 up are passed on
  // unchanged.
  const std::string_view kept = CutChars(value.bytes, kShownChars);
  std::string out = "'";
  for (const char c : kept) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  if (kept.size() < value.bytes.size()) out += "...";
  return out + "'";
}

// Uses only problem.shown, which a refusing check must have filled in; the reason is left out of
// the text. A value 'abc' refused in column PAY of table EMP, row 7, gives: Invalid Stored Value
// (EMP.PAY, ID 7: 'abc').
std::string InvalidStoredValueText(std::string_view table, std::string_view column, int64_t id,
                                   const StoredValueProblem& problem) {
  std::string out = "Invalid Stored Value (";
  out.append(table);
  out += '.';
  out.append(column);
  out += ", ID " + std::to_string(id) + ": " + problem.shown + ")";
  return out;
}

}  // namespace quirv
