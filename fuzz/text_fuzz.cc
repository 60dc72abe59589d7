// Texts: cuts never split a character and comparisons are a total order
// that ignores trailing spaces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <cstdio>
#include "platform/values/text.h"

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

using quirv::CharCount;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t width = data[0] % 64;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t half = all.size() / 2;
  const std::string_view a = all.substr(0, half), b = all.substr(half);

  const std::string_view chars = quirv::CutChars(a, width);
  if (CharCount(chars) > width || a.substr(0, chars.size()) != chars) Fail(__LINE__);
  if (CharCount(a) >= width && CharCount(chars) != width) Fail(__LINE__);
  // The rest after a cut counts exactly the characters cut off.
  if (CharCount(chars) + CharCount(a.substr(chars.size())) != CharCount(a)) Fail(__LINE__);

  const std::string_view bytes = quirv::CutBytes(a, width);
  if (bytes.size() > width || a.substr(0, bytes.size()) != bytes) Fail(__LINE__);
  if (CharCount(bytes) + CharCount(a.substr(bytes.size())) != CharCount(a)) Fail(__LINE__);

  const int ab = quirv::TextCompare(a, b), ba = quirv::TextCompare(b, a);
  if (ab != -ba) Fail(__LINE__);
  if (quirv::TextCompare(a, std::string(a) + "   ") != 0) Fail(__LINE__);
  if ((quirv::TextCompare(quirv::Clip(a), a) != 0)) Fail(__LINE__);

  quirv::CText<11> c(a);
  quirv::Text<8> t(b);
  if (CharCount(c.view()) > 10 || CharCount(t.view()) != 8) Fail(__LINE__);
  return 0;
}
