// The table of the quirv command's subcommands. Each is a file of this
// folder that declares its flags and runs it; a new subcommand is a new
// file, its maker declared here and one line in the table
// (command_table.cc).
#ifndef QUIRV_HOST_COMMANDS_COMMAND_TABLE_H_
#define QUIRV_HOST_COMMANDS_COMMAND_TABLE_H_

#include <memory>
#include <span>

#include "host/subcommand.h"

namespace quirv::host {

std::unique_ptr<Subcommand> NewInitSubcommand();
std::unique_ptr<Subcommand> NewDemoSubcommand();
std::unique_ptr<Subcommand> NewRunSubcommand();
std::unique_ptr<Subcommand> NewCheckSubcommand();
std::unique_ptr<Subcommand> NewRunsSubcommand();
std::unique_ptr<Subcommand> NewUndoSubcommand();
std::unique_ptr<Subcommand> NewTraceSubcommand();
std::unique_ptr<Subcommand> NewReportSubcommand();
std::unique_ptr<Subcommand> NewApproveSubcommand();

// Every subcommand, in the order of the help.
std::span<const SubcommandEntry> Subcommands();

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMANDS_COMMAND_TABLE_H_
