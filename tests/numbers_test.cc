// Numbers of the runtime: their default text form, text to number, decimal
// arithmetic, decimal(14,2), dates and times of day.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "platform/values/date_time.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"

namespace quirv {
namespace {

// Pins down the number, date and time types with tables of inputs and expected texts, most of them
// picked at limits, ties and malformed input. A conversion that can fail gives back an empty
// optional, so the loops assert a result before they use it. The Decimal type is also run over
// random values and compared with two helpers that do the same work on text, so that a fault in
// the integer arithmetic cannot hide in its own check. The clock test at the end swaps a
// process-wide hook and has to put it back.
TEST(DefaultTextTest, ShortestFormThatReadsBackTheSameValue) {
  struct Case {
    double v;
    std::string want;
  };
  // Negative zero loses its sign. The literal 9007199254740993 is 2^53 + 1, which no double can
  // hold, so its text ends in 2. Large values stay plain at 1e15 but turn to exponent form by
  // 1e300.
  const Case cases[] = {
      {150.5, "150.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {199.0, "199"},
      {123.456, "123.456"},
      {-60.5, "-60.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.35 * 350, "122.49999999999999"},
      {1e15, "1000000000000000"},
      {123456789012.34, "123456789012.34"},
      {9007199254740993.0, "9007199254740992"},
      {0.001, "0.001"},
      {1e300, "1e+300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultText(c.v), c.want);
  }
  // The integer overloads print digits too; uint8_t matters because a character type could easily
  // come out as a character instead of 255.
  EXPECT_EQ(DefaultText(int64_t{-42}), "-42");
  EXPECT_EQ(DefaultText(int32_t{2147483647}), "2147483647");
  EXPECT_EQ(DefaultText(uint8_t{255}), "255");
}

TEST(DefaultTextTest, EveryFormReadsBackExactly) {
  // Awkward values for a round trip: thirds and sevenths that never end in binary, 5e-324 as the
  // smallest positive double, and 1e16 + 2, where neighbouring doubles lie 2 apart.
  const double values[] = {150.5, 123.456, 1.0 / 3,    -2.0 / 7, 6.02214076e23,
                           1e-7,  5e-324,  12345678.9, 1e16 + 2, 99999.99};
  for (double v : values) {
    bool ok = false;
    // Compared with EXPECT_EQ and no tolerance, since one lost digit would already give another
    // double.
    EXPECT_EQ(TextToNumber(DefaultText(v), &ok), v) << DefaultText(v);
    EXPECT_TRUE(ok) << DefaultText(v);
  }
}

TEST(TextToNumberTest, ReadsNumbersAndRefusesTheRest) {
  struct Case {
    std::string text;
    double want;
    bool ok;
  };
  // Blanks around a number are accepted, but blanks alone are not a number. Hexadecimal, inf and
  // nan are refused although strtod would take them, and so is 1e999, which overflows a double.
  // Each refused text yields 0.
  const Case cases[] = {
      {"1", 1, true},      {"  12  ", 12, true}, {"-3.5", -3.5, true}, {"+7", 7, true},
      {"1e3", 1000, true}, {"0", 0, true},       {"", 0, false},       {"   ", 0, false},
      {"abc", 0, false},   {"12abc", 0, false},  {"1,5", 0, false},    {"0x10", 0, false},
      {"inf", 0, false},   {"nan", 0, false},    {"1e999", 0, false},  {"+-5", 0, false},
      {"--5", 0, false},   {"- 5", 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a call that never sets it fails the check.
    bool ok = !c.ok;
    EXPECT_EQ(TextToNumber(c.text, &ok), c.want) << "'" << c.text << "'";
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
  }
}

// Takes a real through both steps and folds either failure, a real with no decimal form or a
// rounded result with too many digits, into one text that no number can equal.
std::string Rounded(double v, int power) {
  auto d = Decimal::FromReal(v);
  if (!d) return "<no value>";
  auto r = d->RoundToPowerOfTen(power);
  return r ? r->text() : "<no value>";
}

TEST(DecimalTest, RoundToPowerOfTenHalfAwayFromZero) {
  struct Case {
    double v;
    int power;
    std::string want;
  };
  // A power of 2 rounds to hundreds and a power of -2 to cents. The product 0.35 * 350 is first
  // read to 15 digits as 122.5 and only then rounded, which gives 123; rounding the double
  // directly would give 122. At power 3, 499.99 falls to 0 while 500 rises to 1000.
  const Case cases[] = {
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {3.5, 0, "4"},
      {2.4999, 0, "2"},
      {-0.5, 0, "-1"},
      {0.35 * 350, 0, "123"},  // the binary product lies just below 122.5
      {123.45, 0, "123"},
      {123.45, 1, "120"},
      {123.45, 2, "100"},
      {125.0, 1, "130"},
      {-125.0, 1, "-130"},
      {499.99, 3, "0"},
      {600.4, 3, "1000"},
      {500.0, 3, "1000"},
      {-1500.0, 3, "-2000"},
      {1.005, -2, "1.01"},  // stored as 1.00499999999999989...
      {2.675, -2, "2.68"},
      {0.0, 2, "0"},
      {1234.5678, -2, "1234.57"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rounded(c.v, c.power), c.want) << c.v << " to 10^" << c.power;
  }
  // The rounded value comes back to the nearest double.
  EXPECT_EQ(Decimal::FromReal(0.35 * 350)->RoundToPowerOfTen(0)->ToReal(), 123.0);
}

TEST(DecimalTest, FromRealTakesFifteenSignificantDigits) {
  struct Case {
    double v;
    std::string want;
  };
  // The long integer shows the cut: its first 15 digits end in 345, the next digit is 6, so they
  // become 346 and zeros fill the rest. In the same way 0.1 + 0.2 loses the stray digit in its
  // 17th place.
  const Case cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {0.35 * 350, "122.5"},
      {123.456, "123.456"},
      {-0.0, "0"},
      {1e20, "100000000000000000000"},
      {123456789012345678.0, "123456789012346000"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
  };
  for (const Case& c : cases) {
    auto d = Decimal::FromReal(c.v);
    ASSERT_TRUE(d) << c.v;
    EXPECT_EQ(d->text(), c.want);
  }
  EXPECT_FALSE(Decimal::FromReal(std::nan("")));
  EXPECT_FALSE(Decimal::FromReal(std::numeric_limits<double>::infinity()));
  // 1e40 is finite but needs 41 digits, more than the 36 a decimal holds.
  EXPECT_FALSE(Decimal::FromReal(1e40));
}

// Text oracles for the decimal arithmetic, worked digit by digit on the
// decimal's text, apart from the integer arithmetic they check.

// The plain text of `v` taken to 15 significant digits, from printf's
// exactly rounded scientific form.
std::string FifteenDigitsText(double v) {
  // Also catches -0.0, which compares equal to 0 and would otherwise print with a minus sign.
  if (v == 0) return "0";
  char buf[64];
  // One digit before the point and 14 after it make 15. For 0.35 * 350 the buffer holds
  // 1.22500000000000e+02.
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s(buf);
  const bool neg = s[0] == '-';
  // With the sign gone, the first digit is at index 0 and the rest start at index 2, as the cuts
  // below expect.
  if (neg) s.erase(0, 1);
  const size_t e = s.find('e');
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 15 digits
  // value = 0.digits x 10^(exp + 1)
  const int point = exp + 1;
  std::string text;
  // The three branches place the point before, after or inside the 15 digits. For 0.05 the
  // exponent is -2 and point is -1, so one zero goes between the point and the digits. For 1e20
  // point is 21 and six zeros follow the digits. For 122.5 point is 3 and splits them.
  if (point <= 0) {
    text = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    text = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    text = digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
  }
  // Zeros are trimmed only behind a point; in 100 they are part of the value.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return neg ? "-" + text : text;
}

// The plain decimal text `text` rounded to a multiple of 10^power, half-way
// values away from zero, in the decimal's own text form.
std::string RoundedText(std::string text, int power) {
  const bool neg = text[0] == '-';
  // Working on the magnitude makes rounding a tie upwards the same as rounding it away from zero;
  // the sign returns at the end.
  if (neg) text.erase(0, 1);
  size_t point = text.find('.');
  // Without a point the whole text is the integer part.
  if (point == std::string::npos) point = text.size();
  std::string whole = text.substr(0, point);
  std::string frac = point < text.size() ? text.substr(point + 1) : "";
  // All digits, and how many of them stand before the point.
  std::string digits = whole + frac;
  int before = static_cast<int>(whole.size());
  // Pad so that the digit of 10^power and the one after it exist.
  const int keep = before - power;  // digits kept, counted from the left
  // Happens when 10^power reaches beyond the first digit. 600.4 at power 3 has digits 6004 and
  // keep 0; one zero in front gives 06004, so the head is 0 and the 6 behind it decides, making
  // 1000. Without that zero there would be no head to round up.
  if (keep < 1) {
    digits.insert(0, static_cast<size_t>(1 - keep), '0');
    before += 1 - keep;
  }
  const int kept = before - power;
  // The opposite case, too few decimals: 12 at power -2 keeps four digits and looks at a fifth, so
  // 12 grows to 12000.
  if (static_cast<int>(digits.size()) < kept + 1) {
    digits.append(static_cast<size_t>(kept + 1 - static_cast<int>(digits.size())), '0');
  }
  std::string head = digits.substr(0, static_cast<size_t>(kept));
  // The first dropped digit settles it alone: from 5 upwards the rest is at least half, below 5 it
  // is less, whatever follows.
  const bool up = digits[static_cast<size_t>(kept)] >= '5';
  if (up) {
    // Carries the added one leftwards, turning each 9 into 0 until a smaller digit can take it.
    int i = static_cast<int>(head.size()) - 1;
    while (i >= 0 && head[static_cast<size_t>(i)] == '9') head[static_cast<size_t>(i--)] = '0';
    // Every digit was a 9, as in 99.5 at power 0: the head 99 becomes 00 and needs a new leading 1
    // to read 100.
    if (i < 0) {
      head.insert(0, "1");
      ++before;
    } else {
      ++head[static_cast<size_t>(i)];
    }
  }
  // head x 10^power, written plainly.
  std::string out;
  if (power >= 0) {
    out = head + std::string(static_cast<size_t>(power), '0');
    // Drops the padding zeros but leaves the last digit, so that zero reads 0 and not an empty
    // text. With nothing but zeros the search returns npos, and the minimum picks the size less
    // one.
    out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 1));
  } else {
    const size_t frac_digits = static_cast<size_t>(-power);
    // Keeps at least one digit in front of the point.
    if (head.size() <= frac_digits) head.insert(0, frac_digits - head.size() + 1, '0');
    out = head.substr(0, head.size() - frac_digits) + "." + head.substr(head.size() - frac_digits);
    // Leading zeros go only as far as the digit before the point. Trailing ones stay, because the
    // result always shows as many decimals as power asks for: 12 at power -2 is 12.00.
    out.erase(0, std::min(out.find_first_not_of('0'), out.find('.') - 1));
  }
  // A negative value that rounds to nothing must not read -0: -0.4 at power 0 gives 0.
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  return neg && !zero ? "-" + out : out;
}

TEST(DecimalTest, ArithmeticAgreesWithTextOraclesOnRandomValues) {
  // A fixed seed repeats the same sequence of engine values on each run, which helps to reproduce
  // a failure.
  std::mt19937_64 rng(20261226);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-20, 21);
  std::uniform_int_distribution<int> power(-6, 8);
  std::uniform_int_distribution<int> length(1, 36);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 20000; ++i) {
    // Reals over many magnitudes, and amounts in cents.
    double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    // Every third value becomes an amount in cents. The tiny ones collapse to zero, so zero is
    // tested often as well.
    if (i % 3 == 0) v = std::round(v * 100) / 100;
    auto d = Decimal::FromReal(v);
    ASSERT_TRUE(d) << v;
    EXPECT_EQ(d->text(), FifteenDigitsText(v)) << v;
    // The way back must reach the same double that strtod finds for the text, with no error of its
    // own.
    EXPECT_EQ(d->ToReal(), std::strtod(d->text().c_str(), nullptr)) << d->text();
    const int p = power(rng);
    auto r = d->RoundToPowerOfTen(p);
    // A result is certain here: the values stay below 10^22, so even with six decimals the rounded
    // number has well under 36 digits.
    ASSERT_TRUE(r) << d->text() << " to 10^" << p;
    EXPECT_EQ(r->text(), RoundedText(d->text(), p)) << d->text() << " to 10^" << p;
    EXPECT_EQ(r->ToReal(), std::strtod(r->text().c_str(), nullptr)) << r->text();

    // Decimals of up to 36 digits, beyond what 64 bits hold.
    std::string text = i % 2 ? "-" : "";
    const int n = length(rng);
    for (int k = 0; k < n; ++k) text.push_back(static_cast<char>('0' + digit(rng)));
    const int frac = std::uniform_int_distribution<int>(0, n)(rng);
    // The point goes only between two digits, so the text never begins or ends with one.
    if (frac > 0 && frac < n) text.insert(text.size() - static_cast<size_t>(frac), ".");
    auto big = Decimal::Parse(text);
    ASSERT_TRUE(big) << text;
    EXPECT_EQ(big->ToReal(), std::strtod(text.c_str(), nullptr)) << text;
    auto rb = big->RoundToPowerOfTen(p);
    // An empty result is allowed for these long numbers. One with 35 digits before the point would
    // need 41 to show six decimals, so only results that exist are compared.
    if (rb) {
      // The oracle gets the text of the decimal, since the random one may begin with zeros that
      // the decimal drops.
      EXPECT_EQ(rb->text(), RoundedText(big->text(), p)) << text << " to 10^" << p;
    }
  }
}

// The quotient is cut towards zero and not rounded: 2/3 at two decimals is 0.66, and -2/3 is
// -0.66. It shows exactly the requested decimals, so 10/4 at scale 3 reads 2.500.
TEST(DecimalTest, DivideDropsTheRest) {
  auto d = [](const char* s) { return *Decimal::Parse(s); };
  struct Case {
    const char* a;
    const char* b;
    int scale;
    std::string want;
  };
  const Case cases[] = {
      {"1", "3", 2, "0.33"},   {"2", "3", 2, "0.66"}, {"-2", "3", 2, "-0.66"},
      {"500", "10", 0, "50"},  {"300", "7", 0, "42"}, {"1.5", "0.5", 0, "3"},
      {"10", "4", 3, "2.500"}, {"0", "5", 1, "0.0"},
  };
  for (const Case& c : cases) {
    auto q = Decimal::Divide(d(c.a), d(c.b), c.scale);
    ASSERT_TRUE(q) << c.a << "/" << c.b;
    EXPECT_EQ(q->text(), c.want) << c.a << "/" << c.b;
  }
  // Division by zero gives no value, whatever scale the zero is written with.
  EXPECT_FALSE(Decimal::Divide(d("1"), d("0"), 2));
  EXPECT_FALSE(Decimal::Divide(d("1"), d("0.00"), 0));
}

TEST(DecimalTest, ResultsBeyondThirtySixDigitsAreRefusedNotWrapped) {
  auto d = [](const char* s) { return *Decimal::Parse(s); };
  // 340282366920938463463 x 10^18 is just below 2^128: it has 39 digits.
  EXPECT_FALSE(Decimal::Divide(d("340282366920938463463"), d("1"), 18));
  // 340 x 10^36 has 39 digits yet is still below 2^128. It would fit an unsigned 128-bit integer,
  // so only a check on the number of digits can refuse it.
  EXPECT_FALSE(Decimal::Divide(d("340"), d("1"), 36));
  // 2^64 squared is 2^128.
  EXPECT_FALSE(Decimal::Multiply(d("18446744073709551616"), d("18446744073709551616")));
  EXPECT_FALSE(Decimal::Multiply(d("340282366920938463463"), d("1000000000000000000")));
  // 10^35 x 10 still fits, 10^36 does not.
  EXPECT_EQ(Decimal::Multiply(d("100000000000000000000000000000000000"), d("9"))->text(),
            "900000000000000000000000000000000000");
  // 10^36 has 37 digits. Together with the product above it marks the limit from both sides.
  EXPECT_FALSE(Decimal::Multiply(d("100000000000000000000000000000000000"), d("10")));
  EXPECT_FALSE(Decimal::Parse("1000000000000000000000000000000000000"));
  // Rounding up to a large power of ten that overflows.
  EXPECT_FALSE(d("999999999999999999999999999999999999").RoundToPowerOfTen(3));
}

TEST(DecimalTest, ParseAndText) {
  EXPECT_EQ(Decimal::Parse("-123.45")->text(), "-123.45");
  EXPECT_EQ(Decimal::Parse("+0.05")->text(), "0.05");
  EXPECT_EQ(Decimal::Parse("-0.05")->text(), "-0.05");
  EXPECT_EQ(Decimal::Parse("007")->text(), "7");
  EXPECT_FALSE(Decimal::Parse(""));
  EXPECT_FALSE(Decimal::Parse("-"));
  EXPECT_FALSE(Decimal::Parse("."));
  EXPECT_FALSE(Decimal::Parse("1.2.3"));
  EXPECT_FALSE(Decimal::Parse("1e3"));
  EXPECT_EQ(Decimal::Parse("12.99")->ToInteger(), 12);
  EXPECT_EQ(Decimal::Parse("-12.99")->ToInteger(), -12);
}

TEST(Decimal14_2Test, RoundsToCentsAndRefusesWhatDoesNotFit) {
  struct Case {
    double v;
    std::string want;  // "" when refused
  };
  // Twelve digits before the point are the limit on both sides. 999999999999.995 is below 10^12
  // itself but is refused, because rounding to cents carries it there: the check has to follow the
  // rounding.
  const Case cases[] = {
      {60.5, "60.50"},
      {0.0, "0.00"},
      {-0.0, "0.00"},
      {0.005, "0.01"},
      {-0.005, "-0.01"},
      {1.005, "1.01"},
      {0.1 + 0.2, "0.30"},
      {1234.565, "1234.57"},
      {-1234.564, "-1234.56"},
      {999999999999.99, "999999999999.99"},
      {-999999999999.99, "-999999999999.99"},
      {999999999999.995, ""},  // rounds to 10^12
      {1e12, ""},
      {1e13, ""},
      {-1e15, ""},
      {std::nan(""), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
  };
  for (const Case& c : cases) {
    auto v = Decimal14_2::FromReal(c.v);
    // Writes a refusal as an empty text, so one comparison covers accepted and refused values.
    EXPECT_EQ(v ? v->text() : "", c.want) << c.v;
  }
  EXPECT_EQ(Decimal14_2::FromReal(60.5)->cents(), 6050);
  EXPECT_EQ(Decimal14_2::FromReal(60.5)->ToReal(), 60.5);
  // 7 cents must come back as the double nearest to 0.07.
  EXPECT_EQ(Decimal14_2::FromReal(0.07)->ToReal(), 0.07);
  // The limits are symmetric: one cent above the maximum is refused, and the negated maximum is
  // still valid.
  EXPECT_FALSE(Decimal14_2::FromCents(Decimal14_2::kMaxCents + 1));
  EXPECT_TRUE(Decimal14_2::FromCents(-Decimal14_2::kMaxCents));
  EXPECT_FALSE(Decimal14_2::FromDecimal(*Decimal::Parse("1000000000000")));
  EXPECT_EQ(Decimal14_2::FromDecimal(*Decimal::Parse("12.345"))->text(), "12.35");
}

TEST(DateTest, DayNumbersAndCalendarDates) {
  // Day 1 is the first day of 1801; 0 is no date.
  EXPECT_EQ(Date::FromCalendar(1801, 1, 1)->day_number(), 1);
  EXPECT_EQ(Date::FromCalendar(1801, 12, 31)->day_number(), 365);
  EXPECT_EQ(Date::FromCalendar(1802, 1, 1)->day_number(), 366);
  const Date d = *Date::FromCalendar(2024, 1, 15);
  EXPECT_EQ(Date::FromCalendar(2024, 1, 16)->day_number() - d.day_number(), 1);
  // The span holds 29 February 2024, hence 366 days and not 365.
  EXPECT_EQ(Date::FromCalendar(2025, 1, 15)->day_number() - d.day_number(), 366);
  EXPECT_EQ(
      Date::FromCalendar(2024, 3, 1)->day_number() - Date::FromCalendar(2024, 2, 28)->day_number(),
      2);
  // 1900 is divisible by 100 but not by 400, so it has no leap day and 1 March follows 28 February
  // directly.
  EXPECT_EQ(
      Date::FromCalendar(1900, 3, 1)->day_number() - Date::FromCalendar(1900, 2, 28)->day_number(),
      1);
  EXPECT_EQ(d.calendar().year, 2024);
  EXPECT_EQ(d.calendar().month, 1);
  EXPECT_EQ(d.calendar().day, 15);
  EXPECT_TRUE(Date().is_zero());
  EXPECT_EQ(Date().iso(), "");
  EXPECT_EQ(Date().calendar().year, 0);
}

TEST(DateTest, LeapYearsAndDatesThatDoNotExist) {
  struct Case {
    int y, m, d;
    bool exists;
  };
  // Covers the century rule both ways, with 1900 and 2100 against 2000 and 2400, and the edges of
  // the range: 1801-01-01 and 9999-12-31 exist, the day before and the day after do not.
  const Case cases[] = {
      {2024, 2, 29, true},   {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2100, 2, 29, false},  {2400, 2, 29, true},  {2026, 4, 31, false}, {2026, 12, 31, true},
      {2026, 13, 1, false},  {2026, 0, 1, false},  {2026, 1, 0, false},  {2026, 1, 32, false},
      {1800, 12, 31, false}, {1801, 1, 1, true},   {9999, 12, 31, true}, {10000, 1, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Date::FromCalendar(c.y, c.m, c.d).has_value(), c.exists)
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTest, IsoRoundTripOverTheWholeRange) {
  // Steps of 997 days cross the range in about 3000 samples. 997 is prime, so the samples drift
  // through months and days instead of landing on the same ones.
  for (int32_t n = 1; n <= Date::FromCalendar(9999, 12, 31)->day_number(); n += 997) {
    const Date d = Date::FromDayNumber(n);
    auto back = Date::FromIso(d.iso());
    ASSERT_TRUE(back) << n << " " << d.iso();
    EXPECT_EQ(back->day_number(), n) << d.iso();
    const CalendarDate c = d.calendar();
    EXPECT_EQ(Date::FromCalendar(c.year, c.month, c.day)->day_number(), n);
  }
  EXPECT_EQ(Date::FromCalendar(2026, 12, 1)->iso(), "2026-12-01");
  EXPECT_EQ(Date::FromIso("2024-02-29")->iso(), "2024-02-29");
  // Empty text is accepted and means the zero date, which has to be told apart from the empty
  // optional of a malformed text.
  EXPECT_TRUE(Date::FromIso("")->is_zero());
  // The form is strict: four, two and two digits with hyphens and nothing behind them, not even a
  // blank. A zero date written out in digits is refused as well.
  for (const char* bad : {"2023-02-29", "2024-1-01", "2024/01/01", "20240101", "2024-01-0x",
                          "24-01-01", "2024-01-01 ", "0000-00-00"}) {
    EXPECT_FALSE(Date::FromIso(bad)) << bad;
  }
}

TEST(TimeTest, ClockTimesAndTheirText) {
  const Time t = *Time::FromClock(9, 30, 5, 42);
  EXPECT_EQ(t.hours(), 9);
  EXPECT_EQ(t.minutes(), 30);
  EXPECT_EQ(t.seconds(), 5);
  EXPECT_EQ(t.hundredths(), 42);
  // The text stops at the seconds; the 42 hundredths are held but not shown.
  EXPECT_EQ(t.text(), "09:30:05");
  EXPECT_FALSE(t.is_zero());
  // Midnight is a time of day, not the zero time.
  EXPECT_FALSE(Time::FromClock(0, 0, 0)->is_zero());
  EXPECT_EQ(Time::FromClock(0, 0, 0)->text(), "00:00:00");
  EXPECT_EQ(Time::FromClock(23, 59, 59, 99)->text(), "23:59:59");
  EXPECT_TRUE(Time().is_zero());
  EXPECT_EQ(Time().text(), "");
  EXPECT_EQ(Time::FromText("12:34:56")->text(), "12:34:56");
  // Hundredths may follow the seconds, but only as two digits: the list below refuses 12:00:00.5.
  EXPECT_EQ(Time::FromText("12:34:56.78")->hundredths(), 78);
  EXPECT_TRUE(Time::FromText("")->is_zero());
  for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "1:00:00", "12-00-00", "12:00",
                          "12:00:00.5", "ab:cd:ef"}) {
    EXPECT_FALSE(Time::FromText(bad)) << bad;
  }
  EXPECT_FALSE(Time::FromClock(-1, 0, 0));
  EXPECT_FALSE(Time::FromClock(0, 0, 0, 100));
  // Later times have larger raw values.
  EXPECT_LT(Time::FromClock(9, 59, 59, 99)->raw(), Time::FromClock(10, 0, 0)->raw());
}

// Either pointer may be null, for a caller that wants only the date or only the time, so each one
// is checked before it is written.
void FixedClock(Date* today, Time* now) {
  if (today != nullptr) *today = *Date::FromCalendar(2026, 12, 22);
  if (now != nullptr) *now = *Time::FromClock(9, 30, 0);
}

TEST(ClockTest, TodayAndTimeOfDayComeFromTheInstalledClock) {
  SetClockHook(&FixedClock);
  EXPECT_EQ(Today().iso(), "2026-12-22");
  EXPECT_EQ(ClockTime().text(), "09:30:00");
  // Brings back the real clock. The hook outlives this test, and leaving it in place would hold
  // later code at 22 December 2026.
  SetClockHook(nullptr);
  const Date today = Today();
  EXPECT_FALSE(today.is_zero());
  // The real date is not known here, so a lower bound on the year is as much as can be checked.
  EXPECT_GE(today.calendar().year, 2024);
  // Holds even when the test runs at midnight, as 00:00:00 does not count as the zero time.
  EXPECT_FALSE(ClockTime().is_zero());
}

}  // namespace
}  // namespace quirv
