/*
 * Folds and compares names byte by byte. Only ASCII letters change, so the bytes of any other
 * UTF-8 character pass through as they are and must match exactly in SameName.
 */
#include "platform/values/names.h"

namespace quirv {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string UpperName(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = Upper(c);
  return s;
}

std::string LowerName(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = Lower(c);
  return s;
}

}  // namespace quirv
