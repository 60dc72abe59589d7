/*
 * Builds a payroll database of its own for a test, fills it through plain SQL inserts, runs the
 * payroll on it and reads the result back as text. A PayrollDb opens a session and makes it the
 * current one; the Add helpers, Exec and Query all go through that session's connection, and
 * RunProtocol hands the session to the run. The operator, the clock hook and the GLO values live
 * outside the database, so the objects and functions that set them also have to put them back or
 * set them anew for each test. Setup failures are reported to googletest as test failures.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "data/dictionary.h"
#include "data/globals.h"
#include "data/schema.h"
#include "platform/drivers/driver.h"
#include "platform/errors.h"
#include "platform/values/number_text.h"
#include "platform/values/text.h"
#include "process/quirv.h"
#include "routines/velni.h"

namespace quirv::testing {
namespace {

// Texts reach the test SQL as the routine library writes SQL literals.
std::string Quote(const std::string& s) { return FNSQLFMT(s); }

// Numbers go into the SQL in the form Query gives real columns back, so 7.5 is written and read as
// 7.5.
std::string Num(double v) { return DefaultText(v); }

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The random number keeps test programs that run at the same time apart; the counter keeps apart
  // the folders of one program.
  path_ = std::filesystem::temp_directory_path() /
          ("quirv-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not throw, which a destructor must not do; a folder that
  // cannot be removed is left behind without a word.
  std::filesystem::remove_all(path_, ec);
}

Backend CurrentBackend() {
  const char* b = std::getenv("QUIRV_TEST_BACKEND");
  // The null test has to come first, since a string_view cannot be made from a null pointer. The
  // match is exact: "Postgres" selects SQLite.
  return b != nullptr && std::string_view(b) == "postgres" ? Backend::kPostgres : Backend::kSqlite;
}

namespace {

std::string ServerUri() {
  const char* uri = std::getenv("QUIRV_TEST_PG_URI");
  // An unset variable and an empty one give the same empty string, which BackendEnvironment takes
  // as no server.
  return uri != nullptr ? uri : "";
}

// Runs on the server outside any test database.
bool AdminExec(const std::string& sql, std::string* error) {
  // The connection lasts for this one statement and is separate from any PayrollDb session. The
  // error text is written only on failure.
  std::unique_ptr<Connection> conn;
  Status s = OpenDatabase(ServerUri(), &conn);
  if (s) s = conn->Execute(sql);
  if (!s) *error = s.message();
  return s.ok();
}

// Without a server to test against, the PostgreSQL run of a test program
// skips every test.
class BackendEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (OnPostgres() && ServerUri().empty()) {
      GTEST_SKIP() << "QUIRV_TEST_PG_URI names no PostgreSQL server";
    }
  }
};
// Registered while statics are initialized, before the tests run. googletest owns the object and
// deletes it, so nothing here may.
[[maybe_unused]] const auto* const g_backend_environment =
    ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

}  // namespace

// The path can be built from dir_ because dir_ is declared before path_ in the class. On
// PostgreSQL the file path is replaced below by a server URI.
PayrollDb::PayrollDb(Made made) : path_(dir_.File("payroll.db")) {
  std::string error;
  if (OnPostgres()) {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // Gives a name such as qt_48213_0: lower-case letters, digits and underscores, which
    // PostgreSQL takes unquoted and unchanged.
    schema_ = "qt_" + std::to_string(rd() % 1000000000u) + "_" + std::to_string(counter++);
    if (!AdminExec("CREATE SCHEMA " + schema_, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    const std::string base = ServerUri();
    // Appends a connection option that makes the new schema the search path, so unqualified table
    // names resolve there. A URI without a query gets "?options=...", one that already has
    // "?sslmode=disable" gets "&options=...". The equals sign inside the value is written %3D
    // because the value is itself part of a URI query.
    path_ = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
            schema_;
  }
  error = Session::Open(path_, &session_).message();
  if (!session_) {
    ADD_FAILURE() << error;
    return;
  }
  Session::SetCurrent(session_.get());
  // The tables without checks are made first, and CreateSchema then runs over them. This counts on
  // CreateSchema leaving a table that already exists as it is.
  if (made == Made::kBeforeChecks) {
    for (const File* f : zorda::AllFiles()) {
      Exec(zorda::TableDefinition(session_->connection().dialect(), *f,
                                  zorda::ColumnChecks::kLeftOut));
    }
  }
  if (const Status s = zorda::CreateSchema(session_->connection()); !s)
    ADD_FAILURE() << s.message();
}

PayrollDb::~PayrollDb() {
  // The order matters: files are closed while their session still exists, the current-session
  // pointer is cleared before the session is destroyed, and the schema is dropped last, when the
  // session can no longer hold locks on its tables.
  for (File* f : zorda::AllFiles()) f->Close();
  // Another PayrollDb made later may have become current; its session is left in place.
  if (Session::Current() == session_.get()) Session::SetCurrent(nullptr);
  session_.reset();
  if (!schema_.empty()) {
    std::string error;
    AdminExec("DROP SCHEMA " + schema_ + " CASCADE", &error);
  }
}

void PayrollDb::RefuseInserts(const std::string& table, const std::string& when) {
  if (OnPostgres()) {
    // RETURN NEW lets the row in when the condition is false or null. The function and the trigger
    // are named after the table, so a second call for the same table fails on the existing name.
    Exec("CREATE FUNCTION refuse_" + table + "() RETURNS trigger AS $$ BEGIN IF " + when +
         " THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    Exec("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
         " FOR EACH ROW EXECUTE FUNCTION refuse_" + table + "()");
  } else {
    // ABORT undoes the refused statement but leaves the transaction open, so a run can go on after
    // it. The exception raised on PostgreSQL fails the whole transaction instead.
    Exec("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table + " WHEN " + when +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
}

void PayrollDb::LeaveOutColumnChecks(const std::string& table) {
  const File* file = nullptr;
  for (const File* f : zorda::AllFiles()) {
    if (f->table() == table) file = f;
  }
  // Ends this method only; the calling test goes on unless it checks for the failure.
  ASSERT_NE(file, nullptr) << table;
  const Dialect& dialect = session_->connection().dialect();
  if (OnPostgres()) {
    for (const FieldInfo& f : file->desc().fields()) {
      const std::string check = dialect.ColumnCheck(table, f);
      if (check.empty()) continue;
      // "CONSTRAINT name CHECK ...": the name is the second word.
      const size_t from = check.find(' ') + 1;
      // With "CONSTRAINT abc CHECK (...)" the first space is at 10, so the name starts at 11; the
      // next space is at 14, and the three characters between are "abc".
      Exec("ALTER TABLE " + table + " DROP CONSTRAINT " +
           check.substr(from, check.find(' ', from) - from));
    }
    return;
  }
  // SQLite keeps a table's checks for its life: the rows move to a table
  // made without them (the same columns, in the same order).
  Exec("CREATE TABLE QT_KEPT AS SELECT * FROM " + table);
  // SQLite drops a table's triggers and indexes with it, so a RefuseInserts on this table must
  // come after this call, not before.
  Exec("DROP TABLE " + table);
  Exec(zorda::TableDefinition(dialect, *file, zorda::ColumnChecks::kLeftOut));
  if (const Status s = zorda::CreateSchema(session_->connection()); !s) {
    ADD_FAILURE() << s.message();
  }
  Exec("INSERT INTO " + table + " SELECT * FROM QT_KEPT");
  Exec("DROP TABLE QT_KEPT");
}

void PayrollDb::Exec(const std::string& sql) {
  (void)session_->FlushMembers();
  // A failed statement marks the test as failed but does not stop it, so later statements still
  // run.
  if (!session_->connection().Execute(sql)) {
    ADD_FAILURE() << sql << ": " << session_->connection().LastStatus().message();
  }
}

Rows PayrollDb::Query(const std::string& sql) {
  // Writes that the files keep for a batch reach the tables first, as they
  // do before any other statement of the run.
  (void)session_->FlushMembers();
  Rows rows;
  std::unique_ptr<Statement> st;
  if (const Status s = session_->connection().Prepare(sql, &st); !s) {
    ADD_FAILURE() << sql << ": " << s.message();
    return rows;
  }
  for (;;) {
    bool more = false;
    // No further row means either the end or an error, and the status tells which. After an error
    // the rows read so far are still returned.
    if (const Status s = st->Step(&more); !more) {
      if (!s) ADD_FAILURE() << s.message();
      break;
    }
    std::vector<std::string> row;
    for (int c = 0; c < st->ColumnCount(); ++c) {
      switch (st->KindOf(c)) {
        case ColumnKind::kNull:
          // A stored text NULL looks the same as a null here.
          row.emplace_back("NULL");
          break;
        case ColumnKind::kReal:
          row.push_back(DefaultText(st->ColumnReal(c)));
          break;
        default:
          row.emplace_back(st->ColumnText(c));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string PayrollDb::Value(const std::string& sql) {
  Rows r = Query(sql);
  if (r.empty() || r[0].empty()) return "<none>";
  return r[0][0];
}

std::string PayrollDb::Digest() {
  std::string out;
  for (File* f : zorda::AllFiles()) {
    out += "[" + f->table() + "]\n";
    // Sorting by ID makes two digests comparable whatever order the database returns rows in. Each
    // value is followed by a bar, so a row of 1 and A reads "1|A|".
    for (const auto& row : Query("SELECT * FROM " + f->table() + " ORDER BY ID")) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

void PayrollDb::AddConcept(const std::string& code, const std::string& nature,
                           const std::string& asociado) {
  Exec("INSERT INTO CPT (CONCEPTO, NATURALEZA, IND_ASOCIADO) VALUES (" + Quote(code) + ", " +
       Quote(nature) + ", " + Quote(asociado) + ")");
}

void PayrollDb::AddOption(const std::string& concept_code, const std::string& option,
                          const std::string& value, const std::string& key) {
  Exec("INSERT INTO CVR (CONCEPTO, VARIABLE, LLAVE, VALOR) VALUES (" + Quote(concept_code) + ", " +
       Quote(option) + ", " + Quote(key) + ", " + Quote(value) + ")");
}

void PayrollDb::AddGrouping(const std::string& grouping, const std::string& concept_code,
                            double percent) {
  Exec("INSERT INTO CAD (AGRUPACION, CONCEPTO, PORCENTAJE) VALUES (" + Quote(grouping) + ", " +
       Quote(concept_code) + ", " + Num(percent) + ")");
}

void PayrollDb::AddEmployee(const std::string& code, const std::string& type,
                            const std::string& klass, const std::string& surname,
                            const std::string& name, const std::string& marca) {
  // ATR_1 and ATR_10 carry the employee code, as in E1-E0000001, so they differ between employees;
  // the others are the same for all. ATR_4 and ATR_5 are not given.
  Exec(
      "INSERT INTO EMP (EMPLEADO, TIPO_NOM, CLASE_NOM, APELLIDO, NOMBRE, MARCA_NETO, "
      "ATR_1, ATR_2, ATR_3, ATR_6, ATR_7, ATR_8, ATR_9, ATR_10) VALUES (" +
      Quote(code) + ", " + Quote(type) + ", " + Quote(klass) + ", " + Quote(surname) + ", " +
      Quote(name) + ", " + Quote(marca) + ", " + Quote(std::string(CutChars("E1-" + code, 20))) +
      ", 'E2', 'E3', 'E6', 'E7', 'E8', 'E9', " + Quote(std::string(CutChars("E10-" + code, 30))) +
      ")");
}

void PayrollDb::AddLine(const std::string& employee, const std::string& concept_code, double value,
                        double hours, const std::string& type, const std::string& klass,
                        const std::string& period, const std::string& asociado) {
  // Year and month are fixed to those of the default Payroll. The attributes start with L where
  // those of EMP start with E, so a value found in a result shows which table it came from.
  Exec(
      "INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, "
      "VALOR, HORAS, CPT_ASOCIADO, ATR_1, ATR_2, ATR_3, ATR_4, ATR_5, ATR_6, ATR_7, "
      "ATR_8, ATR_9) VALUES (" +
      Quote(type) + ", " + Quote(klass) + ", '2026', '12', " + Quote(period) + ", " +
      Quote(employee) + ", " + Quote(concept_code) + ", " + Num(value) + ", " + Num(hours) + ", " +
      Quote(asociado) + ", 'L1', 'L2', 'L3', 'L4', 'L5', 'L6', 'L7', 'L8', 'L9')");
}

void PayrollDb::AddPeriodControl(const std::string& type, const std::string& klass,
                                 const std::string& period) {
  Exec(
      "INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL, "
      "MES_CONTABLE, F_CIERRE) VALUES (" +
      Quote(type) + ", " + Quote(klass) + ", '2026', '12', " + Quote(period) +
      ", '2026-12-01', '2026-12-15', '12', '2026-12-18')");
}

RecordingOperator::RecordingOperator() { SetOperator(this); }
// Leaves no operator installed, even if another was there before this one, so two recorders should
// not overlap.
RecordingOperator::~RecordingOperator() { SetOperator(nullptr); }

void RecordingOperator::Message(std::string_view text, std::string_view, Icon icon) {
  shown.push_back({"message", std::string(text), icon});
}

bool RecordingOperator::Stop(std::string_view text, bool trace) {
  shown.push_back({trace ? "trace" : "stop", std::string(text), Icon::kNone});
  // True lets the run continue: trace prompts get it whatever continue_stops says.
  return trace || continue_stops;
}

void RecordingOperator::Refresh() {
  progress.push_back(GLO::TREG);
  progress_text.push_back(GLO::NMBEMP.str());
  // Called after the progress is recorded, so a callback already finds the current refresh in both
  // lists.
  if (on_refresh) on_refresh();
}

std::vector<std::string> RecordingOperator::Texts() const {
  std::vector<std::string> out;
  for (const Shown& s : shown) out.push_back(s.kind + ":" + s.text);
  return out;
}

// These values match the defaults of the AddEmployee, AddLine and AddPeriodControl helpers, so
// rows added with defaults belong to this payroll.
Payroll::Payroll() {
  type = "01";
  klass = "1";
  year = "2026";
  month = "12";
  period = "1";
  dispatch = "01";
  concept_code = "9000";
  user = "tester";
}

void SetGlobals(const Payroll& p) {
  GLO::TIPO_NOM = p.type;
  GLO::CLASE_NOM = p.klass;
  GLO::ANO = p.year;
  GLO::MES = p.month;
  GLO::PRD = p.period;
  GLO::ENVIO = p.dispatch;
  GLO::STRING = p.concept_code;
  GLO::USUARIO = p.user;
  Session* s = Session::Current();
  // The operator depends on the database of the current session, so a PayrollDb should exist
  // before this call; without a session it falls back to "||".
  GLO::DRIVERPEGAR = s != nullptr ? s->connection().dialect().ConcatOperator() : "||";
}

bool LoadPeriodControl(const Payroll& p) {
  Relate::CPR.Open();
  CPR.Clear();
  CPR.RECORD.TIPO_NOM = p.type;
  CPR.RECORD.CLASE_NOM = p.klass;
  CPR.RECORD.ANO = p.year;
  CPR.RECORD.MES = p.month;
  CPR.RECORD.PERIODO = p.period;
  CPR.Get(CPR.CPRLLAVE);
  // Read straight after Get, before Close has a chance to change the error code.
  const bool found = ErrorCode() == 0;
  Relate::CPR.Close();
  return found;
}

namespace {

// What the runtime does when no operator is installed.
class NoOperator final : public Operator {
 public:
  void Message(std::string_view text, std::string_view, Icon) override {
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  bool Stop(std::string_view text, bool trace) override {
    std::fprintf(stderr, "%s: %.*s\n", trace ? "trace" : "stop", static_cast<int>(text.size()),
                 text.data());
    // Ends the program even at a trace prompt, unlike RecordingOperator.
    return false;
  }
  void Refresh() override {}
};

}  // namespace

process::RunOutcome RunProtocol(PayrollDb& db, const Payroll& p) {
  NoOperator none;
  // The installed operator wins; the local one only has to live until RunProcess returns.
  Operator* op = InstalledOperator();
  return process::RunProcess(db.session(), p, op != nullptr ? *op : none);
}

void RunQuirv(PayrollDb& db, const Payroll& p) {
  const process::RunOutcome o = RunProtocol(db, p);
  ASSERT_TRUE(o.status) << o.status.message();
}

bool TryRunQuirv(PayrollDb& db, const Payroll& p) { return RunProtocol(db, p).status.ok(); }

namespace {
Date g_today;
Time g_now;
void FixedClock(Date* today, Time* now) {
  if (today != nullptr) *today = g_today;
  if (now != nullptr) *now = g_now;
}
}  // namespace

void FixClock(int year, int month, int day, int hour, int minute) {
  g_today = Date::FromCalendar(year, month, day).value();
  // Both values are set before the hook is installed, so the first reading of the clock already
  // sees them. Seconds are zero.
  g_now = Time::FromClock(hour, minute, 0).value();
  SetClockHook(&FixedClock);
}

void RestoreClock() { SetClockHook(nullptr); }

void PayrollTest::SetUp() {
  FixClock(2026, 12, 22);
  // The totals are globals that outlive a test, so what an earlier test left is cleared here. The
  // database is already open, as the fixture's members are built before SetUp.
  GLO::VALORES = 0;
  GLO::HORAS = 0;
  db.AddConcept("9000");
  db.AddPeriodControl();
}

// Without this the fixed date would stay in force for later tests in the same program.
void PayrollTest::TearDown() { RestoreClock(); }

}  // namespace quirv::testing
