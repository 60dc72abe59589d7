// The payroll register as one self-contained HTML file: inline CSS and
// SVG, no script, nothing fetched. A header with the run and its status,
// the totals, the exceptions, a bar chart of the totals per concept (this
// run beside the one it is compared with), a histogram of the employees'
// nets, then the tables. Printed, each section starts a page and a long
// table repeats its header on every page. Amounts grouped in thousands;
// every text from the tables escaped for HTML, after control characters
// and bytes that are not UTF-8 are written as quirv shows them (\n, \xNN).
#ifndef QUIRV_HOST_REPORT_REPORT_HTML_H_
#define QUIRV_HOST_REPORT_REPORT_HTML_H_

#include <ostream>
#include <string>
#include <string_view>

#include "host/report/report_figures.h"

namespace quirv::host::report {

// `text` safe inside an HTML element or a quoted attribute.
std::string HtmlText(std::string_view text);

void WriteHtml(const RunReport& report, std::ostream& out);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_REPORT_HTML_H_
