// Decimals: parsing, text, rounding and the decimal(14,2) conversions agree
// with one another and never give a wrong value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cstdio>
#include "platform/values/decimal.h"

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

using quirv::Decimal;
using quirv::Decimal14_2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto d = Decimal::Parse(text)) {
    // The text of a parsed decimal parses back to the same text.
    const std::string t = d->text();
    auto again = Decimal::Parse(t);
    if (!again || again->text() != t) Fail(__LINE__);
    if (auto r = d->RoundToPowerOfTen(-2)) {
      if (auto cents = Decimal14_2::FromDecimal(*r)) {
        if (std::abs(cents->cents()) > Decimal14_2::kMaxCents) Fail(__LINE__);
        auto back = Decimal::Parse(cents->text());
        if (!back || back->text() != r->text()) {
          // Same value, written with two decimals.
          auto x = Decimal::Parse(r->text());
          if (!x || std::fabs(x->ToReal() - back->ToReal()) > 0.001) Fail(__LINE__);
        }
      }
    }
    if (auto p = Decimal::Multiply(*d, *d)) {
      if (d->ToReal() != 0 && p->is_negative()) Fail(__LINE__);
    }
    if (auto q = Decimal::Divide(*d, *d, 4)) {
      if (q->text() != "1" && q->text() != "1.0000") Fail(__LINE__);
    }
  }
  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    const auto c = Decimal14_2::FromReal(v);
    if (!std::isfinite(v) && c) Fail(__LINE__);
    if (c) {
      if (std::abs(c->cents()) > Decimal14_2::kMaxCents) Fail(__LINE__);
      if (std::fabs(c->ToReal() - v) > 0.0051 + std::fabs(v) * 1e-14) Fail(__LINE__);
    }
  }
  return 0;
}
