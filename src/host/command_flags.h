// The flags that several subcommands share, declared once: --db, the
// payroll period, --user, the decimal whole numbers; and the footer of a
// subcommand's help.
#ifndef QUIRV_HOST_COMMAND_FLAGS_H_
#define QUIRV_HOST_COMMAND_FLAGS_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace quirv::host {

// What gives --db to every subcommand when the flag is absent.
inline constexpr char kDbVariable[] = "QUIRV_DB";

// --db, required (or given by QUIRV_DB); `what` ends its description
// ("of the payroll (an SQLite file must exist)"). A value that names no
// database a payroll can live in (empty, one that vanishes) is refused at
// parsing with the same reason in every subcommand.
CLI::Option* AddDb(CLI::App& app, std::string* db, const std::string& what);

// A whole-number flag as the operator wrote it: decimal digits only, a
// leading zero meaning nothing ("010" is 10), from `min` to `max`. A sign,
// a "0x" or a number out of range is refused at parsing. REQUIRES: min <= max.
CLI::Option* AddWholeNumber(CLI::App& app, const std::string& name, int64_t* target, int64_t min,
                            int64_t max, const std::string& help);
CLI::Option* AddWholeNumber(CLI::App& app, const std::string& name, uint64_t* target, uint64_t min,
                            uint64_t max, const std::string& help);

// The payroll period's flags --type, --class, --year, --month, --period.
struct PeriodTargets {
  std::string* type;
  std::string* klass;
  std::string* year;
  std::string* month;
  std::string* period;
};
enum class PeriodUse {
  kRun,       // required, named by the globals a run sets
  kCheck,     // required
  kFilter,    // optional: only runs of it
  kEmployee,  // optional: with --employee
};
void AddPeriodFlags(CLI::App& app, const PeriodTargets& targets, PeriodUse use);

// --user, checked not blank; `help` says whose it is.
CLI::Option* AddUser(CLI::App& app, std::string* user, const std::string& help);

// A --user not given (`option` counts none) is the operating-system user;
// an error when the system names none.
Status DefaultUser(const CLI::Option& option, std::string* user);

// The footer of a subcommand's help: the targets --db takes, the exit
// statuses ("Exit status: 0 ...; 1 ..."), and one example (the words
// after "quirv ").
std::string HelpFooter(const std::string& statuses, const std::string& example);

}  // namespace quirv::host

#endif  // QUIRV_HOST_COMMAND_FLAGS_H_
