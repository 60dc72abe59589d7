#include "host/shell_completion.h"

#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

namespace quirv::host {
namespace {

constexpr char kSubcommandArgument[] = "subcommand";

// Words joined by `separator`. The names are the parser's own (letters,
// digits and hyphens), so they need no quoting inside single quotes.
std::string Words(const std::vector<std::string>& words, const char* separator = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : separator) + w;
  return out;
}

// A text inside single quotes of the shell.
std::string SingleQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool TakesSubcommand(const CommandReference& command) {
  for (const ArgumentReference& a : command.arguments) {
    if (a.name == kSubcommandArgument) return true;
  }
  return false;
}

// A shell function's name from the program's.
std::string FunctionName(const std::string& program) {
  std::string out = "_";
  for (const char c : program) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// The description of a zsh _arguments entry, inside its brackets.
std::string ZshDescription(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// One _arguments entry per name of each flag, quoted.
std::vector<std::string> ZshFlagEntries(const std::vector<FlagReference>& flags) {
  std::vector<std::string> entries;
  for (const FlagReference& flag : flags) {
    for (const std::string& name : flag.names) {
      std::string entry = name;
      if (!flag.value.empty()) entry += "=";
      entry += "[" + ZshDescription(flag.description) + "]";
      // A number has nothing to complete; any other value may be a file.
      const bool number = flag.value == "INT" || flag.value == "UINT";
      if (!flag.value.empty()) entry += ":" + flag.value + (number ? ": " : ":_files");
      entries.push_back(SingleQuoted(entry));
    }
  }
  return entries;
}

// A call of _arguments with `entries`, one a line.
std::string ZshArguments(const std::vector<std::string>& entries, const std::string& indent) {
  std::string out = "_arguments";
  for (const std::string& entry : entries) out += " \\\n" + indent + "  " + entry;
  return out;
}

}  // namespace

std::string BashCompletion(const CommandReference& program) {
  const std::string function = FunctionName(program.name);
  const std::vector<std::string> subcommands = SubcommandNames(program);
  std::ostringstream s;
  s << "# bash completion of " << program.name
    << ": subcommands, then their flags. Made by the build from the command line.\n";
  s << function << "() {\n"
    << "  local cur=${COMP_WORDS[COMP_CWORD]} prev= sub= i w\n"
    << "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
    << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
    << "    case ${COMP_WORDS[i]} in\n"
    << "      " << Words(subcommands, "|") << ") sub=${COMP_WORDS[i]}; break ;;\n"
    << "    esac\n"
    << "  done\n"
    << "  local flags= valued= words=\n"
    << "  case $sub in\n";
  const auto entry = [&](const std::string& label, const CommandReference& command,
                         const std::vector<std::string>& words) {
    std::vector<std::string> flags, valued;
    for (const FlagReference& flag : command.flags) {
      for (const std::string& name : flag.names) {
        flags.push_back(name);
        if (!flag.value.empty()) valued.push_back(name);
      }
    }
    s << "    " << label << ")\n"
      << "      flags='" << Words(flags) << "'\n"
      << "      valued='" << Words(valued) << "'\n"
      << "      words='" << Words(words) << "' ;;\n";
  };
  entry("''", program, subcommands);
  for (const CommandReference& sub : program.subcommands) {
    entry(sub.name, sub, TakesSubcommand(sub) ? subcommands : std::vector<std::string>{});
  }
  s << "  esac\n"
    // The value of a flag: none offered, so that bash completes a file name.
    << "  case \" $valued \" in *\" $prev \"*) COMPREPLY=(); return ;; esac\n"
    // A flag is offered once.
    << "  local left=\n"
    << "  for w in $flags; do\n"
    << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
    << "      [[ ${COMP_WORDS[i]} == \"$w\" ]] && continue 2\n"
    << "    done\n"
    << "    left+=\" $w\"\n"
    << "  done\n"
    << "  if [[ $cur == -* || -z $words ]]; then\n"
    << "    COMPREPLY=($(compgen -W \"$left\" -- \"$cur\"))\n"
    << "  else\n"
    << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
    << "  fi\n"
    << "}\n"
    << "complete -o default -F " << function << " " << program.name << "\n";
  return s.str();
}

std::string ZshCompletion(const CommandReference& program) {
  const std::string function = FunctionName(program.name);
  std::ostringstream s;
  s << "#compdef " << program.name << "\n"
    << "# zsh completion of " << program.name
    << ": subcommands, then their flags. Made by the build from the command line.\n";
  s << function << "() {\n"
    << "  local context state state_descr line\n"
    << "  typeset -A opt_args\n"
    << "  " <<
      [&] {
        std::vector<std::string> entries = {"-C"};
        for (std::string& entry : ZshFlagEntries(program.flags))
          entries.push_back(std::move(entry));
        entries.push_back("'1:subcommand:->subcommand'");
        entries.push_back("'*::argument:->argument'");
        return ZshArguments(entries, "  ");
      }()
    << "\n"
    << "  case $state in\n"
    << "    subcommand)\n"
    << "      local -a subcommands\n"
    << "      subcommands=(\n";
  for (const CommandReference& sub : program.subcommands) {
    std::string description;
    for (const char c : sub.description) {
      if (c == ':') description += '\\';
      description += c;
    }
    s << "        " << SingleQuoted(sub.name + ":" + description) << "\n";
  }
  s << "      )\n"
    << "      _describe -t subcommands '" << program.name << " subcommand' subcommands ;;\n"
    << "    argument)\n"
    << "      case $line[1] in\n";
  for (const CommandReference& sub : program.subcommands) {
    std::vector<std::string> entries = ZshFlagEntries(sub.flags);
    if (TakesSubcommand(sub)) {
      entries.push_back("'1:subcommand:(" + Words(SubcommandNames(program)) + ")'");
    }
    s << "        " << sub.name << ")\n"
      << "          " << ZshArguments(entries, "          ") << " ;;\n";
  }
  s << "      esac ;;\n"
    << "  esac\n"
    << "}\n"
    << function << " \"$@\"\n";
  return s.str();
}

}  // namespace quirv::host
