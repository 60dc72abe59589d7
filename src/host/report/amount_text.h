// The amounts of the payroll register: exact sums of cents, shown grouped
// in thousands for a person ("16,820,550,179.94") and plain for a program
// ("16820550179.94").
#ifndef QUIRV_HOST_REPORT_AMOUNT_TEXT_H_
#define QUIRV_HOST_REPORT_AMOUNT_TEXT_H_

#include <cstdint>
#include <string>

namespace quirv::host::report {

// "-1234567.05" for -123456705 cents.
std::string PlainCents(int64_t cents);
// "-1,234,567.05" for -123456705 cents.
std::string GroupedCents(int64_t cents);
// A whole number grouped in thousands: "2,000,000".
std::string GroupedCount(int64_t n);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_AMOUNT_TEXT_H_
