#include "host/check/payroll_check.h"

#include "host/check/checker.h"

namespace quirv::host {

Status CheckPayroll(Session& session, const CheckRequest& request, CheckReport* report) {
  return payroll_check::Checker(session, request, report).Run();
}

}  // namespace quirv::host
