#include <charconv>

#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {

std::string RealText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace quirv::pg
