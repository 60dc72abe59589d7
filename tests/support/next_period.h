// A second payroll period for the tests that compare a run with the one
// before: the lines of period 1 as they were before its run, again in
// period 2 with their values changed line by line, and its period control
// record.
#ifndef QUIRV_TESTS_SUPPORT_NEXT_PERIOD_H_
#define QUIRV_TESTS_SUPPORT_NEXT_PERIOD_H_

#include <map>
#include <string>

#include "data/records.h"
#include "support/test_support.h"

namespace quirv::testing {

// The columns of MLQ but its ID, each as itself or as the SQL expression
// that `instead` gives for it.
inline std::string MlqColumns(const std::map<std::string, std::string>& instead = {}) {
  std::string cols;
  for (const FieldInfo& f : zorda::MlqRecord::Desc().fields()) {
    const auto other = instead.find(std::string(f.name));
    cols += cols.empty() ? "" : ", ";
    cols += other == instead.end() ? std::string(f.name) : other->second;
  }
  return cols;
}

// Keeps the lines of MLQ in `table`, before a run changes them.
inline void KeepLines(PayrollDb& db, const std::string& table) {
  db.Exec("CREATE TABLE " + table + " AS SELECT " + MlqColumns() + " FROM MLQ");
}

// Adds the kept lines of period 1 as period 2's, each value raised by 0%
// to 20% by the line's ATR_1, and period 2's CPR row.
inline void AddPeriodTwo(PayrollDb& db, const std::string& table) {
  db.Exec("INSERT INTO MLQ (" + MlqColumns() + ") SELECT " +
          MlqColumns({{"PERIODO", "'2'"}, {"VALOR", "VALOR * (1 + (LENGTH(ATR_1) % 5) * 0.05)"}}) +
          " FROM " + table + " WHERE PERIODO = '1'");
  db.Exec(
      "INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INICIAL, F_FINAL, "
      "MES_CONTABLE, F_CIERRE) SELECT TIPO_NOM, CLASE_NOM, ANO, MES, '2', F_INICIAL, F_FINAL, "
      "MES_CONTABLE, F_CIERRE FROM CPR WHERE PERIODO = '1'");
}

}  // namespace quirv::testing

#endif  // QUIRV_TESTS_SUPPORT_NEXT_PERIOD_H_
