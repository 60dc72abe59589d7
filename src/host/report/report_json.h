// The payroll register as one JSON object. Amounts are strings of their
// exact decimal with a point ("-1234.50"), which no reader turns into a
// nearby binary number; texts from the tables as host/json_text.h writes
// them.
#ifndef QUIRV_HOST_REPORT_REPORT_JSON_H_
#define QUIRV_HOST_REPORT_REPORT_JSON_H_

#include <ostream>

#include "host/report/report_figures.h"

namespace quirv::host::report {

void WriteJson(const RunReport& report, std::ostream& out);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_REPORT_JSON_H_
