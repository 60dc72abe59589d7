#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {
namespace {

uint16_t Big16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

uint32_t Big32(const char* p) { return (static_cast<uint32_t>(Big16(p)) << 16) | Big16(p + 2); }

uint64_t Big64(const char* p) { return (static_cast<uint64_t>(Big32(p)) << 32) | Big32(p + 4); }

// The digits of `v`, at least `width` of them (zeros ahead).
void AppendPadded(int64_t v, int width, std::string* out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (int k = static_cast<int>(r.ptr - buf); k < width; ++k) out->push_back('0');
  out->append(buf, r.ptr);
}

// A date's text in DateStyle ISO: YYYY-MM-DD (more digits for a year past
// 9999), " BC" after a year before 1, and the two infinities.
void AppendDate(int32_t days, std::string* out) {
  if (days == INT32_MIN) {
    out->append("-infinity");
    return;
  }
  if (days == INT32_MAX) {
    out->append("infinity");
    return;
  }
  // The proleptic Gregorian calendar from the days since 2000-01-01,
  // counted in eras of 400 years from 0000-03-01.
  int64_t z = static_cast<int64_t>(days) + 10957 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  AppendPadded(year > 0 ? year : 1 - year, 4, out);
  out->push_back('-');
  AppendPadded(month, 2, out);
  out->push_back('-');
  AppendPadded(day, 2, out);
  if (year <= 0) out->append(" BC");
}

// A numeric's text as the server writes it: its digits in base 10 000
// from the weight's down, exactly `dscale` decimals.
void AppendNumeric(const char* p, int len, std::string* out) {
  if (len < 8) return;
  const int ndigits = static_cast<int16_t>(Big16(p));
  const int weight = static_cast<int16_t>(Big16(p + 2));
  const uint16_t sign = Big16(p + 4);
  const int dscale = static_cast<int16_t>(Big16(p + 6));
  if (ndigits < 0 || len < 8 + 2 * ndigits) return;
  switch (sign) {
    case 0xC000:
      out->append("NaN");
      return;
    case 0xD000:
      out->append("Infinity");
      return;
    case 0xF000:
      out->append("-Infinity");
      return;
    default:
      break;
  }
  auto digit = [&](int i) -> int64_t { return i >= 0 && i < ndigits ? Big16(p + 8 + 2 * i) : 0; };
  if (sign == 0x4000) out->push_back('-');
  if (weight < 0) {
    out->push_back('0');
  } else {
    AppendPadded(digit(0), 1, out);
    for (int i = 1; i <= weight; ++i) AppendPadded(digit(i), 4, out);
  }
  if (dscale <= 0) return;
  out->push_back('.');
  int left = dscale;
  for (int i = weight + 1; left > 0; ++i) {
    char group[8];
    const int64_t g = digit(i);
    group[0] = static_cast<char>('0' + g / 1000);
    group[1] = static_cast<char>('0' + g / 100 % 10);
    group[2] = static_cast<char>('0' + g / 10 % 10);
    group[3] = static_cast<char>('0' + g % 10);
    const int take = left < 4 ? left : 4;
    out->append(group, static_cast<size_t>(take));
    left -= take;
  }
}

// A float8's text as the server writes it with extra_float_digits above 0:
// the shortest digits that read back as the same double, in fixed
// notation for a decimal exponent from -4 to 14, otherwise as d.ddde+XX.
void AppendFloat8(double v, std::string* out) {
  if (std::isnan(v)) {
    out->append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out->append(v < 0 ? "-Infinity" : "Infinity");
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // buf: [-]d[.ddd]e(+|-)XX
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  const size_t e = s.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] != '.') digits.push_back(s[i]);
  }
  int exponent = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  if (negative) out->push_back('-');
  if (digits == "0") {
    out->push_back('0');
    return;
  }
  const int n = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= 15) {
    out->push_back(digits[0]);
    if (n > 1) {
      out->push_back('.');
      out->append(digits, 1, std::string::npos);
    }
    out->push_back('e');
    out->push_back(exponent < 0 ? '-' : '+');
    AppendPadded(exponent < 0 ? -exponent : exponent, 2, out);
    return;
  }
  if (exponent < 0) {
    out->append("0.");
    out->append(static_cast<size_t>(-exponent - 1), '0');
    out->append(digits);
    return;
  }
  if (n <= exponent + 1) {
    out->append(digits);
    out->append(static_cast<size_t>(exponent + 1 - n), '0');
    return;
  }
  out->append(digits, 0, static_cast<size_t>(exponent + 1));
  out->push_back('.');
  out->append(digits, static_cast<size_t>(exponent + 1), std::string::npos);
}

}  // namespace

bool DecodedInBinary(Oid type) {
  switch (type) {
    case kInt8Oid:
    case kInt2Oid:
    case kInt4Oid:
    case kFloat8Oid:
    case kNumericOid:
    case kTextOid:
    case kVarcharOid:
    case kBpcharOid:
    case kDateOid:
      return true;
    default:
      return false;
  }
}

int64_t BinaryInteger(Oid type, const char* value, int length) {
  switch (type) {
    case kInt2Oid:
      if (length == 2) return static_cast<int16_t>(Big16(value));
      break;
    case kInt4Oid:
      if (length == 4) return static_cast<int32_t>(Big32(value));
      break;
    case kInt8Oid:
      if (length == 8) return static_cast<int64_t>(Big64(value));
      break;
    default:
      break;
  }
  assert(false && "no integer of this type and length");
  return 0;
}

double BinaryFloat8(const char* value, int length) {
  assert(length == 8);
  if (length != 8) return 0;
  const uint64_t bits = Big64(value);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double BinaryReal(Oid type, const char* value, int length, std::string* scratch) {
  if (type == kFloat8Oid) return BinaryFloat8(value, length);
  scratch->clear();
  AppendBinaryText(type, value, length, scratch);
  scratch->push_back('\0');
  return RealOf(std::string_view(scratch->data(), scratch->size() - 1));
}

void AppendBinaryText(Oid type, const char* value, int length, std::string* out) {
  switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
      AppendPadded(BinaryInteger(type, value, length), 1, out);
      return;
    case kFloat8Oid:
      AppendFloat8(BinaryFloat8(value, length), out);
      return;
    case kNumericOid:
      AppendNumeric(value, length, out);
      return;
    case kDateOid:
      if (length == 4) AppendDate(static_cast<int32_t>(Big32(value)), out);
      return;
    default:
      out->append(value, static_cast<size_t>(length));
      return;
  }
}

}  // namespace quirv::pg
