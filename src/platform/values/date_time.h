// Dates and times of the runtime.
//
// A date is held as a day number, the runtime's standard count of days:
// day 1 is 1 January 1801 and 0 stands for "no date". A time of day is held
// as hundredths of a second since midnight plus one, so that 0 stands for
// "no time".
#ifndef QUIRV_PLATFORM_VALUES_DATE_TIME_H_
#define QUIRV_PLATFORM_VALUES_DATE_TIME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quirv {

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

class Date {
 public:
  constexpr Date() = default;
  static constexpr Date FromDayNumber(int32_t n) { return Date(n); }
  // Returns no date when the calendar date does not exist or lies outside
  // the years 1801 to 9999.
  static std::optional<Date> FromCalendar(int year, int month, int day);
  // Parses "YYYY-MM-DD"; an empty text is the zero date.
  static std::optional<Date> FromIso(std::string_view iso);

  constexpr int32_t day_number() const { return n_; }
  constexpr bool is_zero() const { return n_ == 0; }
  CalendarDate calendar() const;  // {0,0,0} for the zero date
  std::string iso() const;        // "" for the zero date

  friend constexpr bool operator==(Date a, Date b) = default;

 private:
  constexpr explicit Date(int32_t n) : n_(n) {}
  int32_t n_ = 0;
};

class Time {
 public:
  constexpr Time() = default;
  static constexpr Time FromRaw(int32_t raw) { return Time(raw); }
  // Returns no time for a value outside a day.
  static std::optional<Time> FromClock(int hours, int minutes, int seconds, int hundredths = 0);
  // Parses "HH:MM:SS" (optionally ".cc"); an empty text is the zero time.
  static std::optional<Time> FromText(std::string_view text);

  constexpr int32_t raw() const { return raw_; }
  constexpr bool is_zero() const { return raw_ == 0; }
  int hours() const;
  int minutes() const;
  int seconds() const;
  int hundredths() const;
  std::string text() const;  // "HH:MM:SS", "" for the zero time

  friend constexpr bool operator==(Time a, Time b) = default;

 private:
  constexpr explicit Time(int32_t raw) : raw_(raw) {}
  int32_t raw_ = 0;
};

// Today's date and the time of day, from the local clock. A host or a test
// may install a fixed clock.
Date Today();
Time ClockTime();

using ClockHook = void (*)(Date* today, Time* now);
void SetClockHook(ClockHook hook);  // nullptr restores the system clock

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_DATE_TIME_H_
