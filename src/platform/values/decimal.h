// Decimal arithmetic of the runtime.
//
// A Decimal is an exact decimal number, coefficient x 10^-scale, with up to
// 36 significant digits. Operations that cannot give an exact or correctly
// rounded answer return no value instead of a wrong one.
#ifndef QUIRV_PLATFORM_VALUES_DECIMAL_H_
#define QUIRV_PLATFORM_VALUES_DECIMAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quirv {

class Decimal {
 public:
  constexpr Decimal() = default;
  static Decimal FromInteger(int64_t v);
  // The decimal that `v` stands for, taken to `significant` significant
  // digits (rounded half away from zero). No value for NaN, an infinity or a
  // magnitude beyond 10^36.
  static std::optional<Decimal> FromReal(double v, int significant = 15);
  // Parses [-+]digits[.digits]; no value for anything else.
  static std::optional<Decimal> Parse(std::string_view text);

  // The nearest multiple of 10^power (power may be negative: -2 rounds to
  // cents), half-way values rounded away from zero.
  std::optional<Decimal> RoundToPowerOfTen(int power) const;
  // a / b to `scale` digits after the point, the rest dropped; no value when
  // b is zero.
  static std::optional<Decimal> Divide(const Decimal& a, const Decimal& b, int scale);
  static std::optional<Decimal> Multiply(const Decimal& a, const Decimal& b);

  // The nearest double.
  double ToReal() const;
  // The whole part, the fraction dropped. No value when it does not fit.
  std::optional<int64_t> ToInteger() const;
  // Plain text: "-123.45", "0", "1200".
  std::string text() const;

  bool is_negative() const { return coef_ < 0; }
  int scale() const { return scale_; }

 private:
  Decimal(__int128 coef, int scale) : coef_(coef), scale_(scale) {}
  std::optional<Decimal> Rescale(int new_scale) const;

  __int128 coef_ = 0;
  int scale_ = 0;
};

// decimal(14,2): 14 digits, 2 of them after the point, held as cents.
class Decimal14_2 {
 public:
  static constexpr int64_t kMaxCents = 99'999'999'999'999;  // 999999999999.99

  constexpr Decimal14_2() = default;
  static std::optional<Decimal14_2> FromCents(int64_t cents);
  static std::optional<Decimal14_2> FromDecimal(const Decimal& d);
  // The real taken to 15 significant digits and rounded half away from zero
  // to cents. No value for NaN, infinities or a value that does not fit.
  static std::optional<Decimal14_2> FromReal(double v);

  constexpr int64_t cents() const { return cents_; }
  double ToReal() const;
  std::string text() const;  // "1234.50", "-0.05"

  friend constexpr bool operator==(Decimal14_2 a, Decimal14_2 b) = default;

 private:
  constexpr explicit Decimal14_2(int64_t cents) : cents_(cents) {}
  int64_t cents_ = 0;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_DECIMAL_H_
