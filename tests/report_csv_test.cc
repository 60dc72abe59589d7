// The payroll register's CSV (quirv report --csv) on random demo payrolls:
// every figure equals the same figure worked out here from the rows of the
// tables, read one by one: the novelties by concept and by employee, the
// totals, what became of the lines (from the lines before and after the
// run), and the comparison with the run of the period before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/records.h"
#include "platform/values/decimal.h"
#include "support/next_period.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using Csv = std::vector<std::vector<std::string>>;

// RFC 4180: fields split at commas, quoted fields with "" for a quote,
// records ended by CR LF.
Csv ParseCsv(const std::string& text, std::string* error) {
  Csv rows;
  std::vector<std::string> row;
  std::string field;
  size_t i = 0;
  const std::string bom = "\xEF\xBB\xBF";
  if (text.compare(0, bom.size(), bom) == 0) i = bom.size();
  bool quoted = false, was_quoted = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty() && !was_quoted) {
      quoted = was_quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      was_quoted = false;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      was_quoted = false;
      ++i;
    } else if (c == '\n' || c == '\r') {
      *error = "a bare line break at byte " + std::to_string(i);
      return {};
    } else {
      field += c;
    }
  }
  if (quoted || !field.empty() || !row.empty()) *error = "the last record is not ended";
  return rows;
}

int64_t Cents(const std::string& real_text) {
  const auto d = Decimal14_2::FromReal(std::strtod(real_text.c_str(), nullptr));
  EXPECT_TRUE(d.has_value()) << real_text;
  return d ? d->cents() : 0;
}

std::string Plain(int64_t cents) {
  const auto d = Decimal14_2::FromCents(cents);
  EXPECT_TRUE(d.has_value()) << cents;
  return d ? d->text() : "";
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What this test works out from the rows of the tables for one run.
struct Expected {
  std::map<std::string, std::tuple<int64_t, int64_t, int64_t>> concepts;  // count, value, hours
  std::map<std::string, std::tuple<int64_t, int64_t, int64_t, int64_t>>
      employees;  // earnings, deductions, net, count
  int64_t earnings = 0, deductions = 0, nets = 0;
  std::map<std::string, int64_t> nets_by_employee;  // employees with novelties
};

class ReportCsvTest : public ::testing::TestWithParam<std::tuple<int, const char*>> {
 protected:
  // The lines of the payroll period by MLQ ID: concept, value, hours.
  std::map<std::string, std::vector<std::string>> Lines(const std::string& period) {
    std::map<std::string, std::vector<std::string>> lines;
    for (const auto& r :
         db.Query("SELECT ID, CONCEPTO, VALOR, HORAS FROM MLQ WHERE PERIODO = '" + period + "'")) {
      lines[r[0]] = {r[1], r[2], r[3]};
    }
    return lines;
  }

  Expected Figures(const std::string& period, const std::string& process) {
    std::map<std::string, bool> earning;  // concept: adds to the net
    for (const auto& r : db.Query("SELECT CONCEPTO, NATURALEZA FROM CPT")) {
      earning[Trimmed(r[0])] = Trimmed(r[1]) == "1";
    }
    Expected x;
    for (const auto& r :
         db.Query("SELECT EMPLEADO, CONCEPTO, VALOR, HORAS FROM NVN WHERE TIPO_NOM = '01' AND "
                  "CLASE_NOM = '1' AND ANO = '2026' AND MES = '12' AND ENVIO = '01' AND "
                  "PERIODO = '" +
                  period + "'")) {
      const std::string employee = r[0], concept_code = Trimmed(r[1]);
      const int64_t cents = Cents(r[2]);
      auto& [count, value, hours] = x.concepts[concept_code];
      ++count;
      value += cents;
      hours += Cents(r[3]);
      auto& [earn, deduct, net, novelties] = x.employees[employee];
      ++novelties;
      x.nets_by_employee[employee] += 0;
      if (concept_code == process) {
        net += cents;
        x.nets += cents;
        x.nets_by_employee[employee] += cents;
      } else if (earning[concept_code]) {
        earn += cents;
        x.earnings += cents;
      } else {
        deduct += cents;
        x.deductions += cents;
      }
    }
    for (const auto& r :
         db.Query("SELECT EMPLEADO FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '1'")) {
      x.employees.emplace(r[0], std::make_tuple(0, 0, 0, 0));
    }
    return x;
  }

  Csv Report(int run, const std::vector<std::string>& extra = {}) {
    const std::string file = dir.File("report-" + std::to_string(run) + ".csv");
    std::vector<std::string> args = {"report", "--db", db.path(), "--run", std::to_string(run),
                                     "--csv",  file};
    args.insert(args.end(), extra.begin(), extra.end());
    const CommandOutcome o = RunCommand(dir, args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string error;
    Csv csv = ParseCsv(ReadWholeFile(file), &error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(csv.empty());
    return csv;
  }

  // The CSV's rows of `section`, by `item` (and `kind` for the lines).
  static std::map<std::string, std::vector<std::string>> Section(const Csv& csv,
                                                                 const std::string& section) {
    std::map<std::string, std::vector<std::string>> rows;
    for (size_t i = 1; i < csv.size(); ++i) {
      EXPECT_EQ(csv[i].size(), csv[0].size()) << i;
      if (csv[i][0] != section) continue;
      const std::string key = section == "lines" ? csv[i][1] + "/" + csv[i][3] : csv[i][1];
      EXPECT_TRUE(rows.emplace(key, csv[i]).second) << "twice: " << key;
    }
    return rows;
  }

  void Run(const std::string& period) {
    Payroll p;
    p.period = period;
    p.concept_code = process;
    const CommandOutcome o = RunCommand(dir, RunArguments(db.path(), p));
    ASSERT_EQ(o.status, 0) << o.err << o.out;
  }

  void ExpectFigures(const Csv& csv, const Expected& x) {
    ASSERT_FALSE(csv.empty());
    const std::vector<std::string> header = {
        "section",  "item",       "name", "kind",   "concept", "count",   "value", "hours",
        "earnings", "deductions", "net",  "before", "change",  "flagged", "text",  "detail"};
    EXPECT_EQ(csv[0], header);
    const auto run = Section(csv, "run");
    int64_t novelties = 0;
    for (const auto& [code, figures] : x.concepts) novelties += std::get<0>(figures);
    EXPECT_EQ(run.at("novelties_now")[14], std::to_string(novelties));
    EXPECT_EQ(run.at("novelties_written")[14], std::to_string(novelties));
    EXPECT_EQ(run.at("process_concept")[14], process);
    const auto totals = Section(csv, "total");
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals.at("earnings")[6], Plain(x.earnings));
    EXPECT_EQ(totals.at("deductions")[6], Plain(x.deductions));
    EXPECT_EQ(totals.at("nets")[6], Plain(x.nets));
    const auto concepts = Section(csv, "concept");
    ASSERT_EQ(concepts.size(), x.concepts.size());
    for (const auto& [code, figures] : x.concepts) {
      SCOPED_TRACE(code);
      ASSERT_EQ(concepts.count(code), 1u);
      const auto& row = concepts.at(code);
      EXPECT_EQ(row[5], std::to_string(std::get<0>(figures)));
      EXPECT_EQ(row[6], Plain(std::get<1>(figures)));
      EXPECT_EQ(row[7], Plain(std::get<2>(figures)));
      EXPECT_EQ(row[3], code == process ? "net"
                        : Trimmed(db.Value("SELECT NATURALEZA FROM CPT WHERE CONCEPTO = '" + code +
                                           "'")) == "1"
                            ? "earning"
                            : "deduction");
    }
    const auto employees = Section(csv, "employee");
    ASSERT_EQ(employees.size(), x.employees.size());
    for (const auto& [code, figures] : x.employees) {
      SCOPED_TRACE(code);
      ASSERT_EQ(employees.count(code), 1u);
      const auto& row = employees.at(code);
      EXPECT_EQ(row[8], Plain(std::get<0>(figures)));
      EXPECT_EQ(row[9], Plain(std::get<1>(figures)));
      EXPECT_EQ(row[10], Plain(std::get<2>(figures)));
      EXPECT_EQ(row[5], std::to_string(std::get<3>(figures)));
    }
  }

  // What became of the lines of `before` (MLQ ID: concept, value, hours),
  // by concept and fate, from the lines after the run.
  std::map<std::string, std::pair<int64_t, int64_t>> Fates(
      const std::map<std::string, std::vector<std::string>>& before,
      const std::map<std::string, std::vector<std::string>>& after, const Expected& x) {
    std::set<std::string> known;
    for (const auto& r : db.Query("SELECT CONCEPTO FROM CPT")) known.insert(Trimmed(r[0]));
    std::map<std::string, std::pair<int64_t, int64_t>> fates;
    for (const auto& [id, line] : before) {
      const std::string code = Trimmed(line[0]);
      const auto now = after.find(id);
      std::string fate;
      int64_t cents = Cents(line[1]);
      if (now == after.end()) {
        fate = known.count(code) == 0                       ? "deleted_unknown_concept"
               : std::strtod(line[1].c_str(), nullptr) <= 0 ? "deleted_not_positive"
                                                            : "netted";
      } else if (now->second != line) {
        fate = "rescaled";
        cents = Cents(now->second[1]);
      } else {
        continue;
      }
      auto& [count, value] = fates[code + "/" + fate];
      ++count;
      value += cents;
    }
    for (const auto& [code, figures] : x.concepts) {
      if (code == process) continue;
      fates[code + "/own_novelty"] = {std::get<0>(figures), std::get<1>(figures)};
    }
    return fates;
  }

  void ExpectFates(const Csv& csv,
                   const std::map<std::string, std::pair<int64_t, int64_t>>& fates) {
    const auto lines = Section(csv, "lines");
    EXPECT_EQ(lines.size(), fates.size());
    for (const auto& [key, figures] : fates) {
      SCOPED_TRACE(key);
      ASSERT_EQ(lines.count(key), 1u);
      EXPECT_EQ(lines.at(key)[5], std::to_string(figures.first));
      EXPECT_EQ(lines.at(key)[6], Plain(figures.second));
    }
  }

  TempDir dir;
  PayrollDb db;
  std::string process = "9000";
};

TEST_P(ReportCsvTest, EveryFigureEqualsTheTablesAndThePeriodBefore) {
  const auto [seed, concept_code] = GetParam();
  process = concept_code;
  ASSERT_EQ(RunCommand(dir, {"demo", "--db", db.path(), "--employees", "40", "--lines", "400",
                             "--seed", std::to_string(seed)})
                .status,
            0);
  KeepLines(db, "MLQ_NEXT");
  const auto lines_before = Lines("1");
  Run("1");
  const Expected first = Figures("1", process);
  const Csv csv1 = Report(1);
  ExpectFigures(csv1, first);
  ExpectFates(csv1, Fates(lines_before, Lines("1"), first));
  EXPECT_TRUE(Section(csv1, "employee_change").empty());

  // Period 2: the lines of period 1 again, of values changed by up to 20%
  // by line, one employee's lines moved to a new employee.
  db.Exec("UPDATE MLQ_NEXT SET EMPLEADO = 'E9999999' WHERE EMPLEADO = 'E0000002'");
  db.Exec(
      "INSERT INTO EMP (EMPLEADO, APELLIDO, NOMBRE, TIPO_NOM, CLASE_NOM) VALUES "
      "('E9999999', 'NUEVO', 'ANA', '01', '1')");
  AddPeriodTwo(db, "MLQ_NEXT");
  const auto lines_before2 = Lines("2");
  Run("2");
  const Expected second = Figures("2", process);
  for (const std::string threshold : {"10", "2.5", "0"}) {
    SCOPED_TRACE(threshold);
    const Csv csv2 = Report(2, {"--threshold", threshold});
    ExpectFigures(csv2, second);
    ExpectFates(csv2, Fates(lines_before2, Lines("2"), second));

    const auto changes = Section(csv2, "employee_change");
    std::set<std::string> with_novelties;
    for (const auto& [e, net] : first.nets_by_employee) with_novelties.insert(e);
    for (const auto& [e, net] : second.nets_by_employee) with_novelties.insert(e);
    EXPECT_EQ(changes.size(), with_novelties.size());
    int flagged = 0;
    for (const std::string& e : with_novelties) {
      SCOPED_TRACE(e);
      ASSERT_EQ(changes.count(e), 1u);
      const auto& row = changes.at(e);
      const bool then = first.nets_by_employee.count(e) > 0;
      const bool now = second.nets_by_employee.count(e) > 0;
      const int64_t before = then ? first.nets_by_employee.at(e) : 0;
      const int64_t after = now ? second.nets_by_employee.at(e) : 0;
      EXPECT_EQ(row[11], then ? Plain(before) : "");
      EXPECT_EQ(row[6], now ? Plain(after) : "");
      EXPECT_EQ(row[12], Plain(after - before));
      const double limit = std::strtod(threshold.c_str(), nullptr);
      const bool changed = before == 0 ? after != 0
                                       : std::abs(static_cast<double>(after - before)) * 100.0 >
                                             limit * std::abs(static_cast<double>(before));
      const std::string flag = !then ? "new" : !now ? "missing" : changed ? "changed" : "";
      EXPECT_EQ(row[13], flag);
      flagged += flag.empty() ? 0 : 1;
    }
    EXPECT_GT(flagged, 0);
    EXPECT_EQ(changes.at("E9999999")[13], "new");
    EXPECT_EQ(changes.at("E0000002")[13], "missing");
    const auto by_concept = Section(csv2, "concept_change");
    std::set<std::string> codes;
    for (const auto& [c, f] : first.concepts) codes.insert(c);
    for (const auto& [c, f] : second.concepts) codes.insert(c);
    EXPECT_EQ(by_concept.size(), codes.size());
    for (const std::string& c : codes) {
      SCOPED_TRACE(c);
      ASSERT_EQ(by_concept.count(c), 1u);
      const int64_t then = first.concepts.count(c) ? std::get<1>(first.concepts.at(c)) : 0;
      const int64_t now = second.concepts.count(c) ? std::get<1>(second.concepts.at(c)) : 0;
      EXPECT_EQ(by_concept.at(c)[11], Plain(then));
      EXPECT_EQ(by_concept.at(c)[6], Plain(now));
    }
  }
}

// Net mode (9000) and distribution mode (9100), on three payrolls.
INSTANTIATE_TEST_SUITE_P(Payrolls, ReportCsvTest,
                         ::testing::Values(std::make_tuple(11, "9000"), std::make_tuple(12, "9000"),
                                           std::make_tuple(13, "9100")),
                         [](const auto& info) {
                           return "Seed" + std::to_string(std::get<0>(info.param)) + "Concept" +
                                  std::get<1>(info.param);
                         });

}  // namespace
}  // namespace quirv::testing

namespace quirv::testing {
namespace {

// A name that a CSV reader or a terminal could take for something else:
// commas, quotes, a line break, a formula, an escape sequence.
TEST(ReportHostileTextTest, CsvQuotesItAndTheTextEscapesAndCutsIt) {
  TempDir dir;
  PayrollDb db;
  ASSERT_EQ(
      RunCommand(dir, {"demo", "--db", db.path(), "--employees", "4", "--lines", "30"}).status, 0);
  const std::string chr = OnPostgres() ? "CHR" : "CHAR";
  db.Exec("UPDATE EMP SET APELLIDO = '=1+2, \"A\"' || " + chr + "(13) || " + chr +
          "(10) || 'B' || " + chr +
          "(27) || '[31mROJO LARGO LARGO LARGO', NOMBRE = 'ANA' "
          "WHERE EMPLEADO = 'E0000001'");
  ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);
  const std::string file = dir.File("r.csv");
  ASSERT_EQ(RunCommand(dir, {"report", "--db", db.path(), "--run", "1", "--csv", file}).status, 0);
  std::string error;
  const Csv csv = ParseCsv(ReadWholeFile(file), &error);
  ASSERT_EQ(error, "");
  bool found = false;
  for (const auto& row : csv) {
    ASSERT_EQ(row.size(), csv[0].size());
    if (row[0] == "employee" && row[1] == "E0000001") {
      found = true;
      EXPECT_EQ(row[2], "'=1+2, \"A\"\\r\\nB\\x1b[31mROJO LARGO LARGO LARGO ANA");
    }
  }
  EXPECT_TRUE(found);

  const CommandOutcome text = RunCommand(dir, {"report", "--db", db.path(), "--run", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.out.find('\r'), std::string::npos);
  // Cut to 30 characters in the table.
  EXPECT_NE(text.out.find("E0000001  =1+2, \"A\"\\r\\nB\\x1b[31mROJO LARGO LA\u2026 (13 more)"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace quirv::testing
