/*
 * Converts calendar dates to day numbers and clock readings to hundredths of a second, and back.
 * FromIso and FromText check only layout and digits, then leave the ranges to FromCalendar and
 * FromClock. Day numbers go through a count of days from 1970-01-01, shifted by kEpoch. Today and
 * ClockTime both read through ReadClock, which calls the hook held in the shared atomic, or
 * SystemClock when that is null.
 */
#include "platform/values/date_time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/os.h"

namespace quirv {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so that a leap day comes last and one formula gives the start
  // of each month. January and February belong to the year before: 1970-01-01 becomes year 1969
  // with doy 306.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to round down and keep yoe
  // within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil step by step: 0 becomes 719468, which gives era 4, doe 135080, yoe 369, doy
// 306 and mp 10, hence 1970-01-01.
CalendarDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Day number 1 is 1801-01-01.
constexpr int64_t kEpoch = DaysFromCivil(1801, 1, 1) - 1;

// Clears *ok on a non-digit or a position past the end but never sets it, so one flag can gather
// the outcome of several calls.
int ParseDigits(std::string_view s, size_t pos, size_t len, bool* ok) {
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') {
      *ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::atomic<ClockHook> g_clock_hook{nullptr};

void SystemClock(Date* today, Time* now) {
  // One reading serves both results, so a caller that asks for both gets a matching pair.
  const auto tp = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(tp);
  const std::tm local = os::LocalTime(t);
  const auto cs =
      std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000 /
      10;
  if (today != nullptr) {
    *today =
        Date::FromCalendar(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(Date());
  }
  // A leap second, 60, is taken as 59, since FromClock refuses 60 and the result would be the zero
  // time.
  if (now != nullptr) {
    *now = Time::FromClock(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                           static_cast<int>(cs))
               .value_or(Time());
  }
}

void ReadClock(Date* today, Time* now) {
  // Loaded once, so the pointer tested is the one called even if SetClockHook runs in between. A
  // hook gets null for the part that is not wanted and must allow for it.
  ClockHook hook = g_clock_hook.load();
  (hook != nullptr ? hook : SystemClock)(today, now);
}

}  // namespace

std::optional<Date> Date::FromCalendar(int year, int month, int day) {
  if (year < 1801 || year > 9999 || month < 1 || month > 12 || day < 1) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int limit = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > limit) return std::nullopt;
  return Date(static_cast<int32_t>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch));
}

std::optional<Date> Date::FromIso(std::string_view iso) {
  if (iso.empty()) return Date();
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return std::nullopt;
  bool ok = true;
  const int y = ParseDigits(iso, 0, 4, &ok);
  const int m = ParseDigits(iso, 5, 2, &ok);
  const int d = ParseDigits(iso, 8, 2, &ok);
  if (!ok) return std::nullopt;
  return FromCalendar(y, m, d);
}

CalendarDate Date::calendar() const {
  if (n_ <= 0) return {};
  return CivilFromDays(static_cast<int64_t>(n_) + kEpoch);
}

std::string Date::iso() const {
  if (n_ <= 0) return "";
  const CalendarDate c = calendar();
  std::string out(10, '0');
  out[0] = static_cast<char>('0' + c.year / 1000 % 10);
  out[1] = static_cast<char>('0' + c.year / 100 % 10);
  out[2] = static_cast<char>('0' + c.year / 10 % 10);
  out[3] = static_cast<char>('0' + c.year % 10);
  out[4] = '-';
  out[5] = static_cast<char>('0' + c.month / 10);
  out[6] = static_cast<char>('0' + c.month % 10);
  out[7] = '-';
  out[8] = static_cast<char>('0' + c.day / 10);
  out[9] = static_cast<char>('0' + c.day % 10);
  return out;
}

std::optional<Time> Time::FromClock(int hours, int minutes, int seconds, int hundredths) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      hundredths < 0 || hundredths > 99) {
    return std::nullopt;
  }
  // The added 1 keeps midnight apart from "no time": 00:00:00.00 is 1 and 23:59:59.99 is 8640000.
  return Time(((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths + 1);
}

std::optional<Time> Time::FromText(std::string_view text) {
  if (text.empty()) return Time();
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  bool ok = true;
  const int h = ParseDigits(text, 0, 2, &ok);
  const int m = ParseDigits(text, 3, 2, &ok);
  const int s = ParseDigits(text, 6, 2, &ok);
  int cs = 0;
  if (text.size() == 11 && text[8] == '.') {
    cs = ParseDigits(text, 9, 2, &ok);
  } else if (text.size() != 8) {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return FromClock(h, m, s, cs);
}

// Each part takes off the added 1 first: 13:45:30.25 is held as 4953026, and 4953025 / 360000 is
// 13.
int Time::hours() const { return raw_ <= 0 ? 0 : (raw_ - 1) / 360000; }
int Time::minutes() const { return raw_ <= 0 ? 0 : (raw_ - 1) / 6000 % 60; }
int Time::seconds() const { return raw_ <= 0 ? 0 : (raw_ - 1) / 100 % 60; }
int Time::hundredths() const { return raw_ <= 0 ? 0 : (raw_ - 1) % 100; }

// The hundredths are dropped, so 13:45:30.25 reads back through FromText as 13:45:30.
std::string Time::text() const {
  if (raw_ <= 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hours(), minutes(), seconds());
  return buf;
}

Date Today() {
  Date d;
  ReadClock(&d, nullptr);
  return d;
}

Time ClockTime() {
  Time t;
  ReadClock(nullptr, &t);
  return t;
}

void SetClockHook(ClockHook hook) { g_clock_hook.store(hook); }

}  // namespace quirv
