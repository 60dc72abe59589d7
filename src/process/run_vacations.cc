#include "process/run_vacations.h"

namespace quirv::process {
namespace {
// One list per process, as one run at a time may be under way.
std::vector<RunVacation> g_vacations;
}  // namespace

const std::vector<RunVacation>& LastRunVacations() { return g_vacations; }
std::vector<RunVacation>& CurrentRunVacations() { return g_vacations; }

}  // namespace quirv::process
