#include "host/check/payroll_check.h"

#include "host/check/checker.h"

namespace quirv::host {

bool CheckPayroll(Session& session, const CheckRequest& request, CheckReport* report,
                  std::string* error) {
  return payroll_check::Checker(session, request, report).Run(error);
}

}  // namespace quirv::host
