// quirv: the command-line host of the Quirv payroll module.
#include <iostream>

#include "host/command_error.h"
#include "host/command_line.h"
#include "host/commands/command_table.h"
#include "host/exit_status.h"

int main(int argc, char** argv) {
  const quirv::host::CommandLine cl =
      quirv::host::ParseCommandLine(quirv::host::Subcommands(), argc, argv, std::cout, std::cerr);
  if (cl.command == nullptr) return cl.exit_status;
  if (const quirv::Status clock = quirv::host::InstallClockFromEnvironment(); !clock) {
    return quirv::host::Refuse(clock.message());
  }
  return cl.command->Run();
}
