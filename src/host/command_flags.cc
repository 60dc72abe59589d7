#include "host/command_flags.h"

#include <cassert>
#include <charconv>

#include "platform/drivers/sqlite_uri.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {

const char kDbHelp[] = "SQLite file or PostgreSQL connection URI or keyword string";

// A --db that names no database a payroll can live in: why, or empty.
std::string DbProblem(const std::string& db) {
  if (db.empty()) return "the value is empty: name an SQLite file or a PostgreSQL URI";
  if (IsVanishingSqliteDatabase(db)) {
    return "'" + ShownValue(db, kShownPathChars) +
           "' is a database that vanishes when the command ends: name a file";
  }
  return "";
}

// Who runs or undoes: a --user that is empty or blank names nobody.
std::string UserProblem(const std::string& user) {
  if (user.find_first_not_of(" \t\n\r\f\v") == std::string::npos) {
    return "the value is blank: name who it is, or leave --user out for the operating-system "
           "user";
  }
  return "";
}

template <typename Int>
CLI::Option* AddNumber(CLI::App& app, const std::string& name, Int* target, Int min, Int max,
                       const std::string& help) {
  assert(min <= max);
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  return app
      .add_option_function<std::string>(
          name,
          [=](const std::string& text) {
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            Int value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value, 10);
            if (!digits || (error != std::errc() && error != std::errc::result_out_of_range)) {
              throw CLI::ValidationError(name, "'" + ShownValue(text) +
                                                   "' is not a whole number written in decimal "
                                                   "digits (" +
                                                   range + ")");
            }
            if (error == std::errc::result_out_of_range || value < min || value > max) {
              throw CLI::ValidationError(
                  name, "'" + ShownValue(text) + "' is out of range (" + range + ")");
            }
            *target = value;
          },
          help)
      ->type_name("N");
}

}  // namespace

CLI::Option* AddDb(CLI::App& app, std::string* db, const std::string& what) {
  return app.add_option("--db", *db, std::string(kDbHelp) + " " + what)
      ->required()
      ->envname(kDbVariable)
      ->check(CLI::Validator(DbProblem, "", "database"));
}

CLI::Option* AddWholeNumber(CLI::App& app, const std::string& name, int64_t* target, int64_t min,
                            int64_t max, const std::string& help) {
  return AddNumber(app, name, target, min, max, help);
}

CLI::Option* AddWholeNumber(CLI::App& app, const std::string& name, uint64_t* target, uint64_t min,
                            uint64_t max, const std::string& help) {
  return AddNumber(app, name, target, min, max, help);
}

void AddPeriodFlags(CLI::App& app, const PeriodTargets& t, PeriodUse use) {
  struct Flag {
    const char* name;
    std::string* target;
    const char* title;   // "Payroll type"
    const char* noun;    // "payroll type"
    const char* global;  // what a run sets from it
  };
  const Flag flags[] = {{"--type", t.type, "Payroll type", "payroll type", "GLO:TIPO_NOM"},
                        {"--class", t.klass, "Payroll class", "payroll class", "GLO:CLASE_NOM"},
                        {"--year", t.year, "Year of the period", "year", "GLO:ANO"},
                        {"--month", t.month, "Month of the period", "month", "GLO:MES"},
                        {"--period", t.period, "Payroll period", "period", "GLO:PRD"}};
  for (const Flag& f : flags) {
    std::string help;
    switch (use) {
      case PeriodUse::kRun:
        help = std::string(f.title) + " (" + f.global + ")";
        break;
      case PeriodUse::kCheck:
        help = f.title;
        break;
      case PeriodUse::kFilter:
        help = std::string("Only runs of this ") + f.noun;
        break;
      case PeriodUse::kEmployee:
        help = std::string(f.title) + " (with --employee)";
        break;
    }
    CLI::Option* option = app.add_option(f.name, *f.target, help);
    if (use == PeriodUse::kRun || use == PeriodUse::kCheck) option->required();
  }
}

CLI::Option* AddUser(CLI::App& app, std::string* user, const std::string& help) {
  return app.add_option("--user", *user, help + "; by default the operating-system user")
      ->check(CLI::Validator(UserProblem, "", "user"));
}

Status DefaultUser(const CLI::Option& option, std::string* user) {
  if (option.count() > 0) return Status::Ok();
  *user = os::UserName();
  if (!UserProblem(*user).empty()) {
    return Status::Error(kInvalidValue, "--user: the operating system names no user: give --user");
  }
  return Status::Ok();
}

std::string HelpFooter(const std::string& statuses, const std::string& example) {
  return "--db names an SQLite file (a path, or a URI file:PATH?mode=rw) or a PostgreSQL database "
         "(a URI postgresql://user@host:port/database, or a keyword string \"host=... "
         "dbname=...\"). Without --db, QUIRV_DB in the environment names it.\n" +
         statuses + "\nExample: quirv " + example + "\n";
}

}  // namespace quirv::host
