// quirv demo: a synthetic payroll to try Quirv on and to measure it with.
#ifndef QUIRV_HOST_DEMO_H_
#define QUIRV_HOST_DEMO_H_

#include <cstdint>
#include <string>

namespace quirv::host {

struct DemoRequest {
  std::string db;
  int64_t employees = 20;  // employees of the demo payroll
  int64_t lines = 200;     // liquidation lines of the demo payroll's period
  uint64_t seed = 1;
};

// Creates the schema and fills it with the demo payroll, then prints the
// quirv run command that processes it.
int DemoCommand(const DemoRequest& request);

}  // namespace quirv::host

#endif  // QUIRV_HOST_DEMO_H_
