// The quirv command end to end: the real binary runs as a child process on
// SQLite files in a temporary folder, with no terminal on its standard
// input; the tests read its output, its exit status and the database.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/dictionary.h"
#include "host/host_run.h"
#include "platform/session/session.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

using Outcome = CommandOutcome;
using Child = QuirvChild;

Outcome Quirv(const TempDir& dir, const std::vector<std::string>& args) {
  return RunCommand(dir, args);
}

std::string ReadFile(const std::string& path) { return ReadWholeFile(path); }

// An open connection to a database file that the test reads or changes
// between runs of the command.
class Db {
 public:
  explicit Db(const std::string& path) {
    const Status opened = Session::Open(path, &session_);
    EXPECT_NE(session_, nullptr) << opened.message();
  }
  Connection& connection() { return session_->connection(); }
  void Exec(const std::string& sql) {
    ASSERT_TRUE(connection().Execute(sql)) << sql << ": " << connection().LastStatus().message();
  }
  Rows Query(const std::string& sql) {
    Rows rows;
    std::unique_ptr<Statement> st;
    if (const Status s = connection().Prepare(sql, &st); !s) {
      ADD_FAILURE() << sql << ": " << s.message();
      return rows;
    }
    for (bool more = false; st->Step(&more).ok() && more;) {
      std::vector<std::string> row;
      for (int c = 0; c < st->ColumnCount(); ++c) {
        row.push_back(st->IsNull(c) ? "NULL" : std::string(st->ColumnText(c)));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  std::string Value(const std::string& sql) {
    const Rows r = Query(sql);
    return r.empty() || r[0].empty() ? "<none>" : r[0][0];
  }
  long Count(const std::string& table) { return std::stol(Value("SELECT COUNT(*) FROM " + table)); }

 private:
  std::unique_ptr<Session> session_;
};

// The whole database as text: its schema objects and every row of every
// table, in row order.
std::string Digest(const std::string& path) {
  Db db(path);
  std::string out;
  for (const auto& row :
       db.Query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) {
    for (const auto& v : row) out += v + "|";
    out += "\n";
  }
  for (const auto& t :
       db.Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out += "[" + t[0] + "]\n";
    for (const auto& row : db.Query("SELECT * FROM " + t[0] + " ORDER BY rowid")) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

// The words of the `quirv run` command that `demo` prints, without the
// program name.
std::vector<std::string> PrintedRunCommand(const std::string& demo_out) {
  std::istringstream lines(demo_out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto at = line.find("quirv run ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 6));
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    return args;
  }
  return {};
}

// A run's flags by name; an empty value stands for a flag without a value.
using Flags = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> RunArgs(const Flags& flags) {
  std::vector<std::string> args = {"run"};
  for (const auto& [name, value] : flags) {
    args.push_back(name);
    if (!value.empty()) args.push_back(value);
  }
  return args;
}

Flags DemoFlags(const std::string& db) {
  return {{"--db", db},         {"--type", "01"},  {"--class", "1"},     {"--year", "2026"},
          {"--month", "12"},    {"--period", "1"}, {"--dispatch", "01"}, {"--concept", "9000"},
          {"--user", "tester"}, {"--batch", ""}};
}

Flags With(Flags flags, const std::string& name, const std::string& value) {
  for (auto& f : flags) {
    if (f.first == name) {
      f.second = value;
      return flags;
    }
  }
  flags.emplace_back(name, value);
  return flags;
}

Flags Without(Flags flags, const std::string& name) {
  std::erase_if(flags, [&](const auto& f) { return f.first == name; });
  return flags;
}

// Every message of a --json report has a kind and a text; only message
// boxes carry an icon.
void ExpectWellFormedMessages(const Json& report) {
  ASSERT_TRUE(report.at("messages").is_array());
  for (const Json& m : report["messages"]) {
    const std::string kind = m.at("kind");
    EXPECT_TRUE(kind == "message" || kind == "trace" || kind == "stop") << m;
    EXPECT_TRUE(m.at("text").is_string()) << m;
    if (kind == "message") {
      const std::string icon = m.at("icon");
      EXPECT_TRUE(icon == "question" || icon == "information") << m;
    } else {
      EXPECT_FALSE(m.contains("icon")) << m;
    }
  }
}

class HostCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The command runs on SQLite files of its own; the suite's PostgreSQL
    // pass has nothing to add here.
    const char* backend = std::getenv("QUIRV_TEST_BACKEND");
    if (backend != nullptr && std::string(backend) == "postgres") {
      GTEST_SKIP() << "the command tests run on SQLite files";
    }
  }

  // A demo payroll of a few employees in a file of its own.
  std::string MakeDemo(const std::string& name = "demo.db") {
    const std::string path = dir.File(name);
    const Outcome o =
        Quirv(dir, {"demo", "--db", path, "--employees", "6", "--lines", "48", "--seed", "7"});
    EXPECT_EQ(o.status, 0) << o.err;
    demo_out = o.out;
    return path;
  }

  TempDir dir;
  std::string demo_out;
};

TEST_F(HostCommandTest, InitCreatesTheSchemaAndASecondInitChangesNothing) {
  const std::string path = dir.File("payroll.db");
  const Outcome first = Quirv(dir, {"init", "--db", path});
  ASSERT_EQ(first.status, 0) << first.err;
  {
    Db db(path);
    for (File* f : zorda::AllFiles()) {
      std::vector<std::string> columns;
      for (const auto& r : db.Query("SELECT name FROM pragma_table_info('" + f->table() + "')")) {
        columns.push_back(r[0]);
      }
      std::vector<std::string> expected = {"ID"};
      for (const FieldInfo& field : f->desc().fields()) expected.emplace_back(field.name);
      EXPECT_EQ(columns, expected) << f->table();
      for (const Key* key : f->keys()) {
        std::string index = key->name();
        std::replace(index.begin(), index.end(), ':', '_');
        EXPECT_EQ(db.Value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '" +
                           index + "'"),
                  "1")
            << index;
      }
    }
    // An INSERT that names only some fields works; the rest take defaults.
    db.Exec("INSERT INTO EMP (EMPLEADO, TIPO_NOM) VALUES ('E1', '01')");
    db.Exec("INSERT INTO TEV (TIPO_NOM) VALUES ('01')");
    EXPECT_EQ(db.Query("SELECT CLASE_NOM, MARCA_NETO FROM EMP"), (Rows{{"", ""}}));
    EXPECT_EQ(db.Query("SELECT HORAS, VALOR, FECHA, HORA FROM TEV"),
              (Rows{{"0.0", "0", "NULL", "NULL"}}));
  }
  const std::string before = Digest(path);
  const Outcome second = Quirv(dir, {"init", "--db", path});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Digest(path), before);
}

TEST_F(HostCommandTest, DemoFillsAPayrollAndPrintsTheRunCommand) {
  const std::string path = MakeDemo();
  const std::vector<std::string> run = PrintedRunCommand(demo_out);
  ASSERT_FALSE(run.empty()) << demo_out;
  EXPECT_EQ(run.front(), "run");
  EXPECT_EQ(run.back(), "--batch");
  EXPECT_THAT(demo_out, HasSubstr("--db " + path + " "));
  Db db(path);
  EXPECT_GE(db.Count("EMP"), 6);
  EXPECT_EQ(db.Count("MLQ"), 48 + 5 * db.Count("EMP WHERE TIPO_NOM <> '01' OR CLASE_NOM <> '1'"));
  EXPECT_GT(db.Count("CPT"), 0);
  EXPECT_GT(db.Count("CAD"), 0);
  EXPECT_GT(db.Count("CVR"), 0);
  EXPECT_GT(db.Count("VAC"), 0);
  EXPECT_EQ(db.Count("CPR WHERE TIPO_NOM = '01' AND CLASE_NOM = '1' AND ANO = '2026' AND "
                     "MES = '12' AND PERIODO = '1'"),
            1);
  // Concepts of both natures; process concepts for both modes.
  EXPECT_GT(db.Count("CPT WHERE NATURALEZA = '1'"), 0);
  EXPECT_GT(db.Count("CPT WHERE NATURALEZA = '2'"), 0);
  EXPECT_EQ(db.Value("SELECT VALOR FROM CVR WHERE CONCEPTO = '9100' AND VARIABLE = 'Neto'"), "S");
  EXPECT_EQ(db.Count("NVN"), 0);
  EXPECT_EQ(db.Count("TEV"), 0);
}

TEST_F(HostCommandTest, DemoRefusesADatabaseThatHoldsAPayroll) {
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  const Outcome again = Quirv(dir, {"demo", "--db", path});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("already holds a payroll"));
  EXPECT_EQ(Digest(path), before);
}

TEST_F(HostCommandTest, ThePrintedRunCommandWritesNoveltiesAndOneTotalsRecord) {
  const std::string path = MakeDemo();
  const Outcome o = Quirv(dir, PrintedRunCommand(demo_out));
  ASSERT_EQ(o.status, 0) << o.err;
  Db db(path);
  const long novelties = db.Count("NVN");
  ASSERT_GT(novelties, 0);
  EXPECT_THAT(o.out, HasSubstr("dispatch 01: " + std::to_string(novelties) + " novelties"));
  EXPECT_EQ(db.Count("NVN WHERE TIPO_NOM = '01' AND CLASE_NOM = '1' AND ANO = '2026' AND "
                     "MES = '12' AND PERIODO = '1' AND ENVIO = '01'"),
            novelties);
  EXPECT_EQ(db.Value("SELECT MIN(CONSECUTIVO) || ' ' || MAX(CONSECUTIVO) || ' ' || "
                     "COUNT(DISTINCT CONSECUTIVO) FROM NVN"),
            "1.0 " + std::to_string(novelties) + ".0 " + std::to_string(novelties));
  ASSERT_EQ(db.Count("TEV"), 1);
  EXPECT_EQ(
      db.Query("SELECT TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, ENVIO, ESTADO, USUARIO, "
               "NOVEDADES FROM TEV"),
      (Rows{{"01", "1", "2026", "12", "1", "01", "1", "demo", std::to_string(novelties) + ".0"}}));
  EXPECT_NEAR(std::stod(db.Value("SELECT VALOR FROM TEV")),
              std::stod(db.Value("SELECT SUM(VALOR) FROM NVN")), 0.01);
  // The other payrolls' lines are left alone.
  EXPECT_EQ(db.Count("MLQ WHERE TIPO_NOM <> '01' OR CLASE_NOM <> '1'"),
            5 * db.Count("EMP WHERE TIPO_NOM <> '01' OR CLASE_NOM <> '1'"));
}

TEST_F(HostCommandTest, JsonReportsTheRunAsOneObject) {
  const std::string path = MakeDemo();
  const Outcome o = Quirv(dir, RunArgs(With(DemoFlags(path), "--json", "")));
  ASSERT_EQ(o.status, 0) << o.err;
  const Json report = Json::parse(o.out);  // one object and nothing else
  ASSERT_TRUE(report.is_object());
  Db db(path);
  EXPECT_EQ(report.at("status"), "completed");
  EXPECT_EQ(report.at("dry_run"), false);
  EXPECT_EQ(report.at("novelties").get<long>(), db.Count("NVN"));
  EXPECT_NEAR(report.at("values").get<double>(), std::stod(db.Value("SELECT VALOR FROM TEV")),
              0.005);
  EXPECT_DOUBLE_EQ(report.at("hours").get<double>(), std::stod(db.Value("SELECT HORAS FROM TEV")));
  const Json& progress = report.at("progress");
  // The percentage counts the whole EMP file, other payrolls included.
  const long all = db.Count("EMP");
  const long ours = db.Count("EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '1'");
  EXPECT_EQ(progress.at("percent").get<int>(), static_cast<int>(ours * 100 / all));
  EXPECT_THAT(progress.at("text").get<std::string>(), HasSubstr("de "));
  ExpectWellFormedMessages(report);
}

TEST_F(HostCommandTest, JsonKeepsTrailingSpacesOfMessageTexts) {
  const std::string path = dir.File("empty.db");
  ASSERT_EQ(Quirv(dir, {"init", "--db", path}).status, 0);
  {
    Db db(path);
    db.Exec("INSERT INTO CPT (CONCEPTO, NATURALEZA) VALUES ('9000', '1')");
    db.Exec(
        "INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL, "
        "MES_CONTABLE, F_CIERRE) VALUES ('01', '1', '2026', '12', '1', '2026-12-01', "
        "'2026-12-15', '12', '2026-12-18')");
  }
  const std::string before = Digest(path);
  const Outcome o =
      Quirv(dir, RunArgs(With(With(DemoFlags(path), "--dispatch", "7 "), "--json", "")));
  ASSERT_EQ(o.status, host::kExitNotGenerated) << o.err;
  const Json report = Json::parse(o.out);
  EXPECT_EQ(report.at("novelties"), 0);
  EXPECT_EQ(report.at("messages"), Json::parse(R"([{"kind":"message","icon":"question",
                             "text":"Envio 7  No generado - Revise"}])"));
  EXPECT_EQ(Digest(path), before) << "no totals record without novelties";
}

TEST_F(HostCommandTest, DryRunReportsTheNoveltiesAndChangesNothing) {
  const std::string path = MakeDemo();
  const std::string copy = dir.File("copy.db");
  std::filesystem::copy_file(path, copy);
  const std::string before = Digest(path);
  const Outcome dry =
      Quirv(dir, RunArgs(With(With(DemoFlags(path), "--dry-run", ""), "--json", "")));
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Digest(path), before);
  const Json report = Json::parse(dry.out);
  EXPECT_EQ(report.at("dry_run"), true);
  EXPECT_EQ(report.at("status"), "completed");
  // A real run of the same payroll writes what the dry run reported.
  const Outcome real = Quirv(dir, RunArgs(With(DemoFlags(copy), "--json", "")));
  ASSERT_EQ(real.status, 0) << real.err;
  const Json done = Json::parse(real.out);
  EXPECT_GT(report.at("novelties").get<int>(), 0);
  EXPECT_EQ(report.at("novelties"), done.at("novelties"));
  EXPECT_EQ(report.at("values"), done.at("values"));
  EXPECT_EQ(report.at("hours"), done.at("hours"));
  EXPECT_EQ(report.at("messages"), done.at("messages"));
  EXPECT_EQ(Db(copy).Count("NVN"), report.at("novelties").get<long>());
}

// Runs that are refused: exit status 1, a clear message, nothing changed.
struct RefusedCase {
  std::string name;
  std::function<Flags(const Flags&)> flags;
  std::string error;  // part of what standard error says
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedRunTest : public HostCommandTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRunTest, ExitsOneAndChangesNothing) {
  const std::string path = MakeDemo();
  const std::string text = dir.File("notes.txt");
  std::ofstream(text) << "not a payroll\n";
  const std::string before = Digest(path);
  Flags flags = GetParam().flags(With(DemoFlags(path), "--json", ""));
  for (auto& f : flags) {
    if (f.first == "--db" && f.second == "TEXT") f.second = text;
    if (f.first == "--db" && f.second == "MISSING") f.second = dir.File("missing.db");
  }
  const Outcome o = Quirv(dir, RunArgs(flags));
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr(GetParam().error));
  EXPECT_EQ(o.out, "") << "no report of a run that did not take place";
  EXPECT_EQ(Digest(path), before);
  EXPECT_EQ(ReadFile(text), "not a payroll\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
}

const std::string kElevenChars = "01234567890";

INSTANTIATE_TEST_SUITE_P(
    Flags, RefusedRunTest,
    ::testing::Values(
        RefusedCase{"NoPeriodControlRecord",
                    [](const Flags& f) { return With(f, "--period", "9"); },
                    "no period control record (CPR) for type 01, class 1, year 2026, "
                    "month 12, period 9"},
        RefusedCase{"TypeLongerThanItsGlobal",
                    [](const Flags& f) { return With(f, "--type", kElevenChars); },
                    "--type: '01234567890' is longer than the 4 characters of CPR.TIPO_NOM"},
        RefusedCase{"DispatchLongerThanItsGlobal",
                    [](const Flags& f) { return With(f, "--dispatch", kElevenChars); },
                    "--dispatch"},
        RefusedCase{"UserLongerThanItsGlobal",
                    [](const Flags& f) { return With(f, "--user", std::string(51, 'u')); },
                    "--user"},
        RefusedCase{"ConceptLongerThanFourCharacters",
                    [](const Flags& f) { return With(f, "--concept", "90000"); },
                    "--concept: '90000' is longer than the 4 characters"},
        RefusedCase{"TextFileForDatabase", [](const Flags& f) { return With(f, "--db", "TEXT"); },
                    "not a database"},
        RefusedCase{"MissingDatabaseFile",
                    [](const Flags& f) { return With(f, "--db", "MISSING"); }, "missing.db"},
        RefusedCase{"MissingDispatch", [](const Flags& f) { return Without(f, "--dispatch"); },
                    "--dispatch is required"},
        RefusedCase{"MissingDatabaseFlag", [](const Flags& f) { return Without(f, "--db"); },
                    "--db is required"},
        RefusedCase{"UnknownFlag", [](const Flags& f) { return With(f, "--employees", "3"); },
                    "--employees"}),
    [](const auto& info) { return info.param.name; });

TEST_F(HostCommandTest, InitAndDemoRefuseAFileThatIsNotADatabase) {
  const std::string text = dir.File("notes.txt");
  std::ofstream(text) << "not a payroll\n";
  for (const char* command : {"init", "demo"}) {
    const Outcome o = Quirv(dir, {command, "--db", text});
    EXPECT_EQ(o.status, 1) << command;
    EXPECT_THAT(o.err, HasSubstr("not a database")) << command;
  }
  EXPECT_EQ(ReadFile(text), "not a payroll\n");
}

// A database file that the command may read but not write: a run is
// refused before anything runs rather than failing at its first write.
// Root writes any file, so there the command runs as the user nobody.
Outcome QuirvAsReader(const TempDir& dir, std::vector<std::string> args) {
  const std::string out = dir.File("reader-stdout"), err = dir.File("reader-stderr");
  args.insert(args.begin(), QuirvBinary());
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    ExecQuirv(args);
  }
  Outcome outcome;
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    outcome.status = WEXITSTATUS(wstatus);
  }
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  return outcome;
}

TEST_F(HostCommandTest, ARunRefusesAReadOnlyDatabase) {
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  // The folder is open to the reader; the file is not writable by it.
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
      std::filesystem::perm_options::add);
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = QuirvAsReader(dir, RunArgs(With(DemoFlags(path), "--json", "")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_NE(o.status, 125) << "could not become the user nobody";
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr("the database is read-only"));
  EXPECT_THAT(o.err, ::testing::Not(HasSubstr("[stop]")));
  EXPECT_EQ(o.out, "") << "nothing ran: no report";
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(Digest(path), before);
}

// What the command line answers without a run: the list of subcommands,
// the help of one, the version and the libraries linked.
struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  bool on_stdout;                  // else on standard error
  std::vector<std::string> shows;  // parts of what it prints
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public HostCommandTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, Answers) {
  const UsageCase& c = GetParam();
  const Outcome o = Quirv(dir, c.args);
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  const std::string& shown = c.on_stdout ? o.out : o.err;
  for (const std::string& part : c.shows) EXPECT_THAT(shown, HasSubstr(part)) << o.out << o.err;
}

const std::vector<std::string> kSubcommandList = {
    "Subcommands:", "help", "init ", "demo ", "run  ", "Run the novelty process"};

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageTest,
    ::testing::Values(UsageCase{"NoSubcommandListsThem", {}, 1, false, kSubcommandList},
                      UsageCase{"HelpListsTheSubcommands", {"help"}, 0, true, kSubcommandList},
                      UsageCase{"HelpOfASubcommandListsItsFlags",
                                {"help", "run"},
                                0,
                                true,
                                {"--dispatch", "--batch",
                                 "SQLite file or PostgreSQL connection URI or keyword string"}},
                      UsageCase{"HelpOfAnUnknownSubcommand",
                                {"help", "pay"},
                                1,
                                false,
                                {"no subcommand 'pay'", "Subcommands:"}},
                      UsageCase{"DbHelpNamesEveryFormOfTarget",
                                {"init", "--help"},
                                0,
                                true,
                                {"SQLite file or PostgreSQL connection URI or keyword string"}},
                      UsageCase{"VersionNamesTheLibraries",
                                {"--version"},
                                0,
                                true,
                                {"quirv " QUIRV_VERSION "\nSQLite 3.", "\nlibpq "}}),
    [](const auto& info) { return info.param.name; });

// SQLite URI file names: every subcommand that opens a database refuses a
// query parameter that would turn off the file's locks or journal, or keep
// the payroll elsewhere, and names it; nothing changes. The accepted ones
// open the file as a path would.
struct UriCase {
  std::string name;
  std::string query;   // after "file:PATH?"
  std::string reason;  // part of the refusal; "" for an accepted query
};
void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

class SqliteUriTest : public HostCommandTest, public ::testing::WithParamInterface<UriCase> {};

TEST_P(SqliteUriTest, RefusesParametersThatTurnOffLocking) {
  const UriCase& c = GetParam();
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  const std::string uri = "file:" + path + "?" + c.query;
  const std::vector<std::string> period = {"--type", "01",      "--class", "1",        "--year",
                                           "2026",   "--month", "12",      "--period", "1"};
  std::vector<std::string> check = {"check", "--db", uri};
  check.insert(check.end(), period.begin(), period.end());
  std::vector<std::vector<std::string>> commands = {RunArgs(With(DemoFlags(uri), "--dry-run", "")),
                                                    check};
  if (!c.reason.empty()) {
    commands.push_back({"init", "--db", uri});
    commands.push_back({"demo", "--db", uri});
  }
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome o = Quirv(dir, args);
    if (c.reason.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
    } else {
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_THAT(o.err, HasSubstr("the URI parameter " + c.query.substr(c.query.rfind('&') + 1) +
                                   " is refused: "));
      EXPECT_THAT(o.err, HasSubstr(c.reason));
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(Digest(path), before);
  }
  EXPECT_EQ(Db(path).Value("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, SqliteUriTest,
    ::testing::Values(UriCase{"NoLock", "nolock=1", "it turns off the file locks"},
                      UriCase{"NoLockEscaped", "%6eolock=1", "it turns off the file locks"},
                      UriCase{"NoLockAfterAnAcceptedOne", "mode=rw&nolock=1", "the file locks"},
                      UriCase{"NoLockAfterAnEmptyOne", "&nolock=1", "the file locks"},
                      UriCase{"Immutable", "immutable=1", "the detection of changes"},
                      UriCase{"VfsWithoutLocks", "vfs=unix-none", "operating-system layer"},
                      UriCase{"VfsOfDotFiles", "vfs=unix-dotfile", "operating-system layer"},
                      UriCase{"InMemory", "mode=memory", "nothing reaches the file"},
                      UriCase{"SharedCache", "cache=shared", "locks of its own"},
                      UriCase{"PowerSafeOverwrite", "psow=0", "at a power loss"},
                      UriCase{"Unknown", "modeof=x", "does not know it to be safe"},
                      UriCase{"ReadWrite", "mode=rw", ""},
                      UriCase{"PrivateCache", "cache=private", ""}),
    [](const auto& info) { return info.param.name; });

// What the command prints of a value it was given: control characters
// escaped as the prompts escape them, and a long value cut to its first 60
// characters and the count of the rest.
struct ShownCase {
  std::string name;
  std::function<std::vector<std::string>(const std::string& db)> args;
  int status;
  std::string shows;  // part of standard output and error together
};
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class ShownValueTest : public HostCommandTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownValueTest, EscapesAndCutsWhatItPrints) {
  const ShownCase& c = GetParam();
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  const Outcome o = Quirv(dir, c.args(path));
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  const std::string printed = o.out + o.err;
  EXPECT_THAT(printed, HasSubstr(c.shows));
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 400u) << line;
  EXPECT_EQ(Digest(path), before);
}

// An escape sequence and 99 999 more characters.
const std::string kLongValue = "\x1b[2J" + std::string(99'996, 'u');
const std::string kLongShown = "\\x1b[2J" + std::string(56, 'u') + "\xe2\x80\xa6 (99940 more)";

std::vector<std::string> CheckWith(const std::string& db, const std::string& flag,
                                   const std::string& value) {
  std::vector<std::string> args = {"check",   "--db",     db,       "--type", "01",
                                   "--class", "1",        "--year", "2026",   "--month",
                                   "12",      "--period", "1"};
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) args[i + 1] = value;
  }
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShownValueTest,
    ::testing::Values(
        ShownCase{"LongUserOfARun",
                  [](const std::string& db) {
                    return RunArgs(With(DemoFlags(db), "--user", kLongValue));
                  },
                  1, "quirv: --user: '" + kLongShown + "' is longer than the 30 characters"},
        ShownCase{"LongConceptOfARun",
                  [](const std::string& db) {
                    return RunArgs(With(DemoFlags(db), "--concept", kLongValue));
                  },
                  1, "quirv: --concept: '" + kLongShown + "' is longer than the 4 characters"},
        ShownCase{"LongTypeOfACheck",
                  [](const std::string& db) { return CheckWith(db, "--type", kLongValue); }, 1,
                  "quirv: cannot check: --type: '" + kLongShown + "' is longer than the 4"},
        ShownCase{"DispatchWithAnEscapeInTheSummary",
                  [](const std::string& db) {
                    return RunArgs(
                        With(With(DemoFlags(db), "--dispatch", "\x1b"), "--dry-run", ""));
                  },
                  0, "Dry run of dispatch \\x1b: "},
        ShownCase{"LongDatabasePath",
                  [](const std::string& db) {
                    return RunArgs(With(DemoFlags(db), "--db", db + "/" + kLongValue));
                  },
                  1, "more): "},
        ShownCase{"UnexpectedArgument",
                  [](const std::string& db) {
                    std::vector<std::string> args = RunArgs(DemoFlags(db));
                    args.push_back(kLongValue);
                    return args;
                  },
                  1, "\\x1b[2J" + std::string(20, 'u')},
        ShownCase{"LongEmployeeOfATrace",
                  [](const std::string& db) {
                    return std::vector<std::string>{"trace",    "--db",     db,     "--employee",
                                                    kLongValue, "--type",   "01",   "--class",
                                                    "1",        "--year",   "2026", "--month",
                                                    "12",       "--period", "1"};
                  },
                  1, "quirv: no novelty of employee " + kLongShown + " in that period"},
        ShownCase{
            "LongDateOfForgetBefore",
            [](const std::string& db) {
              return std::vector<std::string>{"runs", "--db", db, "--forget-before", kLongValue};
            },
            1, "quirv: --forget-before: '" + kLongShown + "' is not a date"},
        ShownCase{"LongUserOfAnUndo",
                  [](const std::string& db) {
                    return std::vector<std::string>{"undo", "--db",   db,        "--run",
                                                    "1",    "--user", kLongValue};
                  },
                  1,
                  "quirv: --user: '" + kLongShown +
                      "' is longer than the 30 characters that the journal keeps of a user"},
        ShownCase{"HelpOfAnEscape",
                  [](const std::string&) {
                    return std::vector<std::string>{"help", "\x1b[2J"};
                  },
                  1, "quirv help: no subcommand '\\x1b[2J'"}),
    [](const auto& info) { return info.param.name; });

// A novelty add that fails raises a stop prompt; without a terminal (with
// --batch or without) the prompt ends the program and the whole run is
// rolled back.
struct StopCase {
  std::string name;
  Flags extra;
  bool batch = true;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopPromptTest : public HostCommandTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopPromptTest, EndsTheRunWithStatusTwoAndChangesNothing) {
  const std::string path = MakeDemo();
  // Earlier novelties of the period, which the run purges before it adds.
  ASSERT_EQ(Quirv(dir, PrintedRunCommand(demo_out)).status, 0);
  Db(path).Exec(
      "CREATE TRIGGER full_disk BEFORE INSERT ON NVN BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const std::string before = Digest(path);
  // A rerun over the first run, as asked.
  Flags flags = With(DemoFlags(path), "--rerun", "");
  if (!GetParam().batch) flags = Without(flags, "--batch");
  for (const auto& [name, value] : GetParam().extra) flags = With(flags, name, value);
  const Outcome o = Quirv(dir, RunArgs(flags));
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_THAT(o.err, HasSubstr("[stop] "));
  EXPECT_THAT(o.err, HasSubstr("ended at a stop prompt"));
  EXPECT_EQ(Digest(path), before);
  const bool json =
      std::any_of(flags.begin(), flags.end(), [](const auto& f) { return f.first == "--json"; });
  if (json) {
    const Json report = Json::parse(o.out);
    EXPECT_EQ(report.at("status"), "ended");
    ExpectWellFormedMessages(report);
    ASSERT_FALSE(report.at("messages").empty());
    EXPECT_EQ(report["messages"].back().at("kind"), "stop");
    EXPECT_FALSE(report["messages"].back().at("text").get<std::string>().empty());
  } else {
    EXPECT_EQ(o.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, StopPromptTest,
    ::testing::Values(StopCase{"Batch", {}}, StopCase{"BatchJson", {{"--json", ""}}},
                      StopCase{"NoTerminalJson", {{"--json", ""}}, false},
                      StopCase{"DryRunJson", {{"--json", ""}, {"--dry-run", ""}}}),
    [](const auto& info) { return info.param.name; });

// A process concept missing from CPT: only its message, an exit status of
// its own, nothing written.
class MissingConceptTest : public HostCommandTest,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(MissingConceptTest, ShowsOnlyItsMessage) {
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  const Outcome o =
      Quirv(dir, RunArgs(With(With(DemoFlags(path), "--concept", GetParam()), "--json", "")));
  ASSERT_EQ(o.status, host::kExitUnknownConcept) << o.err;
  const Json report = Json::parse(o.out);
  EXPECT_EQ(report.at("status"), "unknown_concept");
  EXPECT_EQ(report.at("exit_status"), host::kExitUnknownConcept);
  EXPECT_EQ(report.at("novelties"), 0);
  EXPECT_EQ(report.at("messages"),
            (Json::array({{{"kind", "message"},
                           {"icon", "question"},
                           {"text", "Concepto No Ubicado " + GetParam()}}})));
  EXPECT_EQ(o.err, "[question] Concepto No Ubicado " + GetParam() + "\n");
  EXPECT_EQ(Digest(path), before);
}

INSTANTIATE_TEST_SUITE_P(Concepts, MissingConceptTest, ::testing::Values("1234", "99 ", "8"));

TEST_F(HostCommandTest, TracePromptsContinueWithoutATerminal) {
  const std::string path = MakeDemo();
  Db(path).Exec("UPDATE CVR SET VALOR = '1' WHERE CONCEPTO = '9000' AND VARIABLE = 'Debug'");
  for (const Flags& flags : {With(DemoFlags(path), "--json", ""),
                             Without(With(DemoFlags(path), "--json", ""), "--batch")}) {
    const std::string before = Digest(path);
    const Outcome o = Quirv(dir, RunArgs(With(flags, "--dry-run", "")));
    ASSERT_EQ(o.status, 0) << o.err;
    const Json report = Json::parse(o.out);
    ExpectWellFormedMessages(report);
    long traces = 0;
    for (const Json& m : report["messages"]) traces += m["kind"] == "trace";
    EXPECT_GT(traces, 0);
    EXPECT_GT(report.at("novelties").get<int>(), 0);
    // Each line names the employee being processed.
    EXPECT_THAT(o.err, ::testing::ContainsRegex("\\[trace\\] E[0-9]+:  Graba Novedad "));
    EXPECT_EQ(Digest(path), before);
  }
}

// A run holds the write lock for its whole transaction: a second writer
// waits for it, and gives up after about ten seconds.
TEST_F(HostCommandTest, ARunWaitsForTheWriteLock) {
  const std::string path = MakeDemo();
  Db holder(path);
  ASSERT_TRUE(holder.connection().Begin()) << holder.connection().LastStatus().message();

  Child waiting(dir, RunArgs(DemoFlags(path)));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(holder.connection().Commit());
  const Outcome o = waiting.Wait();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Db(path).Count("TEV"), 1);
}

TEST_F(HostCommandTest, ARunGivesUpWhenTheWriteLockStaysTaken) {
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  Db holder(path);
  ASSERT_TRUE(holder.connection().Begin()) << holder.connection().LastStatus().message();
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Quirv(dir, RunArgs(DemoFlags(path)));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(holder.connection().Rollback());
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr("cannot take the payroll tables for writing"));
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_EQ(Digest(path), before);
}

// Another connection that holds the file's lock: SQLite locks the whole
// file, so whatever table the holder has touched, the run stops before it
// reads one, naming the lock, the wait and the tables behind it, with exit
// status 1 and nothing changed. QUIRV_LOCK_WAIT_MS keeps the wait short.
struct BusyCase {
  std::string name;
  std::vector<std::string> holder;  // what the other connection runs
  std::string error;                // part of what standard error says
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyDatabaseTest : public HostCommandTest, public ::testing::WithParamInterface<BusyCase> {
 protected:
  void SetUp() override {
    HostCommandTest::SetUp();
    ::setenv("QUIRV_LOCK_WAIT_MS", "300", 1);
  }
  void TearDown() override { ::unsetenv("QUIRV_LOCK_WAIT_MS"); }
};

TEST_P(BusyDatabaseTest, StopsTheRunNamingTheLock) {
  const std::string path = MakeDemo();
  const std::string before = Digest(path);
  Db holder(path);
  for (const std::string& sql : GetParam().holder) holder.Exec(sql);
  const Outcome o = Quirv(dir, RunArgs(With(DemoFlags(path), "--json", "")));
  holder.Exec("ROLLBACK");
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr(GetParam().error));
  EXPECT_THAT(o.err, HasSubstr("every payroll table"));
  EXPECT_THAT(o.err, HasSubstr("(waited 300 ms): database is locked"));
  EXPECT_EQ(o.out, "") << "nothing ran: no report";
  EXPECT_EQ(Digest(path), before);
}

const std::string kWriteLockHeld =
    "cannot take the payroll tables for writing: another connection holds the write lock of "
    "SQLite database ";
const std::string kFileLockHeld = ": another connection holds the whole file locked";

INSTANTIATE_TEST_SUITE_P(
    Holders, BusyDatabaseTest,
    ::testing::Values(BusyCase{"WriteLock", {"BEGIN IMMEDIATE"}, kWriteLockHeld},
                      BusyCase{"WriteLockAfterWritingLines",
                               {"BEGIN IMMEDIATE", "UPDATE MLQ SET VALOR = VALOR + 1"},
                               kWriteLockHeld},
                      BusyCase{"WriteLockAfterWritingNovelties",
                               {"BEGIN IMMEDIATE", "DELETE FROM NVN"},
                               kWriteLockHeld},
                      BusyCase{"WriteLockAfterWritingEmployees",
                               {"BEGIN IMMEDIATE", "UPDATE EMP SET NOMBRE = NOMBRE"},
                               kWriteLockHeld},
                      BusyCase{"ExclusiveLock", {"BEGIN EXCLUSIVE"}, kFileLockHeld},
                      BusyCase{"ExclusiveLockAfterWritingTotals",
                               {"BEGIN EXCLUSIVE", "DELETE FROM TEV"},
                               kFileLockHeld}),
    [](const auto& info) { return info.param.name; });

// A --db that can hold no payroll, or a view where a payroll table belongs:
// every subcommand refuses it with its own reason, exit status 1, nothing
// changed; never "lacks the payroll schema".
struct TargetCase {
  std::string name;
  std::string command;  // a subcommand that takes --db
  std::string db;       // VIEW: a database whose EMP is a view
  std::string error;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class RefusedTargetTest : public HostCommandTest,
                          public ::testing::WithParamInterface<TargetCase> {};

TEST_P(RefusedTargetTest, NamesWhatIsWrong) {
  const TargetCase& c = GetParam();
  std::string db = c.db;
  std::string before;
  if (db == "VIEW") {
    db = dir.File("view.db");
    Db made(db);
    made.Exec("CREATE TABLE PEOPLE (ID INTEGER PRIMARY KEY, EMPLEADO TEXT)");
    made.Exec("CREATE VIEW EMP AS SELECT * FROM PEOPLE");
  }
  if (c.db == "VIEW") before = ReadFile(db);
  std::vector<std::string> args = {c.command, "--db", db};
  if (c.command == "run" || c.command == "check") {
    args = RunArguments(db);
    args[0] = c.command;
    if (c.command == "check") args.resize(13);  // no --dispatch, --concept, --user, --batch
  }
  const Outcome o = Quirv(dir, args);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_THAT(o.err, HasSubstr(c.error));
  EXPECT_THAT(o.err, Not(HasSubstr("lacks the payroll schema")));
  EXPECT_EQ(o.out, "");
  if (c.db == "VIEW") {
    EXPECT_EQ(ReadFile(db), before) << "nothing changed";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File(":memory:")));
}

const std::string kEmpty = "--db: the value is empty: name an SQLite file or a PostgreSQL URI";
const std::string kMemory =
    "--db: ':memory:' is a database that vanishes when the command ends: name a file";
const std::string kView = "EMP is a view, not a table: the payroll's tables must be tables";
const std::string kFileMemory =
    "--db: 'file::memory:' is a database that vanishes when the command ends: name a file";
const std::string kTemporary =
    "--db: 'file:?mode=rw' is a database that vanishes when the command ends: name a file";

INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargetTest,
    ::testing::Values(
        TargetCase{"InitEmpty", "init", "", kEmpty}, TargetCase{"DemoEmpty", "demo", "", kEmpty},
        TargetCase{"RunEmpty", "run", "", kEmpty}, TargetCase{"CheckEmpty", "check", "", kEmpty},
        TargetCase{"InitMemory", "init", ":memory:", kMemory},
        TargetCase{"DemoMemory", "demo", ":memory:", kMemory},
        TargetCase{"RunMemory", "run", ":memory:", kMemory},
        TargetCase{"CheckMemory", "check", ":memory:", kMemory},
        TargetCase{"RunsMemory", "runs", ":memory:", kMemory},
        TargetCase{"UndoMemory", "undo", ":memory:", kMemory},
        TargetCase{"TraceMemory", "trace", ":memory:", kMemory},
        TargetCase{"InitMemoryUri", "init", "file::memory:", kFileMemory},
        TargetCase{"DemoMemoryUri", "demo", "file::memory:", kFileMemory},
        TargetCase{"RunMemoryUri", "run", "file::memory:", kFileMemory},
        TargetCase{"CheckMemoryUri", "check", "file::memory:", kFileMemory},
        TargetCase{"InitTemporaryUri", "init", "file:?mode=rw", kTemporary},
        TargetCase{"DemoTemporaryUri", "demo", "file:?mode=rw", kTemporary},
        TargetCase{"RunEscapedMemoryUri", "run", "file:%3Amemory%3A",
                   "--db: 'file:%3Amemory%3A' is a database that vanishes"},
        TargetCase{"InitView", "init", "VIEW", kView},
        TargetCase{"DemoView", "demo", "VIEW", kView}, TargetCase{"RunView", "run", "VIEW", kView},
        TargetCase{"CheckView", "check", "VIEW", kView}),
    [](const auto& info) { return info.param.name; });

// Every subcommand's help names both kinds of database and its exit
// statuses.
TEST_F(HostCommandTest, EverySubcommandsHelpNamesItsTargetsAndExitStatuses) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"init", {"0 the schema is ready", "1 bad usage"}},
      {"demo", {"0 the demo payroll is in", "1 bad usage"}},
      {"run",
       {"0 QUIRV returned", "1 nothing was run", "a table locked by another session",
        "2 ended at a stop prompt", "3 the final commit failed"}},
      {"check", {"0 no error found", "4 at least one error found", "1 it could not check"}}};
  for (const auto& [command, statuses] : cases) {
    SCOPED_TRACE(command);
    const Outcome o = Quirv(dir, {command, "--help"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("--db names an SQLite file"));
    EXPECT_THAT(o.out, HasSubstr("a PostgreSQL database (a URI postgresql://"));
    EXPECT_THAT(o.out, HasSubstr("keyword string"));
    EXPECT_THAT(o.out, HasSubstr("Exit status: "));
    for (const std::string& s : statuses) EXPECT_THAT(o.out, HasSubstr(s));
  }
}

// The demo's numbers are read in decimal: a leading zero means nothing.
TEST_F(HostCommandTest, DemoReadsItsNumbersInDecimal) {
  const Outcome o = Quirv(dir, {"demo", "--db", dir.File("decimal.db"), "--employees", "010",
                                "--lines", "08", "--seed", "010"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(": 10 employees, 8 liquidation lines in payroll"));
}

// A file that keeps its texts in UTF-16 would fail every column check of
// the schema: init and demo refuse it, and leave it as it was.
TEST_F(HostCommandTest, InitAndDemoRefuseAFileThatKeepsItsTextsInUtf16) {
  const std::string path = dir.File("utf16.db");
  {
    Db db(path);
    db.Exec("PRAGMA encoding = 'UTF-16le'");
    db.Exec("CREATE TABLE OTHER (A TEXT)");
    ASSERT_EQ(db.Value("PRAGMA encoding"), "UTF-16le");
  }
  const std::string before = ReadFile(path);
  for (const std::string command : {"init", "demo"}) {
    SCOPED_TRACE(command);
    const Outcome o = Quirv(dir, {command, "--db", path});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_THAT(o.err, HasSubstr("cannot create the payroll schema: the SQLite file keeps its "
                                 "texts in UTF-16le"));
    EXPECT_THAT(o.err, HasSubstr("make the payroll in a new file"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile(path), before);
  }
}

// Who ran it: --user left out is the operating-system user, in the run's
// totals and journal and in the undo's mark; an empty or blank one is
// refused by both, with nothing changed.
TEST_F(HostCommandTest, TheUserIsTheOperatingSystemsWhereNotGivenAndNeverBlank) {
  const std::string path = MakeDemo();
  const struct passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string os_user = pw->pw_name;
  const std::string before = Digest(path);
  for (const std::string blank : {"", " ", " \t "}) {
    SCOPED_TRACE("'" + blank + "'");
    Payroll p;
    p.user = blank;
    for (const auto& args :
         {RunArguments(path, p),
          std::vector<std::string>{"undo", "--db", path, "--run", "1", "--user", blank}}) {
      const Outcome o = Quirv(dir, args);
      EXPECT_EQ(o.status, 1) << o.out << o.err;
      EXPECT_THAT(o.err, HasSubstr("--user: the value is blank"));
      EXPECT_EQ(Digest(path), before);
    }
  }
  const Outcome run = Quirv(dir, RunArgs(Without(DemoFlags(path), "--user")));
  ASSERT_EQ(run.status, 0) << run.err;
  {
    Db db(path);
    EXPECT_EQ(db.Value("SELECT USUARIO FROM TEV"), os_user);
    EXPECT_EQ(db.Value("SELECT USUARIO FROM QUIRV_RUN WHERE ID = 1"), os_user);
  }
  const Outcome undo = Quirv(dir, {"undo", "--db", path, "--run", "1"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Db(path).Value("SELECT UNDONE_BY FROM QUIRV_RUN WHERE ID = 1"), os_user);
}

// runs, undo and trace print what the journal and the database hold as
// run and check do: control characters escaped, never raw.
TEST_F(HostCommandTest, TheJournalsCommandsEscapeWhatTheyPrint) {
  const std::string path = MakeDemo();
  ASSERT_EQ(Quirv(dir, RunArgs(With(DemoFlags(path), "--user", "\x1b[2Jana"))).status, 0);
  std::string printed;
  {
    Db db(path);
    db.Exec(
        "CREATE TRIGGER keep BEFORE DELETE ON NVN BEGIN "
        "SELECT RAISE(ABORT, '\x1b[31mkept'); END");
  }
  const Outcome refused = Quirv(dir, {"undo", "--db", path, "--run", "1", "--user", "u"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("\\x1b[31mkept"));
  printed += refused.out + refused.err;
  Db(path).Exec("DROP TRIGGER keep");
  const Outcome undo = Quirv(dir, {"undo", "--db", path, "--run", "1", "--user",
                                   "\x1b]0;x\x07"
                                   "bo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  const Outcome runs = Quirv(dir, {"runs", "--db", path});
  EXPECT_EQ(runs.status, 0) << runs.err;
  EXPECT_THAT(runs.out, HasSubstr("\\x1b[2Jana"));
  EXPECT_THAT(runs.out, HasSubstr("undone by \\x1b]0;x\\x07bo at "));
  printed += undo.out + undo.err + runs.out + runs.err;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x07'), std::string::npos) << printed;
}

// trace's tables pad their columns by terminal columns: a concept code of
// a letter of two bytes keeps its row in line with the others.
TEST_F(HostCommandTest, TraceTablesCountTerminalColumns) {
  const std::string path = MakeDemo();
  {
    Db db(path);
    db.Exec("UPDATE CPT SET CONCEPTO = 'Ñ01' WHERE CONCEPTO = '0100'");
    db.Exec("UPDATE MLQ SET CONCEPTO = 'Ñ01' WHERE CONCEPTO = '0100'");
    db.Exec("UPDATE CAD SET CONCEPTO = 'Ñ01' WHERE CONCEPTO = '0100'");
  }
  ASSERT_EQ(Quirv(dir, RunArgs(DemoFlags(path))).status, 0);
  const std::string employee =
      Db(path).Value("SELECT MIN(EMPLEADO) FROM NVN WHERE CONCEPTO = '9000'");
  const Outcome o =
      Quirv(dir, {"trace", "--db", path, "--employee", employee, "--type", "01", "--class", "1",
                  "--year", "2026", "--month", "12", "--period", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_THAT(o.out, HasSubstr(" Ñ01 "));
  // Every line of a table after its head ends in the sign, one column
  // wide: in each table all of them are as wide as each other.
  std::istringstream lines(o.out);
  std::vector<std::vector<size_t>> tables;
  bool mixed = false;  // a table holds Ñ01 and other concepts
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  MLQ ID", 0) == 0) {
      tables.emplace_back();
      continue;
    }
    if (line.rfind("Novelty", 0) == 0 || tables.empty()) continue;
    size_t chars = 0;
    for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
    tables.back().push_back(chars);
    mixed |= tables.back().size() > 1 && line.find("Ñ01") != std::string::npos;
  }
  EXPECT_TRUE(mixed) << o.out;
  for (const std::vector<size_t>& widths : tables) {
    for (size_t w : widths) EXPECT_EQ(w, widths.front()) << o.out;
  }
}

// SQLite: a run or an undo changes the file only at its commit, and only
// once no other connection reads it. One that still reads when the lock
// wait has run out, however long it goes on reading, ends the run with
// status 3 and the undo with status 1, each naming the reader and the
// wait, with the file as it was.
TEST_F(HostCommandTest, ARunAndAnUndoGiveUpWhenAReaderOutlastsTheWait) {
  const std::string path = dir.File("big.db");
  const Outcome demo =
      Quirv(dir, {"demo", "--db", path, "--employees", "3000", "--lines", "300000"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  ::setenv("QUIRV_LOCK_WAIT_MS", "1000", 1);
  struct Reset {
    ~Reset() { ::unsetenv("QUIRV_LOCK_WAIT_MS"); }
  } reset;
  Db reader(path);
  // The command ends long before this if it keeps to its wait; without,
  // it would wait for the reader, which waits for it.
  const auto limit = std::chrono::seconds(60);
  const auto read_while = [&](const std::vector<std::string>& args) {
    const std::string before = ReadFile(path);
    reader.Exec("BEGIN");
    EXPECT_EQ(reader.Value("SELECT COUNT(*) > 0 FROM MLQ"), "1");
    Child child(dir, args);
    Outcome o;
    const bool ended = child.WaitFor(limit, &o);
    reader.Exec("COMMIT");
    EXPECT_TRUE(ended) << "the command waited for the reader";
    EXPECT_THAT(o.err, HasSubstr("another connection still reads SQLite database " + path));
    EXPECT_THAT(o.err, HasSubstr("(waited 1 s): database is locked"));
    EXPECT_EQ(ReadFile(path), before) << "nothing written";
    return o;
  };
  const Outcome run = read_while(RunArgs(DemoFlags(path)));
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_THAT(run.err, HasSubstr("the run could not be committed, nothing was written"));

  ASSERT_EQ(Quirv(dir, RunArgs(DemoFlags(path))).status, 0);
  const std::vector<std::string> undo = {"undo", "--db", path, "--run", "1", "--user", "u"};
  const Outcome refused = read_while(undo);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("the undo could not be committed, nothing was changed"));
  const Outcome undone = Quirv(dir, undo);
  EXPECT_EQ(undone.status, 0) << undone.err;
}

}  // namespace
}  // namespace quirv::testing
