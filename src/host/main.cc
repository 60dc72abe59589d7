// quirv: the command-line host of the Quirv payroll module.
#include <cstdio>
#include <iostream>
#include <string>

#include "host/check/check.h"
#include "host/command_line.h"
#include "host/demo.h"
#include "host/host_run.h"
#include "host/journal_commands.h"

int main(int argc, char** argv) {
  using quirv::host::Command;
  const quirv::host::CommandLine cl =
      quirv::host::ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (cl.command == Command::kNone) return cl.exit_status;
  if (const quirv::Status clock = quirv::host::InstallClockFromEnvironment(); !clock) {
    std::fprintf(stderr, "quirv: %s\n", clock.message().c_str());
    return quirv::host::kExitUsage;
  }
  if (cl.command == Command::kInit) return quirv::host::InitCommand(cl.init_db);
  if (cl.command == Command::kDemo) return quirv::host::DemoCommand(cl.demo);
  if (cl.command == Command::kCheck) return quirv::host::CheckCommand(cl.check);
  if (cl.command == Command::kRuns) return quirv::host::RunsCommand(cl.runs);
  if (cl.command == Command::kUndo) return quirv::host::UndoCommand(cl.undo);
  if (cl.command == Command::kTrace) return quirv::host::TraceCommand(cl.trace);
  if (cl.command == Command::kReport) return quirv::host::ReportCommand(cl.report);
  if (cl.command == Command::kApprove) return quirv::host::ApproveCommand(cl.approve);
  return quirv::host::RunCommand(cl.run);
}
