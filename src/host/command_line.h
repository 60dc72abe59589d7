// The command line of the quirv host: which subcommand to run, with what.
#ifndef QUIRV_HOST_COMMAND_LINE_H_
#define QUIRV_HOST_COMMAND_LINE_H_

#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/subcommand.h"
#include "platform/status.h"

namespace quirv::host {

struct CommandLine {
  // The subcommand to run, its flags parsed and completed; null when
  // parsing ended the program: --help, --version, or bad usage.
  std::unique_ptr<Subcommand> command;
  // The exit status when command is null: 0 after --help, kExitUsage for
  // bad usage.
  int exit_status = 0;
};

// Parses the arguments of the quirv command, whose subcommands are
// `table`'s (besides `help`). Help goes to `out`, usage errors to `err`:
// an unknown subcommand with the names that come close, every required
// flag that is missing at once. Nothing is run. REQUIRES: `table` names
// each subcommand once.
CommandLine ParseCommandLine(std::span<const SubcommandEntry> table, int argc,
                             const char* const* argv, std::ostream& out, std::ostream& err);

// The subcommands of `table` whose names come close to `word` (a letter
// left out, added, changed or two swapped; or a start of the name), in the
// table's order; empty when none does.
std::vector<std::string> CloseNames(std::span<const SubcommandEntry> table,
                                    const std::string& word);

// The clock of the host. QUIRV_FIXED_TODAY=YYYY-MM-DD in the environment
// fixes today's date to that day and the time of day to 12:00:00, so that
// two runs of the same payroll write the same rows; it is meant for tests.
// Fails when the variable is set but does not name a date.
Status InstallClockFromEnvironment();

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMAND_LINE_H_
