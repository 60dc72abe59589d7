// The employees (EMP) that the pass visits and their vacations (VAC).
#include "host/check/checker.h"

namespace quirv::host::payroll_check {

bool Checker::Employees() {
  EmpRecord rec;
  const RecordDesc& d = EmpRecord::Desc();
  const size_t code = FieldIndex(d, "EMPLEADO");
  const size_t type = FieldIndex(d, "TIPO_NOM");
  const size_t klass = FieldIndex(d, "CLASE_NOM");
  struct Holder {
    int64_t id;
    bool in_payroll;
    std::optional<std::string> stored;
    std::string shown;
  };
  std::unordered_map<std::string, std::vector<Holder>> holders;
  // The first employee after the payroll's in EMPLLAVE2 order: the pass
  // reads it to see that the payroll ends there.
  using Place = std::tuple<std::string, std::string, std::string, int64_t>;
  const std::pair<std::string, std::string> payroll(KeyOf(r_.type), KeyOf(r_.klass));
  std::optional<Place> next_place;
  std::vector<Problem> next_problems;
  const bool ok = Read(d, &rec, Statements(EMP).Rows("", true), {}, [&](const CheckedRow& row) {
    const bool in_payroll =
        TextEqual(row.StoredText(type), r_.type) && TextEqual(row.StoredText(klass), r_.klass);
    const std::string key = KeyOf(row.StoredText(code));
    holders[key].push_back(
        {row.id, in_payroll, row.Stored(code), ShowStoredValue(row.Value(code))});
    if (!in_payroll) {
      Place place{KeyOf(row.StoredText(type)), KeyOf(row.StoredText(klass)), key, row.id};
      if (std::make_pair(std::get<0>(place), std::get<1>(place)) > payroll &&
          (!next_place || place < *next_place)) {
        next_place = place;
        next_problems = Capture([&] {
          AddUnreadable(d, row,
                        "the employee pass reads the first employee after the payroll's "
                        "to see that the payroll ends there");
        });
      }
      return;
    }
    visited_.insert(key);
    AddUnreadable(d, row, "the employee pass reads every employee of the payroll");
    AddSuspect(d, row, "EMPLEADO", "employee code");
  });
  if (!ok) return false;
  Report(&next_problems);
  std::vector<std::pair<const Holder*, std::string>> duplicates;
  for (const auto& [key, rows] : holders) {
    if (rows.size() < 2) continue;
    const auto in_payroll =
        std::count_if(rows.begin(), rows.end(), [](const Holder& h) { return h.in_payroll; });
    if (in_payroll == 0) continue;
    const std::string action =
        in_payroll > 1 ? "visit the code " + std::to_string(in_payroll) +
                             " times: each visit purges the novelties the one before wrote"
                       : "share the code's vacations (VAC) with an employee of another payroll";
    for (const Holder& h : rows) duplicates.emplace_back(&h, action);
  }
  std::sort(duplicates.begin(), duplicates.end(),
            [](const auto& a, const auto& b) { return a.first->id < b.first->id; });
  for (const auto& [h, action] : duplicates) {
    report_->Add(ProblemKind::kDuplicateEmployee, "EMP", h->id, "EMPLEADO", h->stored, h->shown,
                 action);
  }
  return true;
}

bool Checker::Vacations() {
  VacRecord rec;
  const RecordDesc& d = VacRecord::Desc();
  const size_t code = FieldIndex(d, "EMPLEADO");
  const size_t sequence = FieldIndex(d, "CNSVAC");
  Groups groups;
  const bool ok = Read(d, &rec, Statements(VAC).Rows("", true), {}, [&](const CheckedRow& row) {
    const std::string key = KeyOf(row.StoredText(code));
    if (visited_.count(key) != 0) {
      groups.try_emplace(key);
      AddUnreadable(d, row, "the vacation state of the employee reads every period of the code");
      return;
    }
    const int64_t number = row.StoredInteger(sequence);
    NoteFirst(&groups, key, "", number, row.id, [&] {
      return Capture([&] {
        AddUnreadable(d, row,
                      "the vacation state of the employee before this code reads this "
                      "period to see that the employee's periods end there");
      });
    });
  });
  if (!ok) return false;
  ReportFollowingRows(&groups);
  return true;
}

}  // namespace quirv::host::payroll_check
