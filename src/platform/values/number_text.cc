/*
 * Turns numbers into text and text into numbers with to_chars and from_chars, which do not depend
 * on the C library's locale.
 */
#include "platform/values/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace quirv {

std::string DefaultText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Negative zero compares equal to 0 and loses its sign here.
  if (value == 0) return "0";
  char buf[64];
  // Plain notation for ordinary magnitudes, exponent otherwise.
  const double mag = std::fabs(value);
  // 1e16 is written out in full, while 1e17 becomes 1e+17.
  const auto format =
      (mag >= 1e-5 && mag < 1e17) ? std::chars_format::fixed : std::chars_format::general;
  auto res = std::to_chars(buf, buf + sizeof buf, value, format);
  if (res.ec != std::errc()) {
    res = std::to_chars(buf, buf + sizeof buf, value);
  }
  return std::string(buf, res.ptr);
}

std::string DefaultText(int64_t value) { return std::to_string(value); }

double TextToNumber(std::string_view text, bool* ok) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string_view t = text.substr(b, e - b);
  // One optional sign: "+-5" is not a number.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') t = std::string_view();
  }
  double v = 0;
  // from_chars reads a minus sign but no plus, hence the stripping above. It also reads "inf" and
  // "nan", and stops early on "12abc", so success alone is not enough.
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  const bool good =
      !t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size() && std::isfinite(v);
  if (ok != nullptr) *ok = good;
  return good ? v : 0;
}

}  // namespace quirv
