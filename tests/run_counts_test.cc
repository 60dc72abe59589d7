// The run's report accounts for every line: on random payrolls, in both
// modes, the line counts add up to the period's lines of the visited
// employees and agree with what NVN and MLQ hold afterwards, and the
// employee counts with the payroll's employees.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// The period's lines of the payroll 01/1 whose employee is among its EMP
// rows, as SQL.
const std::string kVisitedLines =
    "FROM MLQ WHERE TIPO_NOM = '01' AND CLASE_NOM = '1' AND ANO = '2026' AND MES = '12' "
    "AND PERIODO = '1' AND EMPLEADO IN (SELECT EMPLEADO FROM EMP WHERE TIPO_NOM = '01' "
    "AND CLASE_NOM = '1')";

int64_t Count(PayrollDb& db, const std::string& sql) { return std::stoll(db.Value(sql)); }

TEST(RunCountsTest, EveryLineAndEmployeeIsAccountedFor) {
  std::mt19937 random(20261224);
  int64_t seen_on_vacation = 0, seen_rescaled = 0;
  for (int round = 0; round < 6; ++round) {
    const bool dist = round % 2 == 1;
    const int employees = 5 + static_cast<int>(random() % 30);
    const int lines = employees * (1 + static_cast<int>(random() % 15));
    SCOPED_TRACE("round " + std::to_string(round) + (dist ? " distribution" : " net") + ", " +
                 std::to_string(employees) + " employees, " + std::to_string(lines) + " lines");
    TempDir dir;
    PayrollDb db;
    ASSERT_EQ(RunCommand(dir, {"demo", "--db", db.path(), "--employees", std::to_string(employees),
                               "--lines", std::to_string(lines), "--seed",
                               std::to_string(random() % 1000)})
                  .status,
              0);
    // Some lines not positive, and some of an employee of no payroll row.
    const int every = 3 + static_cast<int>(random() % 5);
    db.Exec("UPDATE MLQ SET VALOR = -VALOR WHERE ID % " + std::to_string(every) + " = 0");
    db.Exec("UPDATE MLQ SET EMPLEADO = 'NOBODY' WHERE ID % 17 = 5");

    const int64_t walked = Count(db, "SELECT COUNT(*) " + kVisitedLines);
    const int64_t unknown = Count(
        db, "SELECT COUNT(*) " + kVisitedLines + " AND CONCEPTO NOT IN (SELECT CONCEPTO FROM CPT)");
    const int64_t not_positive = Count(db, "SELECT COUNT(*) " + kVisitedLines +
                                               " AND CONCEPTO IN (SELECT CONCEPTO FROM CPT) "
                                               "AND NOT (VALOR > 0)");
    const int64_t payroll_employees =
        Count(db, "SELECT COUNT(*) FROM EMP WHERE TIPO_NOM = '01' AND CLASE_NOM = '1'");

    Payroll p;
    p.concept_code = dist ? "9100" : "9000";
    const CommandOutcome o = RunCommand(dir, RunArguments(db.path(), p, {"--batch", "--json"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const auto report = nlohmann::json::parse(o.out);
    const auto& l = report["lines"];
    const auto& e = report["employees"];
    const int64_t novelties = l["novelties"], rescaled = l["rescaled"], netted = l["netted"];
    EXPECT_EQ(novelties + rescaled + netted + l["deleted_unknown_concept"].get<int64_t>() +
                  l["deleted_not_positive"].get<int64_t>(),
              walked);
    EXPECT_EQ(l["deleted_unknown_concept"], unknown);
    EXPECT_EQ(l["deleted_not_positive"], not_positive);
    if (dist) {
      EXPECT_EQ(netted, 0);
    } else {
      EXPECT_EQ(rescaled, 0);
    }
    // Lines that became novelties or were rescaled stay; the others went.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) " + kVisitedLines), novelties + rescaled);
    const int64_t written = Count(db, "SELECT COUNT(*) FROM NVN WHERE ENVIO = '01'");
    EXPECT_EQ(written, report["novelties"].get<int64_t>());
    EXPECT_EQ(written, novelties + e["net_novelties"].get<int64_t>());
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM NVN WHERE CONCEPTO = '" + p.concept_code + "'"),
              e["net_novelties"]);
    EXPECT_EQ(e["visited"], payroll_employees);
    EXPECT_EQ(e["net_novelties"].get<int64_t>() + e["net_not_positive"].get<int64_t>() +
                  e["on_vacation"].get<int64_t>(),
              payroll_employees);
    if (!dist) {
      EXPECT_GT(netted, 0);
    }
    seen_on_vacation += e["on_vacation"].get<int64_t>();
    seen_rescaled += rescaled;
    // The one-line summary gives the short form of the same counts.
    db.Exec("DELETE FROM NVN; DELETE FROM TEV");
    const CommandOutcome line =
        RunCommand(dir, RunArguments(db.path(), p, {"--batch", "--dry-run"}));
    ASSERT_EQ(line.status, 0) << line.err;
    EXPECT_NE(line.out.find("; employees: " + std::to_string(payroll_employees) + " visited, " +
                            std::to_string(e["on_vacation"].get<int64_t>()) + " on vacation"),
              std::string::npos)
        << line.out;
  }
  // The rounds reached every way out.
  EXPECT_GT(seen_on_vacation, 0);
  EXPECT_GT(seen_rescaled, 0);
}

}  // namespace
}  // namespace quirv::testing
