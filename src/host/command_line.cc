#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>

#include "host/command_error.h"
#include "host/exit_status.h"
#include "host/reference_files.h"
#include "platform/drivers/driver.h"
#include "platform/values/date_time.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {

// How many characters of a line of the flag parser's errors are shown:
// enough for its sentence and the value it quotes, cut when the value is
// longer.
constexpr size_t kErrorLineChars = 160;

// The edits that take `a` to `b`: a letter left out, added, changed, or two
// neighbours swapped, each one edit.
size_t Edits(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool Known(std::span<const SubcommandEntry> table, const std::string& word) {
  return word == "help" || std::any_of(table.begin(), table.end(),
                                       [&](const SubcommandEntry& e) { return word == e.name; });
}

// "no subcommand 'X'", with the names that come close.
std::string NoSubcommand(std::span<const SubcommandEntry> table, const std::string& word) {
  std::string line = "no subcommand '" + ShownValue(word) + "'";
  const std::vector<std::string> close = CloseNames(table, word);
  for (size_t i = 0; i < close.size(); ++i) {
    line += (i == 0 ? ": did you mean " : i + 1 == close.size() ? " or " : ", ") + close[i];
  }
  return line + (close.empty() ? "" : "?");
}

// "--a is required", "--a, --b and --c are required".
std::string Required(const std::vector<std::string>& names) {
  std::string line;
  for (size_t i = 0; i < names.size(); ++i) {
    line += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return line + (names.size() == 1 ? " is required" : " are required");
}

// Every required flag of a parsed subcommand that was not given, neither on
// the line nor by its environment variable.
std::vector<std::string> MissingFlags(const CLI::App& sub) {
  std::vector<std::string> names;
  for (const CLI::Option* o : sub.get_options()) {
    if (o->get_required() && o->count() == 0) names.push_back(o->get_name());
  }
  return names;
}

}  // namespace

std::vector<std::string> CloseNames(std::span<const SubcommandEntry> table,
                                    const std::string& word) {
  std::vector<std::string> close;
  if (word.empty()) return close;
  const size_t allowed = word.size() <= 3 ? 1 : 2;
  for (const SubcommandEntry& e : table) {
    const std::string name = e.name;
    if (name.rfind(word, 0) == 0 || Edits(word, name) <= allowed) close.push_back(name);
  }
  return close;
}

CommandLine ParseCommandLine(std::span<const SubcommandEntry> table, int argc,
                             const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  CLI::App app{"Quirv: turns a payroll period's liquidation lines into payroll novelties"};
  app.require_subcommand(0, 1);
  app.footer("QUIRV_DB in the environment gives --db to every subcommand when the flag is absent.");
  app.set_version_flag("--version", "quirv " QUIRV_VERSION "\n" + DriverVersions(),
                       "Print the version of quirv and of the database libraries linked");

  std::string help_topic;
  auto* help = app.add_subcommand("help", "List the subcommands, or the flags of one");
  help->add_option("subcommand", help_topic, "The subcommand whose flags to list");
  help->footer(
      "Exit status: 0 the list or the flags shown; 1 no such subcommand.\n"
      "Example: quirv help run\n");

  std::vector<std::unique_ptr<Subcommand>> made;
  std::vector<CLI::App*> apps;
  std::set<std::string> names = {"help"};
  for (const SubcommandEntry& e : table) {
    [[maybe_unused]] const bool fresh = names.insert(e.name).second;
    assert(fresh);  // each name once, and not "help"
    made.push_back(e.make());
    apps.push_back(app.add_subcommand(e.name, e.description));
    made.back()->Declare(*apps.back());
  }

  // The build writes the manual page and the shell completions from this
  // very command line; the flag is in no help.
  if (IsReferenceRequest(argc, argv)) {
    cl.exit_status = WriteReference(app, argc, argv, err);
    return cl;
  }
  // The list itself: App::help() would show the help of the subcommand
  // just parsed.
  const auto list = [&] {
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
  };
  if (argc >= 2 && argv[1][0] != '-' && !Known(table, argv[1])) {
    err << ErrorLine(NoSubcommand(table, argv[1])) << list();
    cl.exit_status = kExitUsage;
    return cl;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Every required flag that is missing, named at once.
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
      for (size_t i = 0; i < apps.size(); ++i) {
        const std::vector<std::string> missing = MissingFlags(*apps[i]);
        if (!apps[i]->parsed() || missing.empty()) continue;
        err << ShownValue(Required(missing), kErrorLineChars) << "\n"
            << "Run with --help for more information.\n";
        cl.exit_status = kExitUsage;
        return cl;
      }
    }
    // An error quotes what was given: shown as every text the command
    // prints, each line cut to a line.
    std::ostringstream error;
    const int code = app.exit(e, out, error);
    std::istringstream lines(error.str());
    for (std::string line; std::getline(lines, line);) {
      err << ShownValue(line, kErrorLineChars) << '\n';
    }
    cl.exit_status = code == 0 ? 0 : kExitUsage;
    return cl;
  }
  if (*help || app.get_subcommands().empty()) {
    // Without a subcommand, the list of them is the answer to bad usage.
    std::ostream& to = *help ? out : err;
    if (!help_topic.empty()) {
      try {
        const CLI::App* topic = app.get_subcommand(help_topic);
        to << topic->get_formatter()->make_help(topic, help_topic, CLI::AppFormatMode::Normal);
      } catch (const CLI::OptionNotFound&) {
        err << "quirv help: " << NoSubcommand(table, help_topic) << "\n" << list();
        cl.exit_status = kExitUsage;
        return cl;
      }
    } else {
      to << list();
    }
    cl.exit_status = *help ? 0 : kExitUsage;
    return cl;
  }
  for (size_t i = 0; i < apps.size(); ++i) {
    if (!apps[i]->parsed()) continue;
    if (const Status s = made[i]->Complete(); !s) {
      err << ErrorLine(s.message());
      cl.exit_status = kExitUsage;
      return cl;
    }
    cl.command = std::move(made[i]);
    return cl;
  }
  cl.exit_status = kExitUsage;  // a parse that chose none: the list answered above
  return cl;
}

namespace {
Date g_fixed_today;
// The runtime asks for one of the two at a time: the other is nullptr.
void FixedClock(Date* today, Time* now) {
  if (today != nullptr) *today = g_fixed_today;
  if (now != nullptr) *now = Time::FromClock(12, 0, 0).value();
}
}  // namespace

Status InstallClockFromEnvironment() {
  const char* fixed = std::getenv("QUIRV_FIXED_TODAY");
  if (fixed == nullptr) return Status::Ok();
  const auto day = Date::FromIso(fixed);
  if (!day || day->is_zero()) {
    return Status::Error(
        kInvalidValue, std::string("QUIRV_FIXED_TODAY: '") + fixed + "' is not a date YYYY-MM-DD");
  }
  g_fixed_today = *day;
  SetClockHook(&FixedClock);
  return Status::Ok();
}

}  // namespace quirv::host
