#include "routines/velni.h"

std::string FNSQLFMT(std::string_view value) {
  // A text of the runtime ends at its first NUL.
  value = value.substr(0, value.find('\0'));
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('\'');
  for (char c : value) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}
