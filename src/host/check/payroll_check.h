// What `quirv check` looks at: the rows that a run of the payroll period
// reads, in a few statements per table, and what the run would do with each.
#ifndef QUIRV_HOST_CHECK_PAYROLL_CHECK_H_
#define QUIRV_HOST_CHECK_PAYROLL_CHECK_H_

#include <string>

#include "host/check/check.h"
#include "host/check/check_report.h"
#include "platform/session/session.h"

namespace quirv::host {

// Reads the payroll of `request` on `session`, which must be the calling
// thread's current one and inside a transaction, and adds every problem
// found to report->problems, errors and warnings alike, in the order of the
// report's kinds. Writes nothing. Fails when a read fails: the report is
// then incomplete.
Status CheckPayroll(Session& session, const CheckRequest& request, CheckReport* report);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CHECK_PAYROLL_CHECK_H_
