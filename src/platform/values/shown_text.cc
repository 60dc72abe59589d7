/*
 * Walks a text one UTF-8 character at a time with Utf8Char, copying it or writing an escape in its
 * place. ShownValue cuts the raw value first and escapes only what it keeps.
 */
#include "platform/values/shown_text.h"

#include "platform/values/text.h"

namespace quirv {
namespace {

void AppendHex(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xf]);
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t code_point = 0;
    const size_t n = Utf8Char(text.substr(i), &code_point);
    // Only the one bad byte is escaped, and decoding starts again at the next, so a valid
    // character after it still shows.
    if (n == 0) {
      AppendHex(out, c);
      ++i;
      continue;
    }
    if (code_point == '\t') {
      out += "\\t";
    } else if (code_point == '\n') {
      out += "\\n";
    } else if (code_point == '\r') {
      out += "\\r";
    } else if (code_point < 0x20 || (code_point >= 0x7f && code_point < 0xa0)) {
      // C0, DEL and the C1 controls, which some terminals obey.
      for (size_t k = 0; k < n; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string ShownValue(std::string_view value, size_t max_chars) {
  // Cutting before escaping makes the limit count characters of the value, not of its escapes: 65
  // letters cut to 60 end in "(5 more)".
  const std::string_view kept = CutChars(value, max_chars);
  if (kept.size() == value.size()) return ShownText(value);
  return ShownText(kept) + "\xe2\x80\xa6 (" + std::to_string(CharCount(value.substr(kept.size()))) +
         " more)";
}

}  // namespace quirv
