// Data files on a real SQLite payroll database: clearing, gets, key order,
// walks that delete and rewrite the record just read, SQL pass-through read
// by the file manager, record counts, errors and per-thread instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/dictionary.h"
#include "platform/drivers/sqlite_driver.h"
#include "platform/errors.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// A record with a field of every type, for the clears.
struct AllTypes {
  CText<6> ctext;
  Text<4> text;
  double real = 1;
  int32_t along = 1;
  int16_t ashort = 1;
  uint8_t abyte = 1;
  Date date = Date::FromDayNumber(5);
  Time time = Time::FromRaw(5);
  Decimal14_2 decimal = *Decimal14_2::FromCents(5);
};

const RecordDesc& AllTypesDesc() {
  static const RecordDesc desc(
      "ALL", {Field<&AllTypes::ctext>("CTEXT"), Field<&AllTypes::text>("TEXT"),
              Field<&AllTypes::real>("REAL"), Field<&AllTypes::along>("ALONG"),
              Field<&AllTypes::ashort>("ASHORT"), Field<&AllTypes::abyte>("ABYTE"),
              Field<&AllTypes::date>("DATE"), Field<&AllTypes::time>("TIME"),
              Field<&AllTypes::decimal>("DECIMAL")});
  return desc;
}

TEST(RecordClearTest, ClearSetsTextsEmptyOrSpacesAndEverythingElseZero) {
  AllTypes r;
  r.ctext = "abc";
  r.text = "xy";
  ClearRecord(AllTypesDesc(), &r);
  EXPECT_EQ(r.ctext.str(), "");
  EXPECT_EQ(r.text.str(), "    ");
  EXPECT_EQ(r.real, 0.0);
  EXPECT_FALSE(std::signbit(r.real));
  EXPECT_EQ(r.along, 0);
  EXPECT_EQ(r.ashort, 0);
  EXPECT_EQ(r.abyte, 0);
  EXPECT_TRUE(r.date.is_zero());
  EXPECT_TRUE(r.time.is_zero());
  EXPECT_EQ(r.decimal.cents(), 0);
}

TEST(RecordClearTest, ClearToLowestSetsTheLowestValueOfEachType) {
  AllTypes r;
  r.ctext = "abc";
  ClearRecordToLowest(AllTypesDesc(), &r);
  EXPECT_EQ(r.ctext.str(), "");
  EXPECT_TRUE(IsBlank(r.text.view()));
  EXPECT_EQ(r.real, -std::numeric_limits<double>::max());
  EXPECT_EQ(r.along, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.ashort, std::numeric_limits<int16_t>::min());
  EXPECT_EQ(r.abyte, 0);
  EXPECT_TRUE(r.date.is_zero());
  EXPECT_TRUE(r.time.is_zero());
  EXPECT_EQ(r.decimal.cents(), -Decimal14_2::kMaxCents);
  // Every text compares below or equal to the lowest text.
  EXPECT_LE(TextCompare(r.ctext.view(), ""), 0);
}

class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (db.session().InTransaction()) (void)db.session().Rollback();
  }

  void AddEmp(const std::string& code, const std::string& type = "01",
              const std::string& klass = "1") {
    db.AddEmployee(code, type, klass, "AP-" + code, "NO-" + code);
  }

  // Reads EMP in EMPLLAVE2 order from (type, class, lowest) to the end of
  // the file: "type/class/code" per record.
  std::vector<std::string> WalkEmp(const std::string& type, const std::string& klass) {
    std::vector<std::string> seen;
    EMP.ClearToLowest();
    EMP.RECORD.TIPO_NOM = type;
    EMP.RECORD.CLASE_NOM = klass;
    EMP.Set(EMP.EMPLLAVE2);
    EXPECT_EQ(ErrorCode(), 0);
    for (;;) {
      EMP.Next();
      if (ErrorCode() != 0) break;
      seen.push_back(EMP.RECORD.TIPO_NOM.str() + "/" + EMP.RECORD.CLASE_NOM.str() + "/" +
                     EMP.RECORD.EMPLEADO.str());
    }
    EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
    return seen;
  }

  PayrollDb db;
};

TEST_F(FileTest, GetByKeyFindsTheRecordWithTrailingSpacesNotSignificant) {
  AddEmp("E1");
  AddEmp("E2", "02", "3");
  AddEmp("e2");
  Relate::EMP.Open();
  ASSERT_EQ(ErrorCode(), 0);
  struct Case {
    std::string code;
    std::string found;  // APELLIDO, or "" for not found
  };
  const Case cases[] = {
      {"E2", "AP-E2"}, {"E2    ", "AP-E2"}, {"e2", "AP-e2"}, {"E1", "AP-E1"},
      {"E", ""},       {" E1", ""},         {"E11", ""},     {"", ""},
  };
  for (const Case& c : cases) {
    EMP.Clear();
    EMP.RECORD.APELLIDO = "UNCHANGED";
    EMP.RECORD.EMPLEADO = c.code;
    EMP.Get(EMP.EMPLLAVE);
    if (c.found.empty()) {
      EXPECT_EQ(ErrorCode(), kRecordNotFound) << "'" << c.code << "'";
      EXPECT_EQ(Error(), "Record Not Found");
      EXPECT_EQ(EMP.RECORD.APELLIDO.str(), "UNCHANGED") << "a failed get leaves the buffer";
    } else {
      EXPECT_EQ(ErrorCode(), 0) << "'" << c.code << "'";
      EXPECT_EQ(EMP.RECORD.APELLIDO.str(), c.found) << "'" << c.code << "'";
    }
  }
  // Every field arrives in the buffer.
  EMP.Clear();
  EMP.RECORD.EMPLEADO = "E2";
  EMP.Get(EMP.EMPLLAVE);
  EXPECT_EQ(EMP.RECORD.TIPO_NOM.str(), "02");
  EXPECT_EQ(EMP.RECORD.CLASE_NOM.str(), "3");
  EXPECT_EQ(EMP.RECORD.NOMBRE.str(), "NO-E2");
  EXPECT_EQ(EMP.RECORD.ATR_10.str(), "E10-E2");
  Relate::EMP.Close();
}

TEST_F(FileTest, KeyOrderFollowsTheTextRule) {
  // Codes that are equal under the text rule on several rows: the order of
  // the runtime's keys, without the payroll's rule of one row per code.
  db.Exec("DROP INDEX EMP_EMPLEADO_UNICO");
  // Inserted out of order; "a " equals "a" and follows it by row identity.
  const std::vector<std::string> codes = {"b", "B",  "a", "ab", "A", "a b", "aé", "Z",  "10", "9",
                                          "1", "a ", "",  " a", "é", "bA",  "ba", "b0", "~"};
  for (const std::string& c : codes) AddEmp(c);
  AddEmp("x", "01", "0");   // before the start
  AddEmp("x", "0", "9");    // before the start
  AddEmp("x", "01", "2");   // after the class
  AddEmp("x", "01 ", "1");  // the same type as "01"
  AddEmp("x", "02", "1");
  AddEmp("x", "1", "1");
  Relate::EMP.Open();

  struct Row {
    std::string type, klass, code;
    size_t id;
  };
  std::vector<Row> rows;
  for (size_t i = 0; i < codes.size(); ++i) rows.push_back({"01", "1", codes[i], i});
  rows.push_back({"01", "2", "x", 100});
  rows.push_back({"01 ", "1", "x", 101});
  rows.push_back({"02", "1", "x", 102});
  rows.push_back({"1", "1", "x", 103});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (int c = TextCompare(a.type, b.type)) return c < 0;
    if (int c = TextCompare(a.klass, b.klass)) return c < 0;
    if (int c = TextCompare(a.code, b.code)) return c < 0;
    return a.id < b.id;
  });
  std::vector<std::string> want;
  for (const Row& r : rows) want.push_back(r.type + "/" + r.klass + "/" + r.code);
  EXPECT_EQ(WalkEmp("01", "1"), want);

  // A start in the middle: the first record not below the buffer.
  EMP.ClearToLowest();
  EMP.RECORD.TIPO_NOM = "01";
  EMP.RECORD.CLASE_NOM = "1";
  EMP.RECORD.EMPLEADO = "b ";
  EMP.Set(EMP.EMPLLAVE2);
  EMP.Next();
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(EMP.RECORD.EMPLEADO.str(), "b");
  EMP.Next();
  EXPECT_EQ(EMP.RECORD.EMPLEADO.str(), "b0");
  Relate::EMP.Close();
}

TEST_F(FileTest, NextEndsWithRecordNotAvailableAndStaysEnded) {
  AddEmp("E1");
  Relate::EMP.Open();
  EXPECT_EQ(WalkEmp("01", "1"), std::vector<std::string>{"01/1/E1"});
  EMP.Next();
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(Error(), "Record Not Available");
  // A walk that starts beyond the last record reads nothing.
  EXPECT_TRUE(WalkEmp("99", "").empty());
  Relate::EMP.Close();
}

class WalkTest : public FileTest {
 protected:
  void SetUp() override {
    // Two employees with lines inserted in shuffled order, and a line of
    // another period that the walk must not touch.
    const int order[] = {7, 2, 9, 0, 4, 11, 1, 6, 10, 3, 8, 5};
    for (int i : order) {
      const std::string emp = i < 6 ? "E1" : "E2";
      const std::string cpt = "0" + std::to_string(100 + i);
      db.AddLine(emp, cpt.substr(cpt.size() - 4), 10.0 * (i + 1), i);
    }
    db.AddLine("E1", "0999", 1, 1, "01", "1", "2");
    Relate::MLQ.Open();
  }
  void TearDown() override {
    Relate::MLQ.Close();
    FileTest::TearDown();
  }

  void StartWalk() {
    MLQ.ClearToLowest();
    MLQ.RECORD.TIPO_NOM = "01";
    MLQ.RECORD.CLASE_NOM = "1";
    MLQ.RECORD.ANO = "2026";
    MLQ.RECORD.MES = "12";
    MLQ.RECORD.PERIODO = "1";
    MLQ.Set(MLQ.MLQLLAVE);
    ASSERT_EQ(ErrorCode(), 0);
  }
  bool InPeriod() const {
    return MLQ.RECORD.TIPO_NOM == "01" && MLQ.RECORD.CLASE_NOM == "1" && MLQ.RECORD.ANO == "2026" &&
           MLQ.RECORD.MES == "12" && MLQ.RECORD.PERIODO == "1";
  }
  std::string Lines() {
    std::string out;
    for (const auto& r : db.Query("SELECT EMPLEADO, CONCEPTO, VALOR, HORAS FROM MLQ "
                                  "ORDER BY EMPLEADO, CONCEPTO")) {
      out += r[0] + ":" + r[1] + "=" + r[2] + "/" + r[3] + " ";
    }
    return out;
  }
};

TEST_F(WalkTest, DeletingTheRecordJustReadKeepsTheWalkInOrder) {
  StartWalk();
  std::vector<std::string> seen;
  for (;;) {
    MLQ.Next();
    if (ErrorCode() != 0 || !InPeriod()) break;
    seen.push_back(MLQ.RECORD.EMPLEADO.str() + ":" + MLQ.RECORD.CONCEPTO.str());
    if (MLQ.RECORD.EMPLEADO == "E1") {
      MLQ.Delete();
      ASSERT_EQ(ErrorCode(), 0);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"E1:0100", "E1:0101", "E1:0102", "E1:0103", "E1:0104",
                                            "E1:0105", "E2:0106", "E2:0107", "E2:0108", "E2:0109",
                                            "E2:0110", "E2:0111"}));
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE EMPLEADO = 'E1' AND PERIODO = '1'"), "0");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE EMPLEADO = 'E2'"), "6");
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE PERIODO = '2'"), "1");
}

TEST_F(WalkTest, RewritingAndDeletingInTurnVisitsEveryRecordOnce) {
  StartWalk();
  std::vector<std::string> seen;
  int n = 0;
  for (;;) {
    MLQ.Next();
    if (ErrorCode() != 0 || !InPeriod()) break;
    seen.push_back(MLQ.RECORD.CONCEPTO.str());
    if (n++ % 2 == 0) {
      MLQ.RECORD.VALOR = MLQ.RECORD.VALOR * 2;
      MLQ.RECORD.HORAS = 0.5;
      MLQ.Put();
      ASSERT_EQ(ErrorCode(), 0);
      // A rewritten record can be rewritten again, then deleted.
      if (MLQ.RECORD.CONCEPTO == "0110") {
        MLQ.RECORD.VALOR = 1;
        MLQ.Put();
        MLQ.Delete();
        ASSERT_EQ(ErrorCode(), 0);
      }
    } else {
      MLQ.Delete();
      ASSERT_EQ(ErrorCode(), 0);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0100", "0101", "0102", "0103", "0104", "0105", "0106",
                                            "0107", "0108", "0109", "0110", "0111"}));
  EXPECT_EQ(Lines(),
            "E1:0100=20/0.5 E1:0102=60/0.5 E1:0104=100/0.5 E1:0999=1/1 "
            "E2:0106=140/0.5 E2:0108=180/0.5 ");
}

TEST_F(WalkTest, RewritingEveryRecordVisitsEachOnce) {
  StartWalk();
  int visits = 0;
  for (;;) {
    MLQ.Next();
    if (ErrorCode() != 0 || !InPeriod()) break;
    ++visits;
    MLQ.RECORD.VALOR += 1000;
    MLQ.Put();
    ASSERT_EQ(ErrorCode(), 0);
  }
  EXPECT_EQ(visits, 12);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ WHERE VALOR > 1000"), "12");
  EXPECT_EQ(db.Value("SELECT MAX(VALOR) FROM MLQ WHERE VALOR < 1000"), "1");
}

// A rewrite stores exactly what the buffer holds, whether the walk took
// the row just before (the key fields' columns may then be left as they
// are, when they hold exactly what the buffer holds) or a get found it:
// each case runs on a line of period 1 that the walk takes and on its twin
// of period 3 that a get finds, stored alike, and both must end alike.
TEST_F(FileTest, ARewriteStoresWhatTheBufferHoldsHoweverTheRowWasRead) {
  struct Case {
    const char* what;
    void (*change)(int pass);  // pass 0, and pass 1 for a second rewrite
    bool twice;
  };
  const Case cases[] = {
      {"nothing", [](int) {}, false},
      {"a value", [](int) { MLQ.RECORD.VALOR = 5; }, false},
      {"a text outside the key", [](int) { MLQ.RECORD.ATR_1 = "Z"; }, false},
      {"the code, trailing spaces only",
       [](int) { MLQ.RECORD.EMPLEADO = std::string(Clip(MLQ.RECORD.EMPLEADO.str())); }, false},
      {"the concept", [](int) { MLQ.RECORD.CONCEPTO = "0900"; }, false},
      {"the concept, then back",
       [](int pass) { MLQ.RECORD.CONCEPTO = pass == 0 ? "0900" : "0100"; }, true},
  };
  for (const char* period : {"1", "3"}) {
    for (int i = 0; i < 6; ++i) {
      db.Exec(std::string("INSERT INTO MLQ (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, EMPLEADO, "
                          "CONCEPTO, VALOR, ATR_1) VALUES ('01', '1', '2026', '12', '") +
              period + "', 'E" + std::to_string(i) + "  ', '0100', 1, 'A')");
    }
  }
  // The case's change of the buffer, rewritten (once, or twice).
  auto Rewrite = [](const Case& c) {
    c.change(0);
    MLQ.Put();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
    if (c.twice) {
      c.change(1);
      MLQ.Put();
      ASSERT_EQ(ErrorCode(), 0) << FileError();
    }
  };
  ASSERT_TRUE(db.session().Begin());
  MLQ.Open();
  // Period 1 by the walk.
  MLQ.ClearToLowest();
  MLQ.RECORD.TIPO_NOM = "01";
  MLQ.RECORD.CLASE_NOM = "1";
  MLQ.RECORD.ANO = "2026";
  MLQ.RECORD.MES = "12";
  MLQ.RECORD.PERIODO = "1";
  MLQ.Set(MLQ.MLQLLAVE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MLQ.Next();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
    Rewrite(c);
  }
  // Period 3 by gets, one line at a time.
  for (int i = 0; i < 6; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    MLQ.Clear();
    MLQ.RECORD.TIPO_NOM = "01";
    MLQ.RECORD.CLASE_NOM = "1";
    MLQ.RECORD.ANO = "2026";
    MLQ.RECORD.MES = "12";
    MLQ.RECORD.PERIODO = "3";
    MLQ.RECORD.EMPLEADO = "E" + std::to_string(i);
    MLQ.RECORD.CONCEPTO = "0100";
    MLQ.Get(MLQ.MLQLLAVE);
    ASSERT_EQ(ErrorCode(), 0) << FileError();
    Rewrite(c);
  }
  MLQ.Close();
  ASSERT_TRUE(db.session().Commit()) << db.session().connection().LastStatus().message();
  const std::string columns =
      "'[' || EMPLEADO || ']', '[' || CONCEPTO || ']', VALOR, '[' || ATR_1 || ']' FROM MLQ "
      "WHERE PERIODO = ";
  const Rows walked = db.Query("SELECT " + columns + "'1' ORDER BY ID");
  EXPECT_EQ(walked, db.Query("SELECT " + columns + "'3' ORDER BY ID"));
  ASSERT_EQ(walked.size(), 6u);
  EXPECT_EQ(walked[1][2], "5");
  EXPECT_EQ(walked[2][3], "[Z]");
  EXPECT_EQ(walked[3][0], "[E3]");
  EXPECT_EQ(walked[4][1], "[0900]");
  EXPECT_EQ(walked[5][1], "[0100]");
}

TEST_F(WalkTest, PutAndDeleteNeedARecordJustRead) {
  StartWalk();
  MLQ.Put();
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  MLQ.Delete();
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  MLQ.Next();
  ASSERT_EQ(ErrorCode(), 0);
  MLQ.Delete();
  ASSERT_EQ(ErrorCode(), 0);
  MLQ.Delete();
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable) << "the record is gone";
  MLQ.Put();
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM MLQ"), "12");
}

// Walks over one employee's lines after another, as the process makes them,
// with lines rewritten and deleted while they are read and other changes
// between the walks: each walk reads exactly what the table holds for that
// employee when it starts, however much the walk before it read ahead.
TEST_F(FileTest, SuccessiveWalksReadWhatTheTableHoldsWhenEachStarts) {
  const std::vector<std::string> employees = {"E00", "E01", "E02", "E03 ", "E04", "E05",
                                              "E06", "E07", "E08", "E09",  "E10", "E11"};
  std::mt19937 rng(20261222);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int next_value = 1;
  for (const std::string& e : employees) {
    const size_t lines = pick(7);
    for (size_t i = 0; i < lines; ++i) {
      db.AddLine(e, "0" + std::to_string(100 + pick(40)), next_value++);
    }
  }
  db.AddLine("E05", "0100", 999, 0, "01", "1", "2");  // another period
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  ASSERT_EQ(ErrorCode(), 0);

  // Every value is written once, so a line is known by its concept and value.
  auto line_of = [](const std::string& cpt, double value) {
    return std::string(Clip(cpt)) + "=" + std::to_string(static_cast<long>(value));
  };
  // The employee's lines of the period, in key order, from the table.
  auto expected = [&](const std::string& employee) {
    struct Line {
      std::string concept_code;
      long id;
      std::string text;
    };
    std::vector<Line> lines;
    for (const auto& r : db.Query("SELECT ID, EMPLEADO, CONCEPTO, VALOR FROM MLQ WHERE "
                                  "PERIODO = '1'")) {
      if (Clip(r[1]) != Clip(employee)) continue;
      lines.push_back({std::string(Clip(r[2])), std::stol(r[0]), line_of(r[2], std::stod(r[3]))});
    }
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
      if (a.concept_code != b.concept_code) return a.concept_code < b.concept_code;
      return a.id < b.id;
    });
    std::vector<std::string> out;
    for (const Line& l : lines) out.push_back(l.text);
    return out;
  };

  // The buffer's payroll and period: those of every line of the walks.
  auto in_period = [] {
    MLQ.RECORD.TIPO_NOM = "01";
    MLQ.RECORD.CLASE_NOM = "1";
    MLQ.RECORD.ANO = "2026";
    MLQ.RECORD.MES = "12";
    MLQ.RECORD.PERIODO = "1";
  };
  size_t at = 0;
  for (int walk = 0; walk < 400; ++walk) {
    // Mostly the next employee, as the process goes; sometimes the same one
    // again, one further back or further on, or one without lines.
    const size_t how = pick(10);
    if (how < 6) {
      at = (at + 1) % employees.size();
    } else if (how == 7) {
      at = pick(employees.size());
    }
    const std::string employee = how == 9 ? "E05A" : employees[at];
    SCOPED_TRACE("walk " + std::to_string(walk) + " over '" + employee + "'");
    const std::vector<std::string> want = expected(employee);

    MLQ.ClearToLowest();
    in_period();
    MLQ.RECORD.EMPLEADO = employee;
    MLQ.Set(MLQ.MLQLLAVE);
    ASSERT_EQ(ErrorCode(), 0);
    // Sometimes a walk stops before the employee's last line.
    const size_t stop = pick(5) == 0 ? pick(4) : 1000;
    std::vector<std::string> seen;
    while (seen.size() < stop) {
      MLQ.Next();
      if (ErrorCode() != 0 || MLQ.RECORD.PERIODO != "1" ||
          !TextEqual(MLQ.RECORD.EMPLEADO, employee)) {
        break;
      }
      seen.push_back(line_of(MLQ.RECORD.CONCEPTO.str(), MLQ.RECORD.VALOR));
      switch (pick(7)) {
        case 0:
        case 1:
          MLQ.Delete();
          ASSERT_EQ(ErrorCode(), 0);
          break;
        case 2:
        case 3:
          MLQ.RECORD.VALOR = next_value++;
          MLQ.Put();
          ASSERT_EQ(ErrorCode(), 0);
          break;
        case 4: {  // the line moves to another employee, often the next one
          const std::string& other =
              employees[pick(2) == 0 ? (at + 1) % employees.size() : pick(employees.size())];
          if (TextEqual(other, employee)) break;
          MLQ.RECORD.EMPLEADO = other;
          MLQ.Put();
          ASSERT_EQ(ErrorCode(), 0);
          break;
        }
        default:
          break;
      }
    }
    ASSERT_EQ(seen,
              std::vector<std::string>(
                  want.begin(), want.begin() + static_cast<long>(std::min(want.size(), stop))));

    // Between walks, now and then, a change elsewhere in the table.
    switch (pick(12)) {
      case 0:  // a new line, for any employee
        MLQ.Clear();
        in_period();
        MLQ.RECORD.EMPLEADO = employees[pick(employees.size())];
        MLQ.RECORD.CONCEPTO = "0" + std::to_string(100 + pick(40));
        MLQ.RECORD.VALOR = next_value++;
        MLQ.Add();
        ASSERT_EQ(ErrorCode(), 0);
        break;
      case 1:
      case 2: {  // a line read by its key, moved to another employee or deleted
        const auto rows = db.Query("SELECT EMPLEADO, CONCEPTO FROM MLQ WHERE PERIODO = '1'");
        if (rows.empty()) break;
        const auto& r = rows[pick(rows.size())];
        MLQ.ClearToLowest();
        in_period();
        MLQ.RECORD.EMPLEADO = r[0];
        MLQ.RECORD.CONCEPTO = r[1];
        MLQ.Get(MLQ.MLQLLAVE);
        ASSERT_EQ(ErrorCode(), 0);
        if (pick(2) == 0) {
          MLQ.RECORD.EMPLEADO = employees[pick(employees.size())];
          MLQ.Put();
        } else {
          MLQ.Delete();
        }
        ASSERT_EQ(ErrorCode(), 0);
        break;
      }
      case 3:  // a pass-through statement that writes
        NVN.Open();
        NVN.Send("UPDATE MLQ SET VALOR = VALOR + 1000000 WHERE CONCEPTO = '0" +
                 std::to_string(100 + pick(40)) + "'");
        ASSERT_EQ(ErrorCode(), 0) << FileError();
        NVN.Close();
        break;
      default:
        break;
    }
  }
  Relate::MLQ.Close();
  ASSERT_TRUE(db.session().Commit());
}

// A walk over many lines reads each batch while it takes the rows of the
// one before (where the driver reads so): a pass-through statement that
// writes in the middle of the walk is seen by every row the walk takes
// after it, none passed over.
TEST_F(FileTest, AWalkTakesWhatAPassThroughWriteLeftInTheRowsAheadOfIt) {
  constexpr int kLines = 300;
  for (int i = 0; i < kLines; ++i) db.AddLine("E1", std::to_string(1000 + i), i + 1);
  ASSERT_TRUE(db.session().Begin());
  Relate::MLQ.Open();
  ASSERT_EQ(ErrorCode(), 0);
  MLQ.ClearToLowest();
  MLQ.RECORD.TIPO_NOM = "01";
  MLQ.RECORD.CLASE_NOM = "1";
  MLQ.RECORD.ANO = "2026";
  MLQ.RECORD.MES = "12";
  MLQ.RECORD.PERIODO = "1";
  MLQ.RECORD.EMPLEADO = "E1";
  MLQ.Set(MLQ.MLQLLAVE);
  ASSERT_EQ(ErrorCode(), 0);
  std::vector<std::string> seen, want;
  for (int i = 0; i < kLines; ++i) {
    want.push_back(std::to_string(1000 + i) + "=" + std::to_string(i + 1 + (i >= 8 ? 100000 : 0)));
  }
  for (;;) {
    MLQ.Next();
    if (ErrorCode() != 0) break;
    seen.push_back(std::string(Clip(MLQ.RECORD.CONCEPTO.str())) + "=" +
                   std::to_string(static_cast<long>(MLQ.RECORD.VALOR)));
    if (seen.size() == 5) {
      NVN.Open();
      NVN.Send("UPDATE MLQ SET VALOR = VALOR + 100000 WHERE CONCEPTO >= '1008'");
      ASSERT_EQ(ErrorCode(), 0) << FileError();
      NVN.Close();
    }
  }
  EXPECT_EQ(seen, want);
  Relate::MLQ.Close();
  ASSERT_TRUE(db.session().Commit());
}

// Streamed adds wait in the file and go out many at a time (on PostgreSQL as
// arrays, one per column): every value reaches its column exactly as a
// single add would write it.
TEST_F(FileTest, StreamedAddsKeepEveryValueExactly) {
  const std::vector<std::string> texts = {"",     " ",    "a\"b",  "a\\b", "\\\"", "{x}",  "a,b",
                                          "NULL", "null", "ÑANDÚ", "'q'",  "ab  ", "  ab", "(1,2)",
                                          "}",    "{",    "\"",    "\\",   "a b"};
  const std::vector<double> values = {0, 0.01, -0.01, 12345678901.23, -99999999999.99, 7.5};
  ASSERT_TRUE(db.session().Begin());
  NVN.Open(kReadWrite | kDenyWrite);
  NVN.Stream();
  for (size_t i = 0; i < texts.size(); ++i) {
    NVN.Clear();
    NVN.RECORD.CONSECUTIVO = static_cast<double>(i);
    NVN.RECORD.EMPLEADO = texts[i];
    NVN.RECORD.ATR_9 = texts[texts.size() - 1 - i];
    NVN.RECORD.VALOR = values[i % values.size()];
    NVN.RECORD.HORAS = 0.1 * static_cast<double>(i);
    if (i % 2 == 0) NVN.RECORD.FECHA = *Date::FromIso("2026-12-" + std::to_string(10 + i));
    NVN.Add();
    ASSERT_EQ(ErrorCode(), 0) << FileError();
  }
  NVN.Close();
  ASSERT_EQ(ErrorCode(), 0) << FileError();
  ASSERT_TRUE(db.session().Commit());

  Relate::NVN.Open();
  NVN.Set();
  size_t i = 0;
  for (NVN.Next(); ErrorCode() == 0; NVN.Next(), ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, texts.size());
    EXPECT_EQ(NVN.RECORD.CONSECUTIVO, static_cast<double>(i));
    EXPECT_TRUE(TextEqual(NVN.RECORD.EMPLEADO, texts[i]))
        << "'" << NVN.RECORD.EMPLEADO.str() << "'";
    EXPECT_TRUE(TextEqual(NVN.RECORD.ATR_9, texts[texts.size() - 1 - i]));
    EXPECT_EQ(NVN.RECORD.VALOR, values[i % values.size()]);
    EXPECT_EQ(NVN.RECORD.HORAS, 0.1 * static_cast<double>(i));
    EXPECT_EQ(NVN.RECORD.FECHA.is_zero(), i % 2 != 0);
    if (i % 2 == 0) {
      EXPECT_EQ(NVN.RECORD.FECHA.iso(), "2026-12-" + std::to_string(10 + i));
    }
  }
  EXPECT_EQ(i, texts.size());
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM NVN WHERE FECHA IS NULL"),
            std::to_string(texts.size() / 2));
  Relate::NVN.Close();
}

TEST_F(FileTest, AddStoresEachTypeInItsColumnForm) {
  Relate::TEV.Open();
  TEV.Clear();
  TEV.RECORD.TIPO_NOM = "01";
  TEV.RECORD.ENVIO = "07";
  TEV.RECORD.HORAS = -0.0;
  TEV.RECORD.VALOR = *Decimal14_2::FromReal(1060.5);
  TEV.RECORD.FECHA = *Date::FromCalendar(2026, 12, 22);
  TEV.RECORD.HORA = *Time::FromClock(9, 30, 5);
  TEV.RECORD.NOVEDADES = 3;
  TEV.Add();
  ASSERT_EQ(ErrorCode(), 0);
  TEV.Clear();
  TEV.Add();  // zero date and time
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(db.Query("SELECT TIPO_NOM, ENVIO, HORAS, VALOR, FECHA, HORA, NOVEDADES, ESTADO "
                     "FROM TEV ORDER BY ID"),
            (Rows{{"01", "07", "0", "1060.5", "2026-12-22", "09:30:05", "3", ""},
                  {"", "", "0", "0", "NULL", "NULL", "0", ""}}));
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV WHERE HORAS < 0"), "0") << "no negative zero";
  // A value that no column can hold is refused, and nothing is added.
  TEV.Clear();
  TEV.RECORD.HORAS = std::nan("");
  TEV.Add();
  EXPECT_EQ(ErrorCode(), kInvalidValue);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "2");
  // Read back through the buffer.
  TEV.Clear();
  TEV.RECORD.TIPO_NOM = "01";
  TEV.RECORD.ENVIO = "07";
  TEV.Get(TEV.TEVLLAVE);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(TEV.RECORD.VALOR.cents(), 106050);
  EXPECT_EQ(TEV.RECORD.FECHA.iso(), "2026-12-22");
  EXPECT_EQ(TEV.RECORD.HORA.text(), "09:30:05");
  EXPECT_EQ(TEV.Records(), 2);
  Relate::TEV.Close();
}

class PassThroughTest : public FileTest {
 protected:
  void SetUp() override {
    AddNvn("E1", "01", "1", "2026", "12", "1", 10);
    AddNvn("E2", "01", "1", "2026", "12", "1", 20);
    AddNvn("E1", "01", "1", "2026", "12", "2", 30);
    AddNvn("E1", "01", "1", "2026", "12", "1", 40);
    AddNvn("E1", "01", "1", "2026", "1", "21", 50);  // joins to the same text
    AddNvn("E1", "02", "1", "2026", "12", "1", 60);
    NVN.Open();
    ASSERT_EQ(ErrorCode(), 0);
  }
  void TearDown() override {
    NVN.Close();
    FileTest::TearDown();
  }
  void AddNvn(const std::string& emp, const std::string& type, const std::string& klass,
              const std::string& year, const std::string& month, const std::string& period,
              double value) {
    db.Exec(
        "INSERT INTO NVN (EMPLEADO, TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, VALOR, "
        "FECHA) VALUES ('" +
        emp + "', '" + type + "', '" + klass + "', '" + year + "', '" + month + "', '" + period +
        "', " + std::to_string(value) + ", '2026-12-15')");
  }
  // Reads the rows of the last statement and deletes each; their values.
  std::vector<double> DeleteEach() {
    std::vector<double> values;
    while (Access::NVN.Next() == 0) {
      values.push_back(NVN.RECORD.VALOR);
      NVN.Delete();
      EXPECT_EQ(ErrorCode(), 0);
    }
    return values;
  }
  std::string Remaining() {
    std::string out;
    for (const auto& r : db.Query("SELECT VALOR FROM NVN ORDER BY ID")) out += r[0] + " ";
    return out;
  }
};

TEST_F(PassThroughTest, RowsOfTheStatementAreReadByNextAndDeletedOneByOne) {
  NVN.Send(
      "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND NVN.ANO || "
      "NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = 'E1'");
  ASSERT_EQ(ErrorCode(), 0);
  // The statement fixes no order: the database picks one.
  std::vector<double> deleted = DeleteEach();
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<double>{10, 40, 50}));
  EXPECT_EQ(Remaining(), "20 30 60 ");
  EXPECT_NE(Access::NVN.Next(), 0) << "the result stays read";
}

TEST_F(PassThroughTest, EveryFieldOfTheRowArrivesInTheBuffer) {
  NVN.Send("SELECT * FROM NVN WHERE VALOR = 20");
  ASSERT_EQ(ErrorCode(), 0);
  NVN.RECORD.ATR_1 = "stale";
  ASSERT_EQ(Access::NVN.Next(), 0);
  EXPECT_EQ(NVN.RECORD.EMPLEADO.str(), "E2");
  EXPECT_EQ(NVN.RECORD.PERIODO.str(), "1");
  EXPECT_EQ(NVN.RECORD.VALOR, 20);
  EXPECT_EQ(NVN.RECORD.FECHA.iso(), "2026-12-15");
  EXPECT_EQ(NVN.RECORD.ATR_1.str(), "") << "fields come from the row only";
  EXPECT_NE(Access::NVN.Next(), 0);
}

TEST_F(PassThroughTest, AStatementWithoutRowsDeletesNothing) {
  NVN.Send("SELECT * FROM NVN WHERE NVN.EMPLEADO = 'NOBODY'");
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_TRUE(DeleteEach().empty());
  EXPECT_EQ(Remaining(), "10 20 30 40 50 60 ");
}

TEST_F(PassThroughTest, AFailingStatementReportsTheDriverTextAndLeavesNoRows) {
  if (OnPostgres()) GTEST_SKIP() << "the driver texts are SQLite's";
  struct Case {
    std::string sql;
    std::string driver_text;  // part of FileError()
  };
  const Case cases[] = {
      {"SELECT * FROM NOPE", "no such table"},
      {"SELECT * FROM NVN WHERE NO_COLUMN = 1", "no such column"},
      {"SELEC * FROM NVN", "syntax error"},
      // Fails while running, not while being prepared.
      {"SELECT * FROM NVN WHERE abs(-9223372036854775807 - 1) > 0", "integer overflow"},
  };
  for (const Case& c : cases) {
    // A result of an earlier statement is not read after a failure.
    NVN.Send("SELECT * FROM NVN");
    ASSERT_EQ(ErrorCode(), 0);
    NVN.Send(c.sql);
    EXPECT_EQ(ErrorCode(), kDriverError) << c.sql;
    EXPECT_EQ(Error(), "File System Error");
    EXPECT_NE(FileError().find(c.driver_text), std::string::npos) << FileError();
    EXPECT_FALSE(FileErrorCode().empty());
    EXPECT_NE(Access::NVN.Next(), 0) << c.sql;
  }
  EXPECT_EQ(Remaining(), "10 20 30 40 50 60 ");
}

TEST_F(FileTest, OperationsOnAClosedFileReportFileNotOpen) {
  ASSERT_FALSE(CPT.is_open());
  CPT.Clear();
  CPT.RECORD.CONCEPTO = "0100";
  const std::function<void()> ops[] = {
      [] { CPT.Get(CPT.CPTLLAVE); },
      [] { CPT.Set(CPT.CPTLLAVE); },
      [] { CPT.Next(); },
      [] { CPT.Add(); },
      [] { CPT.Put(); },
      [] { CPT.Delete(); },
      [] { CPT.Send("SELECT 1"); },
      [] { CPT.Stream(); },
      [] { CPT.Flush(); },
  };
  for (const auto& op : ops) {
    ClearError();
    op();
    EXPECT_EQ(ErrorCode(), kFileNotOpen);
    EXPECT_EQ(Error().rfind("File Not Open", 0), 0u) << Error();
  }
  ClearError();
  EXPECT_EQ(CPT.Records(), -1);
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM CPT"), "0");
  // Closing a closed file is no error.
  CPT.Close();
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(FileTest, OpenChecksTheTableAndCountsRecords) {
  db.AddConcept("0100");
  db.AddConcept("0200");
  CPT.Open();
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(CPT.Records(), 2);
  CPT.Close();
  db.Exec("ALTER TABLE CPT RENAME TO CPT_OLD");
  CPT.Open();
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_FALSE(CPT.is_open());
  // A table without one of the record's columns is refused as well.
  db.Exec("CREATE TABLE CPT (ID INTEGER PRIMARY KEY, CONCEPTO TEXT)");
  CPT.Open();
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_NE(Error().find("NOMBRE"), std::string::npos) << Error();
  // And a thread without a session opens nothing.
  std::thread([] {
    CPT.Open();
    EXPECT_EQ(ErrorCode(), kFileNotOpen);
  }).join();
}

TEST_F(FileTest, AFileLetsGoOfASessionThatCloses) {
  db.AddConcept("0100");
  std::string error;
  {
    std::unique_ptr<Session> other;
    error = Session::Open(db.path(), &other).message();
    ASSERT_TRUE(other) << error;
    Session::SetCurrent(other.get());
    CPT.Open();  // nothing read yet
    ASSERT_EQ(ErrorCode(), 0);
  }
  Session::SetCurrent(&db.session());
  EXPECT_FALSE(CPT.is_open()) << "its session is gone";
  CPT.Clear();
  CPT.RECORD.CONCEPTO = "0100";
  CPT.Get(CPT.CPTLLAVE);
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
}

TEST_F(FileTest, AFileReopenedOnAnotherSessionStaysWithIt) {
  db.AddConcept("0100");
  std::string error;
  std::unique_ptr<Session> first;
  error = Session::Open(db.path(), &first).message();
  ASSERT_TRUE(first) << error;
  Session::SetCurrent(first.get());
  CPT.Open();
  EXPECT_EQ(CPT.Records(), 1);
  Session::SetCurrent(&db.session());
  CPT.Open();  // now on this thread's own session
  ASSERT_EQ(ErrorCode(), 0);
  first.reset();
  EXPECT_TRUE(CPT.is_open()) << "closing the first session leaves the file alone";
  CPT.Clear();
  CPT.RECORD.CONCEPTO = "0100";
  CPT.Get(CPT.CPTLLAVE);
  EXPECT_EQ(ErrorCode(), 0);
  CPT.Close();
}

TEST_F(FileTest, RelationManagerCountsItsUsers) {
  Relate::CPT.Open();
  Relate::CPT.Open();
  Relate::CPT.Close();
  EXPECT_TRUE(CPT.is_open());
  Relate::CPT.Close();
  EXPECT_FALSE(CPT.is_open());
}

TEST_F(FileTest, DenyWriteTakesTheWriteLockFromOtherConnections) {
  if (OnPostgres()) GTEST_SKIP() << "uses a second SQLite connection";
  NVN.Open(kReadWrite | kDenyWrite);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_TRUE(db.session().InTransaction());
  std::unique_ptr<Connection> other;
  const Status opened = OpenSqlite(db.path(), SqliteOptions{false, 50}, &other);
  ASSERT_TRUE(other) << opened.message();
  EXPECT_FALSE(other->Execute("INSERT INTO NVN (EMPLEADO) VALUES ('X')"));
  EXPECT_NE(other->LastStatus().message().find("locked"), std::string::npos)
      << other->LastStatus().message();
  NVN.Close();
  (void)db.session().Rollback();
  EXPECT_TRUE(other->Execute("INSERT INTO NVN (EMPLEADO) VALUES ('X')"))
      << other->LastStatus().message();
}

TEST_F(FileTest, EachThreadHasItsOwnRecordBuffersFilesAndLastError) {
  AddEmp("E1");
  AddEmp("E2");
  Relate::EMP.Open();
  EMP.Clear();
  EMP.RECORD.EMPLEADO = "E1";
  EMP.Get(EMP.EMPLLAVE);
  ASSERT_EQ(ErrorCode(), 0);

  std::string thread_before, thread_after, thread_error;
  bool thread_open_before = true;
  int thread_get_error = -1;
  std::thread t([&] {
    thread_before = EMP.RECORD.EMPLEADO.str();
    thread_open_before = EMP.is_open();
    std::string error;
    std::unique_ptr<Session> session;
    error = Session::Open(db.path(), &session).message();
    ASSERT_TRUE(session) << error;
    Session::SetCurrent(session.get());
    Relate::EMP.Open();
    EMP.Clear();
    EMP.RECORD.EMPLEADO = "E2";
    EMP.Get(EMP.EMPLLAVE);
    thread_after = EMP.RECORD.APELLIDO.str();
    EMP.RECORD.EMPLEADO = "NONE";
    EMP.Get(EMP.EMPLLAVE);
    thread_get_error = ErrorCode();
    Relate::EMP.Close();
    Session::SetCurrent(nullptr);
  });
  t.join();
  EXPECT_EQ(thread_before, "") << "a new thread starts with its own cleared buffer";
  EXPECT_FALSE(thread_open_before);
  EXPECT_EQ(thread_after, "AP-E2");
  EXPECT_EQ(thread_get_error, kRecordNotFound);
  // This thread's buffer, file and last error are untouched.
  EXPECT_EQ(EMP.RECORD.EMPLEADO.str(), "E1");
  EXPECT_EQ(EMP.RECORD.APELLIDO.str(), "AP-E1");
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_TRUE(EMP.is_open());
  EMP.Next();
  EXPECT_EQ(ErrorCode(), 0) << "this thread's file still reads";
  Relate::EMP.Close();
}

// What a walk holds comes from one call per row (ResultRow::Columns): in a
// SQLite file of every text encoding, a file opened before and after its
// encoding was fixed, it gives each column as the calls per column give it,
// texts in UTF-8.
TEST(SqliteColumnsTest, OneCallPerRowGivesWhatTheCallsPerColumnGive) {
  if (OnPostgres()) GTEST_SKIP() << "SQLite files";
  for (const char* encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(std::string(encoding) + (reopened ? ", reopened" : ", as created"));
      TempDir dir;
      std::unique_ptr<Connection> db;
      ASSERT_TRUE(OpenSqlite(dir.File("t.db"), SqliteOptions{}, &db));
      ASSERT_TRUE(db->Execute(std::string("PRAGMA encoding = '") + encoding + "'"));
      ASSERT_TRUE(db->Execute(
          "CREATE TABLE T (A, B, C, D, E, F, G, H); INSERT INTO T VALUES (NULL, 7, 2.5, "
          "'\xC3\x91"
          "and\xC3\xBA', '', 'a' || char(0) || 'b', x'00FF', x'')"))
          << db->LastStatus().message();
      if (reopened) {
        db.reset();
        ASSERT_TRUE(OpenSqlite(dir.File("t.db"), SqliteOptions{}, &db));
      }
      std::unique_ptr<Statement> st;
      ASSERT_TRUE(db->Prepare("SELECT * FROM T", StatementKind::kBounded, &st));
      // Each way of reading on a row of its own: a call per column may
      // convert the value it reads (ColumnText a blob into a text).
      auto step = [&] {
        st->Reset();
        bool row = false;
        return st->Step(&row).ok() && row;
      };
      constexpr int kColumns = 8;
      ASSERT_TRUE(step());
      ColumnData got[kColumns];
      st->Columns(0, kColumns, got);
      std::string bytes[kColumns];
      for (int c = 0; c < kColumns; ++c) bytes[c] = std::string(got[c].bytes);
      EXPECT_EQ(got[3].kind, ColumnKind::kText);
      EXPECT_EQ(bytes[3],
                "\xC3\x91"
                "and\xC3\xBA");
      EXPECT_EQ(bytes[5], std::string("a\0b", 3));
      EXPECT_EQ(got[6].kind, ColumnKind::kBlob);
      // (ColumnText reads a blob of a UTF-16 file as a text of that encoding.)
      if (std::string(encoding) == "UTF-8") {
        EXPECT_EQ(bytes[6], std::string("\0\xFF", 2));
      }
      // Columns from the middle of the row.
      ASSERT_TRUE(step());
      ColumnData tail[3];
      st->Columns(kColumns - 3, 3, tail);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(tail[k].kind, got[kColumns - 3 + k].kind) << k;
        EXPECT_EQ(std::string(tail[k].bytes), bytes[kColumns - 3 + k]) << k;
      }
      // The calls per column.
      ASSERT_TRUE(step());
      for (int c = 0; c < kColumns; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(got[c].kind, st->KindOf(c));
        switch (got[c].kind) {
          case ColumnKind::kNull:
            break;
          case ColumnKind::kInteger:
            EXPECT_EQ(got[c].integer, st->ColumnInt(c));
            break;
          case ColumnKind::kReal:
            EXPECT_EQ(got[c].real, st->ColumnReal(c));
            break;
          case ColumnKind::kText:
          case ColumnKind::kBlob:
            EXPECT_EQ(bytes[c], std::string(st->ColumnText(c)));
            break;
        }
      }
      st->Reset();
    }
  }
}

// An empty text may come as a view without bytes (a held row's, a
// driver's): it binds as an empty text, never as NULL.
TEST(SqliteColumnsTest, AnEmptyTextWithoutBytesBindsAsAnEmptyText) {
  if (OnPostgres()) GTEST_SKIP() << "SQLite's binding";
  std::unique_ptr<Connection> db;
  ASSERT_TRUE(OpenSqlite(":memory:", SqliteOptions{}, &db));
  std::unique_ptr<Statement> st;
  ASSERT_TRUE(db->Prepare("SELECT typeof(?1), typeof(?2)", StatementKind::kBounded, &st));
  st->BindText(1, std::string_view());
  st->BindTextInPlace(2, std::string_view());
  bool row = false;
  ASSERT_TRUE(st->Step(&row));
  ASSERT_TRUE(row);
  EXPECT_EQ(st->ColumnText(0), "text");
  EXPECT_EQ(st->ColumnText(1), "text");
}

}  // namespace
}  // namespace quirv::testing
