#include <charconv>
#include <cstdlib>

#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {

std::string RealText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// from_chars reads what it takes exactly as strtoll and strtod do, in a
// fraction of their time; a text it does not take whole goes to them.
int64_t IntegerOf(std::string_view text) {
  const char* end = text.data() + text.size();
  int64_t v = 0;
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec == std::errc() && r.ptr == end) return v;
  return std::strtoll(text.data(), nullptr, 10);
}

double RealOf(std::string_view text) {
  const char* end = text.data() + text.size();
  double v = 0;
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec == std::errc() && r.ptr == end) return v;
  return std::strtod(text.data(), nullptr);
}

}  // namespace quirv::pg
