#include "host/command_reference.h"

#include <algorithm>
#include <utility>

namespace quirv::host {

CommandReference ReadCommandReference(const CLI::App& app, const std::string& name) {
  CommandReference command;
  command.name = name;
  command.description = app.get_description();
  command.footer = app.get_footer();
  // The help hides what is in no group.
  for (const CLI::Option* opt :
       app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); })) {
    if (opt->get_positional()) {
      command.arguments.push_back({opt->get_name(), opt->get_description()});
      continue;
    }
    FlagReference flag;
    for (const std::string& s : opt->get_snames()) flag.names.push_back("-" + s);
    for (const std::string& l : opt->get_lnames()) flag.names.push_back("--" + l);
    if (opt->get_type_size() != 0) flag.value = opt->get_type_name();
    flag.description = opt->get_description();
    flag.required = opt->get_required();
    flag.variable = opt->get_envname();
    for (const CLI::Option* other : opt->get_excludes()) flag.excludes.push_back(other->get_name());
    std::sort(flag.excludes.begin(), flag.excludes.end());  // a set of pointers has no order
    command.flags.push_back(std::move(flag));
  }
  for (const CLI::App* sub :
       app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
    command.subcommands.push_back(ReadCommandReference(*sub, sub->get_name()));
  }
  return command;
}

std::vector<std::string> SubcommandNames(const CommandReference& command) {
  std::vector<std::string> names;
  for (const CommandReference& sub : command.subcommands) names.push_back(sub.name);
  return names;
}

}  // namespace quirv::host
