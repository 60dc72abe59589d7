// The command line as data: the subcommands and flags of the quirv command,
// read from the parser itself, for the texts made from it besides the help
// (the manual page and the shell completions).
#ifndef QUIRV_HOST_COMMAND_REFERENCE_H_
#define QUIRV_HOST_COMMAND_REFERENCE_H_

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace quirv::host {

struct FlagReference {
  std::vector<std::string> names;  // as typed: "-h", "--help"
  std::string value;               // what it takes ("TEXT", "INT"); empty for none
  std::string description;
  bool required = false;
  std::string variable;               // the environment variable that gives it
  std::vector<std::string> excludes;  // the flags it cannot go with
};

struct ArgumentReference {
  std::string name;
  std::string description;
};

struct CommandReference {
  std::string name;         // the program's name, or the subcommand's
  std::string description;  // as the help shows it
  std::string footer;       // the lines at the end of its help
  std::vector<FlagReference> flags;
  std::vector<ArgumentReference> arguments;  // positional
  std::vector<CommandReference> subcommands;
};

// What the help of `app` shows, under the name `name`, with every
// subcommand's; options and subcommands that the help hides are left out.
CommandReference ReadCommandReference(const CLI::App& app, const std::string& name);

// Every subcommand's name, in the order of the help.
std::vector<std::string> SubcommandNames(const CommandReference& command);

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMAND_REFERENCE_H_
