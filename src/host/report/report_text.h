// The payroll register as text for a terminal: every text from data shown
// escaped and cut (ShownValue), amounts grouped in thousands.
#ifndef QUIRV_HOST_REPORT_REPORT_TEXT_H_
#define QUIRV_HOST_REPORT_REPORT_TEXT_H_

#include <ostream>

#include "host/report/report_figures.h"

namespace quirv::host::report {

void WriteText(const RunReport& report, std::ostream& out);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_REPORT_TEXT_H_
