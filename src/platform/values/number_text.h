// The default text form of numbers, as they appear in message texts.
#ifndef QUIRV_PLATFORM_VALUES_NUMBER_TEXT_H_
#define QUIRV_PLATFORM_VALUES_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace quirv {

// The shortest decimal form that reads back as the same value: 150.5, 0, 199,
// 123.456. Negative zero shows as 0; NaN and infinities as "nan", "inf" and
// "-inf". Very large or very small magnitudes use an exponent (1e+300).
std::string DefaultText(double value);

// The integer in plain decimal digits.
std::string DefaultText(int64_t value);
inline std::string DefaultText(int32_t value) { return DefaultText(static_cast<int64_t>(value)); }
inline std::string DefaultText(uint8_t value) { return DefaultText(static_cast<int64_t>(value)); }

// Converts a text to a number as the runtime does: leading and trailing
// spaces are ignored, an optional sign, digits, and an optional fraction and
// exponent. A text that is not a number gives 0 and sets *ok to false.
double TextToNumber(std::string_view text, bool* ok = nullptr);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_NUMBER_TEXT_H_
