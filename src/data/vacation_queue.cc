/*
 * Converts between C++ values and the fixed byte layout of a vacation queue entry, and owns the
 * queue. The field accessors in the header add their offset to an entry and call the Get and Set
 * functions here; without an entry they work on the buffer of QUEUE. Numbers are put together byte
 * by byte, so the layout does not depend on the machine's byte order or alignment. The functions
 * do not check the pointer: the caller must supply the field's full width.
 */
#include "data/vacation_queue.h"

#include <cstring>

#include "platform/values/text.h"

namespace zorda::layout {
namespace {

uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened before its shift, since a plain int could overflow at 24 bits. Bytes AA
  // 06 00 00 give 0x6AA, or 1706.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void SetU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint8_t GetByte(const uint8_t* p) { return p[0]; }
int16_t GetShort(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
int32_t GetLong(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
double GetReal(const uint8_t* p) {
  uint64_t bits = 0;
  // Starts at the highest byte, so that p[0] ends up in the lowest eight bits.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
quirv::Date GetDate(const uint8_t* p) {
  const int day = p[0];
  const int month = p[1];
  const int year = p[2] | p[3] << 8;
  if (day == 0 && month == 0 && year == 0) return quirv::Date();
  // Bytes that form no calendar date, such as 31 February, read as the default date instead of
  // failing.
  return quirv::Date::FromCalendar(year, month, day).value_or(quirv::Date());
}
quirv::Time GetTime(const uint8_t* p) {
  if (GetU32(p) == 0) return quirv::Time();
  return quirv::Time::FromClock(p[3], p[2], p[1], p[0]).value_or(quirv::Time());
}
std::string GetCText(const uint8_t* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  // A field without a NUL is taken whole, all n bytes.
  const size_t len = nul != nullptr ? static_cast<const uint8_t*>(nul) - p : n;
  return std::string(reinterpret_cast<const char*>(p), len);
}
std::string GetText(const uint8_t* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

void SetByte(uint8_t* p, uint8_t v) { p[0] = v; }
void SetShort(uint8_t* p, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
}
void SetLong(uint8_t* p, int32_t v) { SetU32(p, static_cast<uint32_t>(v)); }
void SetReal(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
void SetDate(uint8_t* p, quirv::Date v) {
  if (v.is_zero()) {
    SetU32(p, 0);
    return;
  }
  const quirv::CalendarDate c = v.calendar();
  p[0] = static_cast<uint8_t>(c.day);
  p[1] = static_cast<uint8_t>(c.month);
  p[2] = static_cast<uint8_t>(c.year);
  p[3] = static_cast<uint8_t>(c.year >> 8);
}
void SetTime(uint8_t* p, quirv::Time v) {
  if (v.is_zero()) {
    SetU32(p, 0);
    return;
  }
  p[0] = static_cast<uint8_t>(v.hundredths());
  p[1] = static_cast<uint8_t>(v.seconds());
  p[2] = static_cast<uint8_t>(v.minutes());
  p[3] = static_cast<uint8_t>(v.hours());
}
void SetCText(uint8_t* p, size_t n, std::string_view v) {
  // With n at 0, n - 1 would wrap round to a huge size.
  if (n == 0) return;
  // Text after a first NUL is dropped, as GetCText would not read it back.
  const std::string_view cut = quirv::CutBytes(v.substr(0, v.find('\0')), n - 1);
  std::memcpy(p, cut.data(), cut.size());
  std::memset(p + cut.size(), 0, n - cut.size());
}
void SetText(uint8_t* p, size_t n, std::string_view v) {
  const std::string_view cut = quirv::CutBytes(v, n);
  std::memcpy(p, cut.data(), cut.size());
  std::memset(p + cut.size(), ' ', n - cut.size());
}

uint8_t* QueueBuffer() { return GLOQVAC::QUEUE.buffer(); }

void ClearEntry(uint8_t* entry) {
  // Numbers, dates, times and ctext fields clear to zero bytes; only the
  // text fields hold spaces.
  std::memset(entry, 0, kEntrySize);
  // An empty text fills the field with spaces. FCH_MDF_DATE and FCH_MDF_TIME view these same
  // bytes, so they do not hold zeros after a clear.
  GLOQVAC::FCH_MDF.Set(entry, "");
  // Elements count from 1. The last starts at 896 + 9 * 89 = 1697 and ends at byte 1705, the
  // entry's last. FECHA keeps its zero from the memset.
  for (int k = 1; k <= FechasArray::kElements; ++k) {
    const FechasElement e = GLOQVAC::FECHAS[k];
    e.NORMAL.Set(entry, "");
    e.VACACIONES.Set(entry, "");
    e.WVAC.Set(entry, "");
    e.DINERO.Set(entry, "");
    e.COLA.Set(entry, "");
  }
}

}  // namespace zorda::layout

namespace GLOQVAC {

// Must stay above g_buffer_cleared, because objects in one source file are initialized in the
// order they are defined.
quirv::MemoryQueue QUEUE(zorda::layout::kEntrySize);

namespace {
// Clears the buffer by field type when the module is loaded; runs right
// after QUEUE is constructed.
const bool g_buffer_cleared = (zorda::layout::ClearEntry(QUEUE.buffer()), true);
}  // namespace

}  // namespace GLOQVAC
