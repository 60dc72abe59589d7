#include "platform/values/decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quirv {
namespace {

constexpr int kMaxDigits = 36;

__int128 Pow10(int n) {
  __int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Powers of ten a 64-bit integer holds, and those a double holds exactly.
constexpr int kMaxPow10Int64 = 18;
constexpr int kMaxPow10Exact = 22;

constexpr auto kPow10Int64 = [] {
  std::array<int64_t, kMaxPow10Int64 + 1> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

constexpr double kPow10Exact[kMaxPow10Exact + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// The largest integer below which every integer is a double.
constexpr int64_t kExactInteger = int64_t{1} << 53;

bool FitsInt64(__int128 v) { return v >= INT64_MIN && v <= INT64_MAX; }

const __int128 kLimit = Pow10(kMaxDigits);

bool Fits(__int128 v) { return v < kLimit && v > -kLimit; }

// a * b into *out when the product fits the digits of a Decimal. The check
// comes before the product is formed, so nothing ever wraps around.
bool MultiplyFits(__int128 a, __int128 b, __int128* out) {
  return !__builtin_mul_overflow(a, b, out) && Fits(*out);
}

std::string CoefText(__int128 v) {
  char buf[48];
  char* end = buf + sizeof buf;
  char* p = end;
  const bool neg = v < 0;
  unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : v;
  // The digits beyond 64 bits a 128-bit division at a time, the rest in
  // 64-bit arithmetic.
  while (u > UINT64_MAX) {
    *--p = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  }
  uint64_t w = static_cast<uint64_t>(u);
  do {
    *--p = static_cast<char>('0' + static_cast<int>(w % 10));
    w /= 10;
  } while (w != 0);
  if (neg) *--p = '-';
  return std::string(p, end);
}

}  // namespace

Decimal Decimal::FromInteger(int64_t v) { return Decimal(v, 0); }

std::optional<Decimal> Decimal::FromReal(double v, int significant) {
  if (!std::isfinite(v)) return std::nullopt;
  if (significant < 1) significant = 1;
  if (significant > 17) significant = 17;
  if (v == 0) return Decimal();
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, significant - 1);
  // buf: [-]d.ddddde[+-]xx
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const bool neg = s.front() == '-';
  if (neg) s.remove_prefix(1);
  const size_t e = s.find('e');
  // At most 17 digits: they fit 64 bits.
  uint64_t digits_value = 0;
  for (size_t i = 0; i < e; ++i) {
    if (s[i] == '.') continue;
    digits_value = digits_value * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  int exp = 0;
  {
    std::string_view digits = s.substr(e + 1);
    const bool neg_exp = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exp);
    if (neg_exp) exp = -exp;
  }
  // value = coef * 10^(exp - (significant - 1))
  int scale = (significant - 1) - exp;
  if (-scale + significant > kMaxDigits) return std::nullopt;  // too large
  if (scale > kMaxDigits) return Decimal();                    // far below any cent
  // Drop trailing zeros of the coefficient to keep the scale small.
  while (digits_value != 0 && digits_value % 10 == 0 && scale > 0) {
    digits_value /= 10;
    --scale;
  }
  __int128 coef = digits_value;
  if (scale < 0) {
    coef *= Pow10(-scale);
    scale = 0;
  }
  return Decimal(neg ? -coef : coef, scale);
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool neg = false;
  if (text.front() == '-' || text.front() == '+') {
    neg = text.front() == '-';
    text.remove_prefix(1);
  }
  __int128 coef = 0;
  int scale = 0;
  bool point = false;
  bool digits = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    coef = coef * 10 + (c - '0');
    if (!Fits(coef)) return std::nullopt;
    if (point) ++scale;
  }
  if (!digits) return std::nullopt;
  return Decimal(neg ? -coef : coef, scale);
}

std::optional<Decimal> Decimal::Rescale(int new_scale) const {
  if (new_scale >= scale_) {
    const int up = new_scale - scale_;
    if (up > kMaxDigits) return coef_ == 0 ? std::optional(Decimal(0, new_scale)) : std::nullopt;
    __int128 c;
    if (!MultiplyFits(coef_, Pow10(up), &c)) return std::nullopt;
    return Decimal(c, new_scale);
  }
  const int down = scale_ - new_scale;
  if (down > kMaxDigits) return Decimal(0, new_scale);
  if (down <= kMaxPow10Int64 && FitsInt64(coef_)) {
    // The same rounding in 64-bit arithmetic: |r| < div <= 10^18, so 2|r|
    // fits.
    const int64_t c = static_cast<int64_t>(coef_);
    const int64_t div = kPow10Int64[static_cast<size_t>(down)];
    int64_t q = c / div;
    const int64_t r = c % div;
    const int64_t twice = r < 0 ? -2 * r : 2 * r;
    if (twice >= div) q += c < 0 ? -1 : 1;
    return Decimal(q, new_scale);
  }
  const __int128 div = Pow10(down);
  __int128 q = coef_ / div;
  const __int128 r = coef_ % div;
  const __int128 twice = r < 0 ? -2 * r : 2 * r;
  if (twice >= div) q += coef_ < 0 ? -1 : 1;
  return Decimal(q, new_scale);
}

std::optional<Decimal> Decimal::RoundToPowerOfTen(int power) const {
  auto r = Rescale(-power);
  if (!r) return std::nullopt;
  // Bring it back to a non-negative scale so the value reads plainly.
  if (r->scale_ < 0) return r->Rescale(0);
  return r;
}

std::optional<Decimal> Decimal::Divide(const Decimal& a, const Decimal& b, int scale) {
  if (b.coef_ == 0) return std::nullopt;
  // a/b = (ca / cb) * 10^(sb - sa); we want the result at `scale`.
  // q = ca * 10^(scale + sb - sa) / cb
  const int shift = scale + b.scale_ - a.scale_;
  __int128 num = a.coef_;
  __int128 den = b.coef_;
  if (shift >= 0) {
    if (shift > kMaxDigits) return std::nullopt;
    if (!MultiplyFits(a.coef_, Pow10(shift), &num)) return std::nullopt;
  } else {
    if (-shift > kMaxDigits) return Decimal(0, scale);
    // A divisor beyond every representable dividend gives a zero quotient.
    if (!MultiplyFits(b.coef_, Pow10(-shift), &den)) return Decimal(0, scale);
  }
  return Decimal(num / den, scale);
}

std::optional<Decimal> Decimal::Multiply(const Decimal& a, const Decimal& b) {
  if (a.coef_ == 0 || b.coef_ == 0) return Decimal();
  __int128 c;
  if (!MultiplyFits(a.coef_, b.coef_, &c)) return std::nullopt;
  return Decimal(c, a.scale_ + b.scale_);
}

double Decimal::ToReal() const {
  // An integer below 2^53 and a power of ten up to 10^22 are both exact
  // doubles, so one division or product rounds once, to the nearest double:
  // what reading the decimal's text gives.
  if (coef_ < kExactInteger && coef_ > -kExactInteger) {
    const double c = static_cast<double>(static_cast<int64_t>(coef_));
    if (scale_ >= 0 && scale_ <= kMaxPow10Exact) return c / kPow10Exact[scale_];
    if (scale_ < 0 && -scale_ <= kMaxPow10Exact) return c * kPow10Exact[-scale_];
  }
  const std::string s = CoefText(coef_) + "e" + std::to_string(-scale_);
  return std::strtod(s.c_str(), nullptr);
}

std::optional<int64_t> Decimal::ToInteger() const {
  __int128 whole = coef_;
  if (scale_ > 0) {
    whole = scale_ > kMaxDigits ? 0 : coef_ / Pow10(scale_);
  } else if (scale_ < 0) {
    auto r = Rescale(0);
    if (!r) return std::nullopt;
    whole = r->coef_;
  }
  if (whole > INT64_MAX || whole < INT64_MIN) return std::nullopt;
  return static_cast<int64_t>(whole);
}

std::string Decimal::text() const {
  if (scale_ <= 0) {
    std::string s = CoefText(coef_);
    if (coef_ != 0) s.append(static_cast<size_t>(-scale_), '0');
    return s;
  }
  std::string digits = CoefText(coef_ < 0 ? -coef_ : coef_);
  if (digits.size() <= static_cast<size_t>(scale_)) {
    digits.insert(0, static_cast<size_t>(scale_) - digits.size() + 1, '0');
  }
  digits.insert(digits.size() - static_cast<size_t>(scale_), ".");
  return (coef_ < 0 ? "-" : "") + digits;
}

std::optional<Decimal14_2> Decimal14_2::FromCents(int64_t cents) {
  if (cents > kMaxCents || cents < -kMaxCents) return std::nullopt;
  return Decimal14_2(cents);
}

std::optional<Decimal14_2> Decimal14_2::FromDecimal(const Decimal& d) {
  auto cents = d.RoundToPowerOfTen(-2);
  if (!cents) return std::nullopt;
  auto scaled = Decimal::Multiply(*cents, Decimal::FromInteger(100));
  if (!scaled) return std::nullopt;
  auto whole = scaled->ToInteger();
  if (!whole) return std::nullopt;
  return FromCents(*whole);
}

std::optional<Decimal14_2> Decimal14_2::FromReal(double v) {
  auto d = Decimal::FromReal(v, 15);
  if (!d) return std::nullopt;
  return FromDecimal(*d);
}

double Decimal14_2::ToReal() const {
  // Cents below 2^53 and 100 are exact doubles: the quotient rounds once,
  // to the double nearest the amount.
  static_assert(kMaxCents < kExactInteger);
  return static_cast<double>(cents_) / 100;
}

std::string Decimal14_2::text() const {
  const int64_t a = cents_ < 0 ? -cents_ : cents_;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents_ < 0 ? "-" : "",
                static_cast<long long>(a / 100), static_cast<long long>(a % 100));
  return buf;
}

}  // namespace quirv
