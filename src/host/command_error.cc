#include "host/command_error.h"

#include <cstdio>

#include "host/exit_status.h"
#include "platform/values/shown_text.h"

namespace quirv::host {

std::string ErrorLine(std::string_view message) { return "quirv: " + ShownText(message) + "\n"; }

void PrintError(std::string_view message) {
  const std::string line = ErrorLine(message);
  std::fputs(line.c_str(), stderr);
}

int Refuse(std::string_view message) {
  PrintError(message);
  return kExitUsage;
}

}  // namespace quirv::host
