// A subcommand of the quirv command: it declares its flags on a CLI11 app of
// its own, and runs with what the parser put in them. The table of them is
// host/commands/command_table.h; the command line, host/command_line.h.
#ifndef QUIRV_HOST_SUBCOMMAND_H_
#define QUIRV_HOST_SUBCOMMAND_H_

#include <CLI/CLI.hpp>
#include <memory>

#include "platform/status.h"

namespace quirv::host {

class Subcommand {
 public:
  virtual ~Subcommand() = default;

  // Declares the subcommand's flags and the footer of its help on `app`,
  // which is this subcommand's alone. The subcommand keeps the targets of
  // its flags: it outlives the parse.
  virtual void Declare(CLI::App& app) = 0;

  // After a parse that chose this subcommand: completes what the parser
  // cannot (defaults from the system). An error is bad usage and ends the
  // command before anything runs.
  virtual Status Complete() { return Status::Ok(); }

  // Runs the subcommand; returns the exit status (host/exit_status.h).
  // REQUIRES: Complete() succeeded.
  virtual int Run() = 0;
};

// A line of the table of subcommands, in the order of the help.
struct SubcommandEntry {
  const char* name;
  const char* description;  // the help's one line
  std::unique_ptr<Subcommand> (*make)();
};

}  // namespace quirv::host

#endif  // QUIRV_HOST_SUBCOMMAND_H_
