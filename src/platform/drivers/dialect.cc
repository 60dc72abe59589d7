#include "platform/drivers/dialect.h"

namespace quirv {

std::string Dialect::Limit(std::string_view select, std::string_view count) const {
  std::string s(select);
  s += " LIMIT ";
  s += count;
  return s;
}

std::string Dialect::RowAfter(std::string_view left, std::string_view right) const {
  std::string s(left);
  s += " > ";
  s += right;
  return s;
}

}  // namespace quirv
