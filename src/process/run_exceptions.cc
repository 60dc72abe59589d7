#include "process/run_exceptions.h"

namespace quirv::process {
namespace {
// One list per process, as one run at a time may be under way.
std::vector<RunException> g_exceptions;
}  // namespace

const char* KindName(RunException::Kind kind) {
  switch (kind) {
    case RunException::Kind::kNetNotPositive:
      return "net_not_positive";
    case RunException::Kind::kWriteRefused:
      return "write_refused";
    case RunException::Kind::kLinesDeleted:
      return "lines_deleted";
  }
  return "";
}

const std::vector<RunException>& LastRunExceptions() { return g_exceptions; }
std::vector<RunException>& CurrentRunExceptions() { return g_exceptions; }

}  // namespace quirv::process
