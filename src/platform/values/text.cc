/*
 * Splits UTF-8 text into characters and cuts, trims and compares it. Counting and cutting step
 * through SequenceLength, which relies on Utf8Char and takes a malformed byte as one character, so
 * each step moves forward on any input. The cuts and Clip return views into the caller's bytes,
 * which must outlive them.
 */
#include "platform/values/text.h"

#include <algorithm>
#include <cstring>

namespace quirv {
namespace {

// Length in bytes of the well-formed UTF-8 sequence that starts at s[i], or 1
// when the bytes there do not form one.
size_t SequenceLength(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  const size_t len = Utf8Char(s.substr(i));
  return len == 0 ? 1 : len;
}

bool AllAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Returns 0 for an empty, cut-off or malformed sequence and then leaves *code_point alone. For C3
// A9 the lead byte gives 3, and (3 << 6) | 0x29 is U+00E9.
size_t Utf8Char(std::string_view s, char32_t* code_point) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  size_t len;
  char32_t c;
  if (b < 0x80) {
    if (code_point != nullptr) *code_point = b;
    return 1;
  }
  // C0 and C1 could only begin overlong forms, and bytes above F4 only values beyond U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto cont = static_cast<unsigned char>(s[k]);
    if ((cont & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  // s[1] exists here, since len is at least 2 and has been checked against the size.
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
  if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
  if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
  if (b == 0xF4 && b1 > 0x8F) return 0;  // beyond U+10FFFF
  if (code_point != nullptr) *code_point = c;
  return len;
}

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
    // A character that would cross the limit is left out whole: "a" followed by C3 A9, cut to 2
    // bytes, gives "a".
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

// An empty text is blank, but one holding a tab is not, as Clip drops spaces only.
bool IsBlank(std::string_view s) { return Clip(s).empty(); }

int TextCompare(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c < 0 ? -1 : 1;
  // The shorter operand counts as padded with spaces.
  std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
  // The sign is the answer when the longer operand's rest outranks a space. "ab" against "ab" plus
  // a tab gives 1, because the tab sorts below the padding, and trailing spaces alone give 0.
  const int sign = a.size() > common ? 1 : -1;
  for (char ch : rest) {
    const auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return u > ' ' ? sign : -sign;
  }
  return 0;
}

}  // namespace quirv
