/*
 * Prepares text for a terminal: it escapes what should not reach the screen as it is, cuts lines
 * and groups digits. ConsoleText walks its input one UTF-8 character at a time with Utf8Length,
 * copies the characters that pass and spells out control characters and bytes that are not valid
 * UTF-8. The functions keep no state between calls.
 */
#include "host/console_text.h"

namespace quirv::host {
namespace {

void AppendHex(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0xf]);
}

// The length of the UTF-8 character at the start of `s`, 0 when the bytes
// there are not one (overlong forms and surrogates included).
size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The size is tested before the byte is read, so a character cut off at the end of the text
  // gives 0 and not a read past it.
  const auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xc0) == 0x80; };
  // Read without a size test, so `s` must not be empty; ConsoleText calls this only while bytes
  // are left.
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // 0xc0 and 0xc1 could only start overlong forms, so they fall through to the last return.
  if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xe0 && b(1) < 0xa0) return 0;   // overlong
    if (c == 0xed && b(1) >= 0xa0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xf0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xf4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string ConsoleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text.substr(i));
    // Only one byte is given up, so a valid character right after it survives: the bytes ff 41
    // come out as \xff followed by A.
    if (n == 0) {
      AppendHex(out, c);
      ++i;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            AppendHex(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      // U+0080 to U+009F: the C1 controls, which some terminals obey.
      AppendHex(out, c);
      // Both bytes are spelled out, so U+0085 shows as \xc2\x85.
      AppendHex(out, static_cast<unsigned char>(text[i + 1]));
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string FitColumns(std::string_view line, size_t columns) {
  size_t chars = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // Continuation bytes are not counted, so the cut falls before the first byte of a character
    // and never inside one.
    if ((static_cast<unsigned char>(line[i]) & 0xc0) == 0x80) continue;
    if (chars == columns) return std::string(line.substr(0, i));
    ++chars;
  }
  return std::string(line);
}

std::string GroupedNumber(int64_t n) {
  // The cast comes before the minus sign because negating the lowest int64_t as a signed value
  // would overflow.
  std::string digits = std::to_string(n < 0 ? -static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes where a multiple of three digits is left. 1234567 has 7 digits, so i = 1 (6
    // left) and i = 4 (3 left) give "1 234 567"; i > 0 keeps a six-digit number from starting with
    // a space.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace quirv::host
