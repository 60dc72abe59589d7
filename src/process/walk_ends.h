// Where the employee pass and the line walk end: each walk reads the rows of
// its key in order from the payroll's (or the employee's) place and ends at
// the first row whose joined texts differ from the ones it walks. The
// texts are joined as they stand, spaces included, so a padded type ends a
// walk among the payroll's own rows, and two payrolls whose texts join
// alike ("12" and "3", "123" and "") are one to a walk. The fields are
// compared as a read puts them in the row's record, not as the database
// stores them: a text stored with trailing spaces beyond its field's width
// is read without them ("12 " in MES is "12"). The steps and `quirv check`
// ask these alone.
#ifndef QUIRV_PROCESS_WALK_ENDS_H_
#define QUIRV_PROCESS_WALK_ENDS_H_

#include <string>
#include <string_view>

#include "data/records.h"

namespace quirv::process {

// The payroll type and class joined, as the pass and the walk compare them.
std::string JoinedPayroll(std::string_view type, std::string_view klass);
// The year, month and period joined, as the walk compares them.
std::string JoinedPeriod(std::string_view year, std::string_view month, std::string_view period);

// True when a row of type `type` and class `klass` is still the payroll's
// of `payroll` (JoinedPayroll of the run's type and class): the pass goes
// on to it, the walk goes on through it. Trailing spaces of the joined text
// do not count.
bool PayrollGoesOn(std::string_view type, std::string_view klass, std::string_view payroll);
// True when a line of this year, month and period is still the walk's
// period `period` (JoinedPeriod of the run's).
bool PeriodGoesOn(std::string_view year, std::string_view month, std::string_view period_of_line,
                  std::string_view period);

// The same of a row as the pass or the walk reads it: its record's fields,
// as read.
bool PayrollGoesOn(const zorda::EmpRecord& employee, std::string_view payroll);
bool PayrollGoesOn(const zorda::MlqRecord& line, std::string_view payroll);
bool PeriodGoesOn(const zorda::MlqRecord& line, std::string_view period);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_WALK_ENDS_H_
