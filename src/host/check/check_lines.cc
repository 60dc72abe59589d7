// The period's liquidation lines (MLQ), as the line walk reads them.
#include "host/check/checker.h"

namespace quirv::host::payroll_check {
namespace {

constexpr const char* kFollowingLine =
    "the line walk of the employee before this code reads this line to see that the "
    "employee's lines end there";

}  // namespace

bool Checker::Lines() {
  MlqRecord rec;
  const RecordDesc& d = MlqRecord::Desc();
  const size_t employee = FieldIndex(d, "EMPLEADO");
  const size_t code = FieldIndex(d, "CONCEPTO");
  const size_t value = FieldIndex(d, "VALOR");
  Groups groups;
  std::string last_visited;
  // In the order the database finds them fastest: the key's, through its
  // index.
  const TableStatements t = Statements(MLQ);
  const std::vector<int>& key = MLQ.MLQLLAVE.fields();
  const bool ok =
      Read(d, &rec, t.Rows(t.FieldsEqual(dialect(), PeriodFields(MLQ.MLQLLAVE), 1), false),
           PeriodValues(), [&](const CheckedRow& row) {
             const std::string employee_key = KeyOf(row.StoredText(employee));
             if (visited_.count(employee_key) == 0) {
               NoteFirst(&groups, employee_key, KeyOf(row.StoredText(code)), 0, row.id,
                         [&] { return Capture([&] { AddUnreadable(d, row, kFollowingLine); }); });
               Add(ProblemKind::kLineNotVisited, d, row, employee,
                   "leave the line as it is: no employee of the payroll has this code");
               AddSuspect(d, row, "EMPLEADO", "employee code");
               return;
             }
             if (employee_key != last_visited) {  // the lines come by employee, mostly
               groups.try_emplace(employee_key);
               last_visited = employee_key;
             }
             if (!AddUnreadable(d, row, "the line walk reads every line of the employee")) return;
             AddSuspect(d, row, "CONCEPTO", "concept code");
             const std::string concept_key = KeyOf(rec.CONCEPTO.view());
             if (concepts_.count(concept_key) == 0) {
               Add(ProblemKind::kLineConceptUnknown, d, row, code,
                   "delete the line without a word: its concept is not in CPT");
               return;
             }
             ConceptRead(concept_key);
             if (!(rec.VALOR > 0)) {
               Add(ProblemKind::kLineNotPositive, d, row, value,
                   "delete the line without a word: its value is not positive");
               return;
             }
             GroupingRead(concept_key);
           });
  if (!ok) return false;
  if (!ReportFollowingRows(&groups)) return true;
  // A walk that goes past the period's last line reads the first line
  // after the period in MLQLLAVE order.
  return Read(d, &rec, t.FirstAfterKeyPrefix(dialect(), key, 5), PeriodValues(),
              [&](const CheckedRow& row) { AddUnreadable(d, row, kFollowingLine); });
}

}  // namespace quirv::host::payroll_check
