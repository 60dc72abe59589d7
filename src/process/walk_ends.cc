/*
 * Joins key parts without a separator and compares them with a text that the caller has already
 * joined the same way.
 */
#include "process/walk_ends.h"

#include "platform/values/text.h"

namespace quirv::process {

std::string JoinedPayroll(std::string_view type, std::string_view klass) {
  return Join(type, klass);
}

std::string JoinedPeriod(std::string_view year, std::string_view month, std::string_view period) {
  return Join(year, month, period);
}

bool PayrollGoesOn(std::string_view type, std::string_view klass, std::string_view payroll) {
  return TextEqual(JoinedPayroll(type, klass), payroll);
}

bool PeriodGoesOn(std::string_view year, std::string_view month, std::string_view period_of_line,
                  std::string_view period) {
  // Year 2026, month 01 and period 02 are compared as 20260102, so `period` must be the joined
  // text, not the bare period.
  return TextEqual(JoinedPeriod(year, month, period_of_line), period);
}

}  // namespace quirv::process
