#include "platform/values/text.h"

#include <algorithm>
#include <cstring>

namespace quirv {
namespace {

// Length in bytes of the well-formed UTF-8 sequence that starts at s[i], or 1
// when the bytes there do not form one.
size_t SequenceLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
  } else {
    return 1;
  }
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 1;
  }
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b == 0xE0 && b1 < 0xA0) return 1;  // overlong
  if (b == 0xED && b1 > 0x9F) return 1;  // surrogate
  if (b == 0xF0 && b1 < 0x90) return 1;  // overlong
  if (b == 0xF4 && b1 > 0x8F) return 1;  // beyond U+10FFFF
  return len;
}

bool AllAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += SequenceLength(s, i)) ++n;
  return n;
}

std::string_view CutChars(std::string_view s, size_t max_chars) {
  if (s.size() <= max_chars) return s;  // bytes >= characters
  if (AllAscii(s.substr(0, max_chars))) {
    // The first max_chars characters are single bytes.
    return s.substr(0, max_chars);
  }
  size_t i = 0;
  for (size_t n = 0; n < max_chars && i < s.size(); ++n) {
    i += SequenceLength(s, i);
  }
  return s.substr(0, i);
}

std::string_view CutBytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t i = 0;
  while (i < s.size()) {
    const size_t len = SequenceLength(s, i);
    if (i + len > max_bytes) break;
    i += len;
  }
  return s.substr(0, i);
}

std::string_view Clip(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

bool IsBlank(std::string_view s) { return Clip(s).empty(); }

int TextCompare(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c < 0 ? -1 : 1;
  // The shorter operand counts as padded with spaces.
  std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
  const int sign = a.size() > common ? 1 : -1;
  for (char ch : rest) {
    const auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return u > ' ' ? sign : -sign;
  }
  return 0;
}

}  // namespace quirv
