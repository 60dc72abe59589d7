#include "process/run_exceptions.h"

namespace quirv::process {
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

}  // namespace quirv::process
