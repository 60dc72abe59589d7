#include "host/manual_page.h"

#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace quirv::host {
namespace {

// Text as roff prints it: backslashes and hyphens escaped (a plain hyphen
// may be shown as a dash, and flags are typed as they read), and a line
// that would begin with a control character kept as text.
std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// How a flag is typed: "--db TEXT", "-h, --help".
std::string FlagUsage(const FlagReference& flag) {
  std::string out;
  for (const std::string& name : flag.names) {
    if (!out.empty()) out += ", ";
    out += "\\fB" + Roff(name) + "\\fR";
  }
  if (!flag.value.empty()) out += " \\fI" + Roff(flag.value) + "\\fR";
  return out;
}

// The synopsis line of a command: its arguments, its required flags, and
// the others in brackets (the help flag, which every command has, left out).
std::string Synopsis(const std::string& typed, const CommandReference& command) {
  std::string out = ".B \"" + Roff(typed) + "\"\n";
  for (const ArgumentReference& argument : command.arguments) {
    out += "[\\fI" + Roff(argument.name) + "\\fR]\n";
  }
  for (const FlagReference& flag : command.flags) {
    if (flag.names.back() == "--help") continue;
    const std::string usage = "\\fB" + Roff(flag.names.back()) + "\\fR" +
                              (flag.value.empty() ? "" : " \\fI" + Roff(flag.value) + "\\fR");
    out += flag.required ? usage + "\n" : "[" + usage + "]\n";
  }
  return out;
}

void Flags(const std::vector<FlagReference>& flags, std::ostringstream& page) {
  for (const FlagReference& flag : flags) {
    page << ".TP\n" << FlagUsage(flag) << "\n" << Roff(flag.description);
    if (flag.required) page << " (required)";
    page << "\n";
    if (!flag.variable.empty()) {
      page << ".br\nWhen absent: \\fB" << Roff(flag.variable) << "\\fR from the environment.\n";
    }
    for (const std::string& other : flag.excludes) {
      page << ".br\nNot with \\fB" << Roff(other) << "\\fR.\n";
    }
  }
}

// The footer of a help, a paragraph a line; the lines of `said` (the
// program's footer, which subcommands may show again) left out.
void Paragraphs(const std::string& text, const std::string& said, std::ostringstream& page) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && (text == said || said.find(line) == std::string::npos)) {
      page << ".PP\n" << Roff(line) << "\n";
    }
  }
}

}  // namespace

std::string ManualPage(const CommandReference& program, const std::string& version) {
  std::string upper;
  for (const char c : program.name)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "Quirv: turns ...": the NAME line names the program once.
  std::string summary = program.description;
  const std::string opening = program.name + ": ";
  if (summary.size() > opening.size()) {
    bool same = true;
    for (size_t i = 0; i < opening.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(summary[i])) ==
                         std::tolower(static_cast<unsigned char>(opening[i]));
    }
    if (same) summary = summary.substr(opening.size());
  }

  std::ostringstream page;
  page << ".TH " << Roff(upper) << " 1 \"\" \"" << Roff(program.name + " " + version)
       << "\" \"User Commands\"\n";
  // Flags are neither hyphenated nor stretched at the end of a line.
  page << ".nh\n.ad l\n";
  page << ".SH NAME\n" << Roff(program.name) << " \\- " << Roff(summary) << "\n";
  page << ".SH SYNOPSIS\n";
  page << Synopsis(program.name, program);
  for (const CommandReference& sub : program.subcommands) {
    page << ".br\n" << Synopsis(program.name + " " + sub.name, sub);
  }
  page << ".SH DESCRIPTION\n" << Roff(program.description) << "\n";
  Paragraphs(program.footer, program.footer, page);
  page << ".SH OPTIONS\n";
  Flags(program.flags, page);
  page << ".SH SUBCOMMANDS\n";
  for (const CommandReference& sub : program.subcommands) {
    page << ".SS \"" << Roff(program.name + " " + sub.name) << "\"\n"
         << Roff(sub.description) << "\n";
    for (const ArgumentReference& argument : sub.arguments) {
      page << ".TP\n\\fI" << Roff(argument.name) << "\\fR\n" << Roff(argument.description) << "\n";
    }
    Flags(sub.flags, page);
    Paragraphs(sub.footer, program.footer, page);
  }
  // Each variable that gives a flag, and the subcommands whose flag it gives.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> variables;
  for (const CommandReference& sub : program.subcommands) {
    for (const FlagReference& flag : sub.flags) {
      if (!flag.variable.empty()) variables[flag.variable][flag.names.back()].push_back(sub.name);
    }
  }
  if (!variables.empty()) {
    page << ".SH ENVIRONMENT\n";
    for (const auto& [variable, flags] : variables) {
      page << ".TP\n.B " << Roff(variable) << "\n";
      for (const auto& [flag, subs] : flags) {
        std::string list;
        for (size_t i = 0; i < subs.size(); ++i) {
          if (i > 0) list += i + 1 == subs.size() ? " and " : ", ";
          list += "\\fB" + Roff(subs[i]) + "\\fR";
        }
        page << "Gives \\fB" << Roff(flag) << "\\fR to " << list
             << " when the flag is absent; the flag wins.\n";
      }
    }
  }
  return page.str();
}

}  // namespace quirv::host
