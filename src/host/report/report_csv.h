// The payroll register as one CSV file (RFC 4180: a header row, every
// field quoted when it holds a comma, a quote or a line break, lines
// ended by CR LF), UTF-8 with a byte order mark so that a spreadsheet
// reads it as UTF-8. Each row names its table in the column `section`:
//
//   section,item,name,kind,concept,count,value,hours,earnings,deductions,net,before,change,flagged,text,detail
//
//   run              item: what (run, payroll_type, payroll_class, year, month,
//                    period, dispatch, process_concept, mode, user, started,
//                    ended, status, novelties_written, novelties_now,
//                    employees_visited, employees_on_vacation, exceptions);
//                    text: its value
//   total            item: earnings, deductions or nets; count, value
//   concept          item: the concept; name, kind (its nature), count, value, hours
//   lines            item: the concept; kind: the fate (own_novelty, rescaled,
//                    netted, deleted_unknown_concept, deleted_not_positive);
//                    count, value (as read; rescaled: as written)
//   employee         item: the employee; name, earnings, deductions, net, count;
//                    text: its exceptions
//   employee_change  item, name; before, value (now), change; flagged: new,
//                    missing, changed or empty
//   concept_change   item, name; before, value (now), change
//   exception        item: the employee; name, kind, concept, count (lines),
//                    value, text, detail
//   message          item: its number; kind, text (as shown), detail (the answer)
//
// Amounts are exact decimals with a point and no grouping ("-1234.50").
// Texts from the tables are written with control characters and bytes
// that are not UTF-8 escaped as quirv shows them (\n, \xNN), never cut; a
// text that a spreadsheet would take for a formula (starting with =, +,
// -, @) gets a leading apostrophe.
#ifndef QUIRV_HOST_REPORT_REPORT_CSV_H_
#define QUIRV_HOST_REPORT_REPORT_CSV_H_

#include <ostream>

#include "host/report/report_figures.h"

namespace quirv::host::report {

void WriteCsv(const RunReport& report, std::ostream& out);

}  // namespace quirv::host::report

#endif  // QUIRV_HOST_REPORT_REPORT_CSV_H_
