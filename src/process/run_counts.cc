#include "process/run_counts.h"

namespace quirv::process {
namespace {
// One set of counts per process, as one run at a time may be under way.
RunCounts g_counts;
}  // namespace

const RunCounts& LastRunCounts() { return g_counts; }
RunCounts& CurrentRunCounts() { return g_counts; }

}  // namespace quirv::process
