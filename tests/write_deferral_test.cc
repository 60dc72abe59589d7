// Writes that wait in a data file (write_queue.h, delete_run.h) never
// change a result: they wait only where the catalog shows nothing but the
// run that could refuse them, and a file that lets go of its session sends
// them, its failure failing the transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/schema.h"
#include "platform/errors.h"
#include "platform/files/write_deferral.h"
#include "platform/values/text.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// Makes the database refuse `event` (DELETE, UPDATE or INSERT) on `table`
// while the SQL condition `when` holds for the row (OLD.COLUMN for a
// delete or a rewrite, NEW.COLUMN for an add), with the text `text`.
void Refuse(PayrollDb& db, const std::string& name, const std::string& event,
            const std::string& table, const std::string& when, const std::string& text) {
  if (OnPostgres()) {
    db.Exec("CREATE FUNCTION " + name + "() RETURNS trigger AS $$ BEGIN IF " + when +
            " THEN RAISE EXCEPTION '" + text + "'; END IF; RETURN " +
            (event == "INSERT" ? "NEW" : "OLD") + "; END $$ LANGUAGE plpgsql");
    db.Exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
            " FOR EACH ROW EXECUTE FUNCTION " + name + "()");
  } else {
    db.Exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + when +
            " BEGIN SELECT RAISE(ABORT, '" + text + "'); END");
  }
}

// Sets MLQ's walk at the first line of employee E1 in the period.
void WalkE1() {
  MLQ.ClearToLowest();
  MLQ.RECORD.TIPO_NOM = "01";
  MLQ.RECORD.CLASE_NOM = "1";
  MLQ.RECORD.ANO = "2026";
  MLQ.RECORD.MES = "12";
  MLQ.RECORD.PERIODO = "1";
  MLQ.RECORD.EMPLEADO = "E1";
  MLQ.Set(MLQ.MLQLLAVE);
}

// A file opened on another session while writes wait in it: they reach the
// table in the transaction they were asked in; when the database refuses
// one, the open that let go of the first session reports it, and that
// session's commit fails and keeps nothing.
struct ReleaseCase {
  const char* name;
  bool adds;  // three streamed adds to NVN; otherwise three deletes of MLQ lines
  bool refused;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseTest : public ::testing::TestWithParam<ReleaseCase> {
 protected:
  void TearDown() override {
    Session::SetCurrent(&db.session());
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }
  PayrollDb db;
};

TEST_P(ReleaseTest, WhatWaitsIsSentAndItsFailureFailsTheCommit) {
  const ReleaseCase& c = GetParam();
  db.AddLine("E1", "0100", 1);
  db.AddLine("E1", "0200", 2);
  db.AddLine("E1", "0300", 3);
  File& file = c.adds ? static_cast<File&>(NVN) : static_cast<File&>(MLQ);
  ASSERT_TRUE(db.session().Begin());
  file.Open();
  ASSERT_EQ(ErrorCode(), 0) << Error();
  // Made after the file was opened, so that its writes still wait: the
  // file judged its table when it opened it.
  if (c.refused) {
    Refuse(db, "refuse_second", c.adds ? "INSERT" : "DELETE", c.adds ? "NVN" : "MLQ",
           c.adds ? "NEW.CONCEPTO = '0200'" : "OLD.VALOR = 2", "the second is refused");
  }
  if (c.adds) {
    NVN.Stream();
    for (const char* concept_code : {"0100", "0200", "0300"}) {
      NVN.Clear();
      NVN.RECORD.TIPO_NOM = "01";
      NVN.RECORD.EMPLEADO = "E1";
      NVN.RECORD.CONCEPTO = concept_code;
      NVN.Add();
      ASSERT_EQ(ErrorCode(), 0) << "the add waits for its batch";
    }
  } else {
    WalkE1();
    for (int i = 0; i < 3; ++i) {
      MLQ.Next();
      ASSERT_EQ(ErrorCode(), 0);
      MLQ.Delete();
      ASSERT_EQ(ErrorCode(), 0) << "the delete waits";
    }
  }
  std::unique_ptr<Session> other;
  const Status opened = Session::Open(db.path(), &other);
  ASSERT_TRUE(other) << opened.message();
  Session::SetCurrent(other.get());
  file.Open();
  if (c.refused) {
    EXPECT_NE(ErrorCode(), 0);
    EXPECT_NE((Error() + FileError()).find("the second is refused"), std::string::npos)
        << Error() << " " << FileError();
    EXPECT_FALSE(file.is_open());
  } else {
    EXPECT_EQ(ErrorCode(), 0) << Error();
    file.Close();
  }
  Session::SetCurrent(&db.session());
  const Status committed = db.session().Commit();
  const std::string rows = c.adds ? db.Value("SELECT COUNT(*) FROM NVN")
                                  : db.Value("SELECT COUNT(*) FROM MLQ WHERE EMPLEADO = 'E1'");
  if (c.refused) {
    EXPECT_FALSE(committed);
    EXPECT_NE(committed.message().find("the second is refused"), std::string::npos)
        << committed.message();
    EXPECT_EQ(rows, c.adds ? "0" : "3") << "nothing of the transaction is kept";
  } else {
    EXPECT_TRUE(committed) << committed.message();
    EXPECT_EQ(rows, c.adds ? "3" : "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, ReleaseTest,
                         ::testing::Values(ReleaseCase{"Deletes", false, false},
                                           ReleaseCase{"RefusedDelete", false, true},
                                           ReleaseCase{"Adds", true, false},
                                           ReleaseCase{"RefusedAdd", true, true}),
                         [](const auto& info) { return info.param.name; });

// Streamed adds of 32 novelties, of concepts 0001 to 0032, two of which the
// database refuses (0005 and 0020, each with a text of its own). Whether
// the refusals were there when NVN opened (its adds then go one by one,
// each reporting its own refusal) or came after (the adds wait, and a full
// batch goes out as one statement), the same rows are written under the
// same row identities, and the first refusal is reported with its own
// row's text.
struct RefusedAddsCase {
  const char* name;
  bool refused_before_open;
};

void PrintTo(const RefusedAddsCase& c, std::ostream* os) { *os << c.name; }

class RefusedAddsTest : public ::testing::TestWithParam<RefusedAddsCase> {
 protected:
  void TearDown() override {
    NVN.Close();
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }
  void RefuseTwo() {
    Refuse(db, "refuse_5", "INSERT", "NVN", "NEW.CONCEPTO = '0005'", "novelty 0005 refused");
    Refuse(db, "refuse_20", "INSERT", "NVN", "NEW.CONCEPTO = '0020'", "novelty 0020 refused");
  }
  PayrollDb db;
};

TEST_P(RefusedAddsTest, WriteTheOtherRowsAndReportTheFirstRefusalAsItsOwn) {
  const RefusedAddsCase& c = GetParam();
  if (OnPostgres() && !c.refused_before_open) {
    GTEST_SKIP() << "PostgreSQL fails the transaction at a refusal that waited (ReleaseTest)";
  }
  if (c.refused_before_open) RefuseTwo();
  ASSERT_TRUE(db.session().Begin());
  NVN.Open();
  ASSERT_EQ(ErrorCode(), 0) << Error();
  if (!c.refused_before_open) RefuseTwo();
  NVN.Stream();
  std::vector<std::string> reports;  // "call: text" of every add that failed
  for (int i = 1; i <= 32; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%04d", i);
    NVN.Clear();
    NVN.RECORD.TIPO_NOM = "01";
    NVN.RECORD.EMPLEADO = "E1";
    NVN.RECORD.CONCEPTO = code;
    NVN.Add();
    if (ErrorCode() != 0) reports.push_back(std::to_string(i) + ": " + FileError());
    // On PostgreSQL a refusal fails the transaction: nothing after it.
    if (OnPostgres() && !reports.empty()) break;
  }
  ASSERT_FALSE(reports.empty());
  if (c.refused_before_open) {
    EXPECT_THAT(reports[0], ::testing::StartsWith("5: "));
    if (!OnPostgres()) {
      ASSERT_EQ(reports.size(), 2u);
      EXPECT_THAT(reports[1], ::testing::StartsWith("20: "));
      EXPECT_THAT(reports[1], ::testing::HasSubstr("novelty 0020 refused"));
    }
  } else {
    // The batch went out with the last add of it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::StartsWith("32: "));
  }
  EXPECT_THAT(reports[0], ::testing::HasSubstr("novelty 0005 refused"));
  EXPECT_THAT(reports[0], ::testing::Not(::testing::HasSubstr("0020")));
  if (OnPostgres()) return;
  // Every other row, each under the identity that it took when sent.
  std::string expected;
  for (int i = 1, id = 1; i <= 32; ++i) {
    if (i == 5 || i == 20) continue;
    char row[32];
    std::snprintf(row, sizeof row, "%s%d:%04d", expected.empty() ? "" : ",", id++, i);
    expected += row;
  }
  EXPECT_EQ(db.Value("SELECT group_concat(ID || ':' || CONCEPTO, ',') FROM "
                     "(SELECT ID, CONCEPTO FROM NVN ORDER BY ID)"),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedAddsTest,
                         ::testing::Values(RefusedAddsCase{"SentOneByOne", true},
                                           RefusedAddsCase{"SentInABatch", false}),
                         [](const auto& info) { return info.param.name; });

// Streamed adds that wait for their batch store every value as the same
// add sent at once does: the same kind and the same value in every column.
TEST(BatchedAddValuesTest, AreStoredAsAddsSentAtOnce) {
  PayrollDb db;
  struct Values {
    double real;
    const char* text;
  };
  const Values cases[] = {
      {-0.0, ""},
      {1.0 / 3, "a  "},
      {std::numeric_limits<double>::max(),
       "\xc3\xb1"
       "and"
       "\xc3\xba"},
      {std::numeric_limits<double>::denorm_min(), "x'y\"z"},
      {-1e-300, "12345678901234567890"},
      {123456789.125, " lead"},
  };
  for (const bool streamed : {true, false}) {
    ASSERT_TRUE(db.session().Begin());
    NVN.Open();
    ASSERT_EQ(ErrorCode(), 0) << Error();
    if (streamed) NVN.Stream();
    int n = 0;
    for (const Values& v : cases) {
      NVN.Clear();
      NVN.RECORD.TIPO_NOM = streamed ? "S" : "O";
      NVN.RECORD.CONSECUTIVO = ++n;
      NVN.RECORD.EMPLEADO = v.text;
      NVN.RECORD.ATR_1 = v.text;
      NVN.RECORD.VALOR = v.real;
      NVN.RECORD.HORAS = -v.real;
      NVN.Add();
      ASSERT_EQ(ErrorCode(), 0) << Error();
    }
    NVN.Close();
    ASSERT_TRUE(db.session().Commit());
  }
  std::string columns;
  for (const FieldInfo& f : NVN.desc().fields()) {
    if (f.name == "TIPO_NOM") continue;
    if (!columns.empty()) columns += " || '|' || ";
    const std::string c(f.name);
    columns += OnPostgres() ? "COALESCE(" + c + "::text, 'null')"
                            : "typeof(" + c + ") || ':' || quote(" + c + ")";
  }
  const auto rows = [&](const char* type) {
    return db.Value(std::string("SELECT ") + (OnPostgres() ? "string_agg" : "group_concat") +
                    "(r, ',') FROM (SELECT " + columns + " AS r FROM NVN WHERE TIPO_NOM = '" +
                    type + "' ORDER BY CONSECUTIVO) x");
  };
  const std::string batched = rows("S");
  EXPECT_FALSE(batched.empty());
  EXPECT_EQ(batched, rows("O"));
}

// What the catalog shows on MLQ when the file opens decides whether its
// deletes and rewrites wait. Seen through a refusal that comes later (a
// trigger made once the file is open, which the file did not judge): a
// write sent at once reports it at its own call, a write that waits does
// not.
struct GuardCase {
  const char* name;
  // Added to MLQ's definition, in its parentheses.
  std::string clause;
  // Run before MLQ is made anew, and after.
  std::function<void(PayrollDb&)> before, after;
  bool deletes_wait;
  bool rewrites_wait;  // where rewrites are sent in batches at all
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardTest : public ::testing::TestWithParam<GuardCase> {
 protected:
  void TearDown() override {
    MLQ.Close();
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }

  // MLQ made anew with the case's guard, holding three lines of E1.
  void MakeLines(const GuardCase& c) {
    if (c.before) c.before(db);
    db.Exec("DROP TABLE MLQ");
    std::string definition = zorda::TableDefinition(db.session().connection().dialect(), MLQ);
    definition.insert(definition.rfind(')'), c.clause);
    db.Exec(definition);
    ASSERT_TRUE(zorda::CreateSchema(db.session().connection()));  // the key indexes
    if (c.after) c.after(db);
    db.AddLine("E1", "0100", 1);
    db.AddLine("E1", "0200", 2);
    db.AddLine("E1", "0300", 3);
  }

  // True when the database's refusal of the write to the second line is
  // reported by that write's own call.
  bool RefusedAtItsCall(bool rewrite) {
    EXPECT_TRUE(db.session().Begin());
    MLQ.Open();
    EXPECT_EQ(ErrorCode(), 0) << Error();
    Refuse(db, "refuse_later", rewrite ? "UPDATE" : "DELETE", "MLQ", "OLD.VALOR = 2",
           "refused later");
    WalkE1();
    int code = 0;
    for (int i = 0; i < 2; ++i) {
      MLQ.Next();
      EXPECT_EQ(ErrorCode(), 0);
      if (rewrite) {
        MLQ.RECORD.HORAS = 5;
        MLQ.Put();
      } else {
        MLQ.Delete();
      }
      code = ErrorCode();
    }
    if (code != 0) {
      EXPECT_NE(FileError().find("refused later"), std::string::npos) << FileError();
    }
    MLQ.Close();
    (void)db.session().Rollback();
    return code != 0;
  }

  PayrollDb db;
};

TEST_P(GuardTest, DecidesWhetherWritesWait) {
  const GuardCase& c = GetParam();
  MakeLines(c);
  EXPECT_EQ(RefusedAtItsCall(false), !c.deletes_wait) << "delete";
  // SQLite sends every rewrite at once.
  EXPECT_EQ(RefusedAtItsCall(true), !(c.rewrites_wait && OnPostgres())) << "rewrite";
}

void DoNothingTrigger(PayrollDb& db) {
  if (OnPostgres()) {
    db.Exec(
        "CREATE FUNCTION mlq_audit() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ "
        "LANGUAGE plpgsql");
    db.Exec(
        "CREATE TRIGGER mlq_audit AFTER INSERT ON MLQ FOR EACH ROW EXECUTE FUNCTION mlq_audit()");
  } else {
    db.Exec("CREATE TRIGGER mlq_audit AFTER INSERT ON MLQ BEGIN SELECT 1; END");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, GuardTest,
    ::testing::Values(
        GuardCase{"Nothing", "", nullptr, nullptr, true, true},
        GuardCase{"Check", ",\n  CHECK (VALOR > -1000)", nullptr, nullptr, true, false},
        GuardCase{"UniqueIndex", "", nullptr,
                  [](PayrollDb& db) {
                    db.Exec("CREATE UNIQUE INDEX MLQ_ONE_LINE ON MLQ (EMPLEADO, CONCEPTO)");
                  },
                  true, false},
        GuardCase{"ForeignKeyToAnotherTable", ",\n  FOREIGN KEY (CONCEPTO) REFERENCES SITE_CODE",
                  [](PayrollDb& db) {
                    db.Exec("CREATE TABLE SITE_CODE (CODE TEXT PRIMARY KEY)");
                    db.Exec("INSERT INTO SITE_CODE VALUES ('0100'), ('0200'), ('0300')");
                  },
                  nullptr, true, false},
        GuardCase{"ForeignKeyFromAnotherTable", "", nullptr,
                  [](PayrollDb& db) {
                    db.Exec("CREATE TABLE LINE_NOTE (LINE_ID BIGINT REFERENCES MLQ (ID))");
                  },
                  false, false},
        GuardCase{"Trigger", "", nullptr, DoNothingTrigger, false, false}),
    [](const auto& info) { return info.param.name; });

// The schema as init makes it, with its column checks, lets every write
// wait but the adds and rewrites of EMP (its employee codes are unique); so
// does one made before the checks.
class PlainSchemaTest : public ::testing::TestWithParam<Made> {};

TEST_P(PlainSchemaTest, LetsEveryWriteWait) {
  PayrollDb db(GetParam());
  for (File* f : zorda::AllFiles()) {
    SCOPED_TRACE(f->table());
    DeferredWrites d;
    bool reads_ahead = false;
    ASSERT_TRUE(DeferrableWrites(db.session().connection(), f->table(), f->desc(), &d, nullptr,
                                 &reads_ahead));
    const bool unique_codes = f->table() == "EMP";
    EXPECT_EQ(d, (DeferredWrites{!unique_codes, !unique_codes, true}));
    EXPECT_TRUE(reads_ahead);
  }
}

INSTANTIATE_TEST_SUITE_P(Made, PlainSchemaTest,
                         ::testing::Values(Made::kByInit, Made::kBeforeChecks),
                         [](const auto& info) {
                           return info.param == Made::kByInit ? "ByInit" : "BeforeChecks";
                         });

// A table made by an earlier init keeps the checks of its format, which
// are init's own as much as those written now: its writes wait, and quirv
// check finds its checks. One of them changed by a site is not init's.
struct EarlierFormatCase {
  const char* name;
  const char* table;
  // Changes the definition of the table whose checks are of the first
  // format; nullptr for none.
  std::function<void(std::string&)> tamper;
  bool waits;
};

void PrintTo(const EarlierFormatCase& c, std::ostream* os) { *os << c.name; }

class EarlierFormatTest : public ::testing::TestWithParam<EarlierFormatCase> {};

void ReplaceIn(std::string& s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

TEST_P(EarlierFormatTest, IsInitsOwnByItsExactText) {
  const EarlierFormatCase& c = GetParam();
  PayrollDb db;
  Connection& connection = db.session().connection();
  const Dialect& dialect = connection.dialect();
  const File* file = nullptr;
  for (const File* f : zorda::AllFiles()) {
    if (f->table() == c.table) file = f;
  }
  ASSERT_NE(file, nullptr);
  const std::string now = zorda::TableDefinition(dialect, *file);
  std::string definition = now;
  for (const FieldInfo& f : file->desc().fields()) {
    const std::vector<std::string> checks = dialect.ColumnChecksEverWritten(c.table, f);
    if (checks.empty()) continue;
    ASSERT_EQ(checks.front(), dialect.ColumnCheck(c.table, f));
    ReplaceIn(definition, checks.front(), checks.back());
  }
  // On SQLite the first format's texts differ from those written now.
  EXPECT_EQ(definition != now, !OnPostgres());
  if (c.tamper) c.tamper(definition);
  db.Exec("DROP TABLE " + std::string(c.table));
  db.Exec(definition);
  ASSERT_TRUE(zorda::CreateSchema(connection));
  DeferredWrites d;
  bool narrow = false;
  ASSERT_TRUE(DeferrableWrites(connection, c.table, file->desc(), &d, &narrow));
  EXPECT_EQ(d, (DeferredWrites{c.waits, c.waits, true}));
  EXPECT_EQ(narrow, c.waits && !OnPostgres());
  std::vector<const File*> unchecked;
  ASSERT_TRUE(zorda::FilesWithoutColumnChecks(connection, &unchecked));
  EXPECT_EQ(unchecked, c.waits ? std::vector<const File*>{} : std::vector<const File*>{file});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EarlierFormatTest,
    ::testing::Values(EarlierFormatCase{"FirstFormatOfMLQ", "MLQ", nullptr, true},
                      EarlierFormatCase{"FirstFormatOfNVN", "NVN", nullptr, true},
                      EarlierFormatCase{"TextWidenedBySite", "MLQ",
                                        [](std::string& d) {
                                          const size_t at =
                                              d.find("CONSTRAINT QUIRV_MLQ_ATR_4 CHECK");
                                          ASSERT_NE(at, std::string::npos);
                                          const size_t width = d.find("12", at);
                                          ASSERT_NE(width, std::string::npos);
                                          d.replace(width, 2, "13");
                                        },
                                        false},
                      EarlierFormatCase{
                          "DateFromAnotherYear", "NVN",
                          [](std::string& d) { ReplaceIn(d, "'1801-01-01'", "'1901-01-01'"); },
                          false}),
    [](const auto& info) { return info.param.name; });

// A check beside those of init turns waiting off, also one that takes the
// name of one of them: only the exact text that init writes for the field
// is known to take every write.
struct SiteCheckCase {
  const char* name;
  std::string clause;  // added to MLQ's definition, in its parentheses
};

void PrintTo(const SiteCheckCase& c, std::ostream* os) { *os << c.name; }

class SiteCheckTest : public ::testing::TestWithParam<SiteCheckCase> {};

TEST_P(SiteCheckTest, TurnsWaitingOff) {
  PayrollDb db;
  const Dialect& dialect = db.session().connection().dialect();
  db.Exec("DROP TABLE MLQ");
  std::string definition = zorda::TableDefinition(dialect, MLQ);
  definition.insert(definition.rfind(')'), GetParam().clause);
  // Of the field ATR_4 the site keeps its own check in place of init's.
  const FieldInfo& atr4 = MLQ.desc().fields()[static_cast<size_t>(MLQ.desc().Find("ATR_4"))];
  const std::string init_check = dialect.ColumnCheck("MLQ", atr4);
  const std::string site = std::string(GetParam().name) == "WiderUnderInitsName"
                               ? std::string(init_check).replace(init_check.find("12"), 2, "20")
                               : init_check;
  definition.replace(definition.find(init_check), init_check.size(), site);
  db.Exec(definition);
  ASSERT_TRUE(zorda::CreateSchema(db.session().connection()));
  DeferredWrites d;
  ASSERT_TRUE(DeferrableWrites(db.session().connection(), "MLQ", MLQ.desc(), &d));
  EXPECT_EQ(d, (DeferredWrites{false, false, true}));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, SiteCheckTest,
    ::testing::Values(SiteCheckCase{"OfTheTable", ",\n  CHECK (VALOR > -1000)"},
                      SiteCheckCase{"NamedLikeInits",
                                    ",\n  CONSTRAINT QUIRV_MLQ_VALOR2 CHECK (VALOR > -1000)"},
                      SiteCheckCase{"WiderUnderInitsName", ""}),
    [](const auto& info) { return info.param.name; });

// The judgement from the guards alone: a check guard that holds nothing but
// init's texts counts for nothing, one more CHECK in it turns waiting off.
TEST(InitChecksTest, AreKnownSafeOnlyByTheirExactText) {
  PayrollDb db;
  const Dialect& dialect = db.session().connection().dialect();
  std::string all;
  for (const FieldInfo& f : MLQ.desc().fields()) all += dialect.ColumnCheck("MLQ", f) + ",\n";
  ASSERT_THAT(all, ::testing::HasSubstr("CONSTRAINT QUIRV_MLQ_ATR_4 CHECK ("));
  auto judged = [&](const std::string& detail) {
    return JudgeDeferredWrites({WriteGuard{WriteGuard::Kind::kCheck, "", detail}}, "MLQ",
                               MLQ.desc(), dialect);
  };
  EXPECT_EQ(judged(all), (DeferredWrites{true, true, true}));
  EXPECT_EQ(judged(all + "CHECK (VALOR > 0)"), (DeferredWrites{false, false, true}));
  // The same checks under another table's names are not MLQ's.
  std::string others;
  for (const FieldInfo& f : MLQ.desc().fields()) others += dialect.ColumnCheck("NVN", f);
  EXPECT_EQ(judged(others), (DeferredWrites{false, false, true}));
}

// Whether a rewrite may set only the columns that changed, from the guards
// alone: only guards that look at the values a row holds leave it so; a
// trigger, a CHECK of the site's or a foreign key sees the SET list. On
// PostgreSQL, whose column privileges no guard shows, never.
struct NarrowCase {
  const char* name;
  std::vector<WriteGuard> guards;  // besides init's column checks
  bool narrow;                     // on SQLite
};

void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.name; }

class NarrowRewritesTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowRewritesTest, OnlyWhereNothingSeesTheSetList) {
  using Kind = WriteGuard::Kind;
  PayrollDb db;
  const Dialect& dialect = db.session().connection().dialect();
  std::string checks;
  for (const FieldInfo& f : MLQ.desc().fields()) checks += dialect.ColumnCheck("MLQ", f) + ",\n";
  std::vector<WriteGuard> guards = {WriteGuard{Kind::kCheck, "", checks}};
  for (const WriteGuard& g : GetParam().guards) guards.push_back(g);
  EXPECT_EQ(JudgeNarrowRewrites(guards, "MLQ", MLQ.desc(), dialect),
            GetParam().narrow && !OnPostgres());
}

INSTANTIATE_TEST_SUITE_P(
    Guards, NarrowRewritesTest,
    ::testing::Values(
        NarrowCase{"InitsChecksAlone", {}, true},
        NarrowCase{"ValueGuards",
                   {WriteGuard{WriteGuard::Kind::kUnique, "", "MLQ_ONE_LINE"},
                    WriteGuard{WriteGuard::Kind::kNotNull, "VALOR", ""},
                    WriteGuard{WriteGuard::Kind::kColumnType, "VALOR", "numeric"},
                    WriteGuard{WriteGuard::Kind::kStrict, "", "MLQ"}},
                   true},
        NarrowCase{"Trigger", {WriteGuard{WriteGuard::Kind::kTrigger, "", "line_audit"}}, false},
        NarrowCase{
            "SiteCheck", {WriteGuard{WriteGuard::Kind::kCheck, "", "CHECK (VALOR > 0)"}}, false},
        NarrowCase{
            "ForeignKey", {WriteGuard{WriteGuard::Kind::kForeignKey, "", "SITE_CODE"}}, false},
        NarrowCase{
            "ReferencedBy", {WriteGuard{WriteGuard::Kind::kReferencedBy, "", "NOTE"}}, false},
        NarrowCase{"Rule", {WriteGuard{WriteGuard::Kind::kRule, "", "r"}}, false},
        NarrowCase{"Unknown", {WriteGuard{WriteGuard::Kind::kOther, "", "?"}}, false}),
    [](const auto& info) { return info.param.name; });

// The schema as init makes it lets every rewrite set only what changed, on
// SQLite; a trigger on the table, made before the file asks, stops it.
TEST(NarrowRewritesCatalogTest, FollowsTheTablesTriggers) {
  PayrollDb db;
  for (File* f : zorda::AllFiles()) {
    SCOPED_TRACE(f->table());
    DeferredWrites d;
    bool narrow = !OnPostgres();
    ASSERT_TRUE(DeferrableWrites(db.session().connection(), f->table(), f->desc(), &d, &narrow));
    EXPECT_EQ(narrow, !OnPostgres());
  }
  DoNothingTrigger(db);
  DeferredWrites d;
  bool narrow = true;
  ASSERT_TRUE(DeferrableWrites(db.session().connection(), "MLQ", MLQ.desc(), &d, &narrow));
  EXPECT_FALSE(narrow);
}

// Whether rows may be read ahead, from the guards alone: not where a write
// may fire a trigger or rule that writes the table, or where the catalog
// shows what is not known; guards that only refuse writes leave it so.
struct ReadsAheadCase {
  const char* name;
  WriteGuard guard;
  bool reads_ahead;
};

void PrintTo(const ReadsAheadCase& c, std::ostream* os) { *os << c.name; }

class ReadsAheadTest : public ::testing::TestWithParam<ReadsAheadCase> {};

TEST_P(ReadsAheadTest, OnlyWhereNoTriggerOrRuleMayWriteTheTable) {
  PayrollDb db;
  const Dialect& dialect = db.session().connection().dialect();
  EXPECT_TRUE(JudgeReadsAhead({}, "MLQ", dialect));
  EXPECT_EQ(JudgeReadsAhead({GetParam().guard}, "MLQ", dialect), GetParam().reads_ahead);
}

INSTANTIATE_TEST_SUITE_P(
    Guards, ReadsAheadTest,
    ::testing::Values(
        ReadsAheadCase{"TriggerOnTheTable", {WriteGuard::Kind::kTrigger, "", "line_audit"}, false},
        ReadsAheadCase{"Rule", {WriteGuard::Kind::kRule, "", "r"}, false},
        ReadsAheadCase{"Unknown", {WriteGuard::Kind::kOther, "", "?"}, false},
        ReadsAheadCase{
            "TriggerElsewhereOfAnyCode", {WriteGuard::Kind::kTriggerElsewhere, "", ""}, false},
        ReadsAheadCase{"TriggerElsewhereNamingIt",
                       {WriteGuard::Kind::kTriggerElsewhere, "",
                        "CREATE TRIGGER t AFTER INSERT ON NVN BEGIN DELETE FROM MLQ; END"},
                       false},
        ReadsAheadCase{"TriggerElsewhereNotNamingIt",
                       {WriteGuard::Kind::kTriggerElsewhere, "",
                        "CREATE TRIGGER t AFTER INSERT ON NVN BEGIN DELETE FROM CVR; END"},
                       true},
        ReadsAheadCase{"SiteCheck", {WriteGuard::Kind::kCheck, "", "CHECK (VALOR > 0)"}, true},
        ReadsAheadCase{"Unique", {WriteGuard::Kind::kUnique, "", "MLQ_ONE_LINE"}, true},
        ReadsAheadCase{"ForeignKey", {WriteGuard::Kind::kForeignKey, "", "SITE_CODE"}, true},
        ReadsAheadCase{"ReferencedBy", {WriteGuard::Kind::kReferencedBy, "", "NOTE"}, true},
        ReadsAheadCase{"Policy", {WriteGuard::Kind::kPolicy, "", ""}, true}),
    [](const auto& info) { return info.param.name; });

// A trigger on another table, of SQLite, may write MLQ when its text names
// MLQ as SQLite would take a name: quoted in any of its ways or not, in
// any case, after a schema; or when the text cannot be plainly read. Not
// when MLQ is only a part of a longer name, or in a comment.
struct NamingCase {
  const char* name;
  std::string body;  // between BEGIN and END
  bool writes;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class TriggerTextTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(TriggerTextTest, NamesTheTable) {
  if (OnPostgres()) GTEST_SKIP() << "PostgreSQL's triggers elsewhere have no text to judge";
  PayrollDb db;
  const Dialect& dialect = db.session().connection().dialect();
  const WriteGuard guard{
      WriteGuard::Kind::kTriggerElsewhere, "",
      "CREATE TRIGGER site AFTER INSERT ON NVN BEGIN " + GetParam().body + " END"};
  EXPECT_EQ(WritesTable(guard, "MLQ", dialect), GetParam().writes);
  const DeferredWrites all{true, true, true}, none{false, false, false};
  EXPECT_EQ(JudgeDeferredWrites({guard}, "MLQ", MLQ.desc(), dialect),
            GetParam().writes ? none : all);
  EXPECT_EQ(JudgeNarrowRewrites({guard}, "MLQ", MLQ.desc(), dialect), !GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TriggerTextTest,
    ::testing::Values(NamingCase{"Plain", "UPDATE MLQ SET VALOR = 0;", true},
                      NamingCase{"OtherCase", "delete from mlq;", true},
                      NamingCase{"DoubleQuoted", "DELETE FROM \"Mlq\";", true},
                      NamingCase{"Bracketed", "DELETE FROM [MLQ];", true},
                      NamingCase{"BackQuoted", "DELETE FROM `mlq`;", true},
                      NamingCase{"SingleQuoted", "DELETE FROM 'MLQ';", true},
                      NamingCase{"AfterItsSchema", "DELETE FROM main.MLQ;", true},
                      NamingCase{"Unreadable", "DELETE FROM CVR WHERE VARIABLE = 'open;", true},
                      NamingCase{"PartOfAName", "DELETE FROM MLQ_NOTE; DELETE FROM XMLQ;", false},
                      NamingCase{"InAComment", "DELETE FROM CVR; -- not MLQ\n", false},
                      NamingCase{"AnotherTable", "INSERT INTO CVR (VALOR) VALUES ('MLQ2');",
                                 false}),
    [](const auto& info) { return info.param.name; });

// The catalog shows a trigger elsewhere when the file asks: on SQLite one
// whose text names the table, on PostgreSQL any on another table of the
// schema, whose function may write anything. Such a table is judged as
// one with a trigger of its own; the trigger's own table is too.
struct ElsewhereCase {
  const char* name;
  // What the trigger on NVN does (SQLite statements; PostgreSQL runs them
  // in its function).
  std::string body;
  bool names_mlq;
};

void PrintTo(const ElsewhereCase& c, std::ostream* os) { *os << c.name; }

class TriggerElsewhereCatalogTest : public ::testing::TestWithParam<ElsewhereCase> {};

TEST_P(TriggerElsewhereCatalogTest, JudgesTheTableItMayWrite) {
  PayrollDb db;
  db.Exec("CREATE TABLE SITE_LOG (N INTEGER)");
  if (OnPostgres()) {
    db.Exec("CREATE FUNCTION site_write() RETURNS trigger AS $$ BEGIN " + GetParam().body +
            " RETURN NULL; END $$ LANGUAGE plpgsql");
    db.Exec(
        "CREATE TRIGGER site_write AFTER INSERT ON NVN FOR EACH ROW EXECUTE FUNCTION "
        "site_write()");
  } else {
    db.Exec("CREATE TRIGGER site_write AFTER INSERT ON NVN BEGIN " + GetParam().body + " END");
  }
  const bool counts = GetParam().names_mlq || OnPostgres();
  struct Judged {
    DeferredWrites writes;
    bool narrow = false, reads_ahead = false;
  };
  auto judge = [&](File& f) {
    Judged j;
    EXPECT_TRUE(DeferrableWrites(db.session().connection(), f.table(), f.desc(), &j.writes,
                                 &j.narrow, &j.reads_ahead));
    return j;
  };
  const Judged mlq = judge(MLQ);
  EXPECT_EQ(mlq.writes,
            counts ? (DeferredWrites{false, false, false}) : (DeferredWrites{true, true, true}));
  EXPECT_EQ(mlq.reads_ahead, !counts);
  EXPECT_EQ(mlq.narrow, !counts && !OnPostgres());
  const Judged nvn = judge(NVN);
  EXPECT_EQ(nvn.writes, (DeferredWrites{false, false, false}));
  EXPECT_FALSE(nvn.reads_ahead);
  // A table whose name the trigger's text does not hold.
  const Judged cpt = judge(CPT);
  EXPECT_EQ(cpt.reads_ahead, !OnPostgres());
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, TriggerElsewhereCatalogTest,
    ::testing::Values(
        ElsewhereCase{"WritesTheTable", "UPDATE MLQ SET VALOR = 0 WHERE EMPLEADO = NEW.EMPLEADO;",
                      true},
        ElsewhereCase{"WritesAnotherTable", "INSERT INTO SITE_LOG VALUES (1);", false}),
    [](const auto& info) { return info.param.name; });

// A rule on another table that writes MLQ (PostgreSQL) counts as a trigger
// elsewhere does; so does one on a view.
TEST(RuleElsewhereCatalogTest, MakesTheTableItMayWriteGuarded) {
  if (!OnPostgres()) GTEST_SKIP() << "SQLite has no rules";
  for (const char* relation : {"TABLE", "VIEW"}) {
    SCOPED_TRACE(relation);
    PayrollDb db;
    if (std::string(relation) == "TABLE") {
      db.Exec("CREATE TABLE SITE_LOG (N INTEGER)");
    } else {
      db.Exec("CREATE VIEW SITE_LOG AS SELECT 1 AS N");
    }
    db.Exec("CREATE RULE site_rule AS ON INSERT TO SITE_LOG DO ALSO DELETE FROM MLQ");
    DeferredWrites d;
    bool reads_ahead = true;
    ASSERT_TRUE(
        DeferrableWrites(db.session().connection(), "MLQ", MLQ.desc(), &d, nullptr, &reads_ahead));
    EXPECT_EQ(d, (DeferredWrites{false, false, false}));
    EXPECT_FALSE(reads_ahead);
  }
}

// A get answered from memory sees what a trigger on another table wrote
// since: the write of another file fires it, which the file does not hear.
TEST(TriggerElsewhereGetTest, IsNotAnsweredFromBeforeTheTrigger) {
  PayrollDb db;
  db.AddConcept("0100");
  if (OnPostgres()) {
    db.Exec(
        "CREATE FUNCTION site_rename() RETURNS trigger AS $$ BEGIN UPDATE CPT SET NOMBRE = "
        "'RENAMED' WHERE CONCEPTO = NEW.CONCEPTO; RETURN NULL; END $$ LANGUAGE plpgsql");
    db.Exec(
        "CREATE TRIGGER site_rename AFTER INSERT ON NVN FOR EACH ROW EXECUTE FUNCTION "
        "site_rename()");
  } else {
    db.Exec(
        "CREATE TRIGGER site_rename AFTER INSERT ON NVN BEGIN UPDATE CPT SET NOMBRE = 'RENAMED' "
        "WHERE CONCEPTO = NEW.CONCEPTO; END");
  }
  ASSERT_TRUE(db.session().Begin());
  CPT.Open();
  NVN.Open();
  ASSERT_EQ(ErrorCode(), 0) << Error();
  auto get = [] {
    CPT.Clear();
    CPT.RECORD.CONCEPTO = "0100";
    CPT.Get(CPT.CPTLLAVE);
    EXPECT_EQ(ErrorCode(), 0) << Error();
    return std::string(Clip(CPT.RECORD.NOMBRE));
  };
  EXPECT_EQ(get(), "");
  NVN.Clear();
  NVN.RECORD.EMPLEADO = "E1";
  NVN.RECORD.CONCEPTO = "0100";
  NVN.Add();
  ASSERT_EQ(ErrorCode(), 0) << Error() << FileError();
  EXPECT_EQ(get(), "RENAMED");
  NVN.Close();
  CPT.Close();
  (void)db.session().Rollback();
}

}  // namespace
}  // namespace quirv::testing
