// Shell completion of the quirv command, made from the command line's own
// table of subcommands and flags.
#ifndef QUIRV_HOST_SHELL_COMPLETION_H_
#define QUIRV_HOST_SHELL_COMPLETION_H_

#include <string>

#include "host/command_reference.h"

namespace quirv::host {

// A bash script that completes the program's subcommands, then the flags of
// the subcommand typed (those not typed yet); a flag's value completes as
// a file name. A subcommand whose argument is named "subcommand" (help)
// completes the other subcommands' names. Needs no bash-completion package.
std::string BashCompletion(const CommandReference& program);

// The same for zsh: a #compdef function for its completion system.
std::string ZshCompletion(const CommandReference& program);

}  // namespace quirv::host

#endif  // QUIRV_HOST_SHELL_COMPLETION_H_
