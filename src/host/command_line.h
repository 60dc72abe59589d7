// The command line of the quirv host: which command to run, with what.
#ifndef QUIRV_HOST_COMMAND_LINE_H_
#define QUIRV_HOST_COMMAND_LINE_H_

#include <iosfwd>
#include <string>

#include "host/approve_command.h"
#include "host/check/check.h"
#include "host/demo.h"
#include "host/host_run.h"
#include "host/journal_commands.h"
#include "host/report/report_command.h"
#include "platform/status.h"

namespace quirv::host {

enum class Command { kNone, kInit, kDemo, kRun, kCheck, kRuns, kUndo, kTrace, kReport, kApprove };

struct CommandLine {
  // kNone when parsing ended the program: --help, or bad usage.
  Command command = Command::kNone;
  // The exit status when command is kNone: 0 after --help, kExitUsage for
  // bad usage.
  int exit_status = 0;
  std::string init_db;
  DemoRequest demo;
  RunRequest run;
  CheckRequest check;
  RunsRequest runs;
  UndoCommandRequest undo;
  TraceCommandRequest trace;
  ReportCommandRequest report;
  ApproveCommandRequest approve;
};

// Parses the arguments of the quirv command. Help goes to `out`, usage
// errors to `err`; nothing is run.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);

// The clock of the host. QUIRV_FIXED_TODAY=YYYY-MM-DD in the environment
// fixes today's date to that day and the time of day to 12:00:00, so that
// two runs of the same payroll write the same rows; it is meant for tests.
// Fails when the variable is set but does not name a date.
Status InstallClockFromEnvironment();

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMAND_LINE_H_
