// The one way a subcommand prints an error: a line "quirv: MESSAGE" with
// the message's control characters escaped (platform/values/shown_text.h).
// A value quoted in the message is cut by whoever quotes it (ShownValue).
#ifndef QUIRV_HOST_COMMAND_ERROR_H_
#define QUIRV_HOST_COMMAND_ERROR_H_

#include <string>
#include <string_view>

namespace quirv::host {

// The line, its newline included.
std::string ErrorLine(std::string_view message);

// Writes the line to standard error.
void PrintError(std::string_view message);

// Writes the line to standard error; returns kExitUsage, for a refusal.
int Refuse(std::string_view message);

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMAND_ERROR_H_
