// The vacation queue layout: every field written reads back as written
// (texts cut to their bytes without splitting a character), and writing a
// field never touches the bytes of another.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cstdio>
#include "data/vacation_queue.h"
#include "platform/values/text.h"

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

namespace layout = zorda::layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  std::vector<uint8_t> entry(layout::kEntrySize + 16, 0xAB);
  uint8_t* e = entry.data() + 8;
  const size_t n = 1 + data[0] % 40;
  const size_t at = data[1] % (layout::kEntrySize - n + 1);
  int32_t l;
  std::memcpy(&l, data + 2, 4);
  int16_t s;
  std::memcpy(&s, data + 6, 2);
  const std::string_view text(reinterpret_cast<const char*>(data + 12), size - 12);

  std::vector<uint8_t> before(entry);
  layout::SetCText(e + at, n, text);
  const std::string c = layout::GetCText(e + at, n);
  if (c.size() > n - 1 || text.substr(0, c.size()) != c) Fail(__LINE__);
  if (c != quirv::CutBytes(text.substr(0, text.find('\0')), n - 1)) Fail(__LINE__);
  layout::SetText(e + at, n, text);
  const std::string t = layout::GetText(e + at, n);
  if (t.size() != n) Fail(__LINE__);
  for (size_t i = 0; i < entry.size(); ++i) {
    const bool inside = i >= at + 8 && i < at + 8 + n;
    if (!inside && entry[i] != before[i]) Fail(__LINE__);
  }
  layout::SetLong(e + at, l);
  if (layout::GetLong(e + at) != l) Fail(__LINE__);
  layout::SetShort(e + at, s);
  if (layout::GetShort(e + at) != s) Fail(__LINE__);
  layout::SetByte(e + at, data[8]);
  if (layout::GetByte(e + at) != data[8]) Fail(__LINE__);
  // A date of the years 1801 to about 9700, or the zero date.
  const auto d =
      quirv::Date::FromDayNumber(static_cast<int32_t>(static_cast<uint32_t>(l) % 2'900'000));
  if (at + 4 <= layout::kEntrySize) {
    layout::SetDate(e + at, d);
    if (layout::GetDate(e + at) != d) Fail(__LINE__);
  }
  layout::ClearEntry(e);
  if (entry[0] != 0xAB || entry[entry.size() - 1] != 0xAB) Fail(__LINE__);
  return 0;
}
