#include "host/commands/command_table.h"

namespace quirv::host {

std::span<const SubcommandEntry> Subcommands() {
  static const SubcommandEntry kTable[] = {
      {"init", "Create the payroll schema in a database", &NewInitSubcommand},
      {"demo", "Fill a new database with a synthetic demo payroll", &NewDemoSubcommand},
      {"run", "Run the novelty process for one payroll and period", &NewRunSubcommand},
      {"check", "List every problem a run of the payroll and period would meet; changes nothing",
       &NewCheckSubcommand},
      {"runs", "List the journaled runs, newest first", &NewRunsSubcommand},
      {"undo", "Put back the state before a journaled run", &NewUndoSubcommand},
      {"trace", "Show the lines that a novelty came from, as its run read them",
       &NewTraceSubcommand},
      {"report", "The payroll register of a journaled run, compared with the run before",
       &NewReportSubcommand},
      {"approve", "Sign off a journaled run, as a user other than who ran it",
       &NewApproveSubcommand},
  };
  return kTable;
}

}  // namespace quirv::host
