/*
 * Runs the checker and, in its last step, works out how far a run would get. Finish only counts
 * what the earlier parts left in pass_, walked_ and stop_, so it has to come after them.
 */
#include "host/check/payroll_check.h"

#include "host/check/checker.h"

namespace quirv::host {

Status CheckPayroll(Session& session, const CheckRequest& request, CheckReport* report) {
  return payroll_check::Checker(session, request, report).Run();
}

}  // namespace quirv::host

namespace quirv::host::payroll_check {

bool Checker::Finish() {
  Prediction& p = report_->prediction;
  // Up to the stop: the employees whose visit has begun, the lines settled
  // before it.
  size_t employees = pass_.size();
  size_t lines = walked_.size();
  if (stop_) {
    const Order& s = stop_->order;
    if (s[0] < 2) {
      employees = 0;
    } else if (s[0] == 2) {
      // A visit counts once the stop lies past its EMP row: a stop at {2, 4, 0, ...} gives 4
      // employees, one at {2, 4, 1, ...} gives 5.
      employees = std::min(pass_.size(), static_cast<size_t>(s[1]) + (s[2] > 0 ? 1 : 0));
    }
    // Orders compare element by element, and a line at the stop itself is not counted.
    lines = static_cast<size_t>(
        std::count_if(walked_.begin(), walked_.end(), [&](const Order& o) { return o < s; }));
    p.stop_table = stop_->table;
    p.stop_id = stop_->id;
    p.stop = stop_->table + (stop_->id != 0 ? " ID " + std::to_string(stop_->id) : std::string()) +
             ": " + stop_->why;
  }
  p.employees_visited = employees;
  p.lines_visited = lines;
  report_->Sort();
  return true;
}

}  // namespace quirv::host::payroll_check
