#include "host/report/amount_text.h"

namespace quirv::host::report {
namespace {

// The digits of `n`, a comma between each group of three when `grouped`.
std::string Digits(uint64_t n, bool grouped) {
  std::string digits = std::to_string(n);
  if (!grouped) return digits;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Cents(int64_t cents, bool grouped) {
  // The magnitude as unsigned: the most negative value has none as signed.
  const uint64_t m = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  const uint64_t fraction = m % 100;
  return std::string(cents < 0 ? "-" : "") + Digits(m / 100, grouped) + "." +
         static_cast<char>('0' + fraction / 10) + static_cast<char>('0' + fraction % 10);
}

}  // namespace

std::string PlainCents(int64_t cents) { return Cents(cents, false); }
std::string GroupedCents(int64_t cents) { return Cents(cents, true); }

std::string GroupedCount(int64_t n) {
  const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  return std::string(n < 0 ? "-" : "") + Digits(m, true);
}

}  // namespace quirv::host::report
