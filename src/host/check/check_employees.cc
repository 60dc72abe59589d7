// The employees (EMP) that the pass visits and their vacations (VAC).
#include "host/check/checker.h"
#include "process/vacation_state.h"
#include "process/walk_ends.h"

namespace quirv::host::payroll_check {

namespace {

// Replays the employee pass over EMP, then works out the vacation state of the employees it visits
// from VAC. Employees must run first: it fills pass_, visited_ and first_visit_, which Vacations
// and the line walk rely on. Vacations in turn fills on_vacation_, which decides how the line walk
// settles an employee's lines. Both set at_ to the place in the run where a row is read, so that a
// problem is tied to that moment.
std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

bool Checker::Employees() {
  EmpRecord rec;
  const RecordDesc& d = EmpRecord::Desc();
  const size_t code = FieldIndex(d, "EMPLEADO");
  const size_t type = FieldIndex(d, "TIPO_NOM");
  const size_t klass = FieldIndex(d, "CLASE_NOM");
  struct Holder {
    int64_t id;
    std::optional<std::string> stored;
    std::string shown;
  };
  std::unordered_map<std::string, std::vector<Holder>> holders;
  const TableStatements t = Statements(EMP);
  if (!Read(d, &rec, t.Rows("", true), {}, [&](const CheckedRow& row) {
        holders[KeyOf(row.StoredText(code))].push_back(
            {row.id, row.Stored(code), ShowStoredValue(row.Value(code))});
      })) {
    return false;
  }

  // The pass: from the payroll's place in EMPLLAVE2 order (its type and
  // class as the key compares them), every row until the first whose
  // joined type and class are not the payroll's. That row is read too.
  const std::vector<int>& key = EMP.EMPLLAVE2.fields();
  const std::vector<int> place(key.begin(), key.begin() + 2);
  const std::string from_place =
      "(" + t.FieldsEqual(dialect(), place, 1) + ") OR " + AfterPlace(t, d, place);
  const std::string payroll = process::JoinedPayroll(r_.type, r_.klass);
  std::unordered_set<int64_t> visited_ids;
  bool ended = false;
  size_t left_out = 0;  // the payroll's rows from the one the pass ends at
  int64_t end_id = 0;
  std::string end_code, end_joined;
  std::optional<std::string> end_type;
  const bool ok = Read(
      d, &rec, t.Rows(from_place, false) + KeyOrder(t, key), {r_.type, r_.klass},
      [&](const CheckedRow& row) {
        const bool the_payrolls =
            TextEqual(row.StoredText(type), r_.type) && TextEqual(row.StoredText(klass), r_.klass);
        if (ended) {
          if (the_payrolls) ++left_out;
          return;
        }
        at_ = {2, static_cast<int64_t>(pass_.size()), 0, 0};
        const bool readable = AddUnreadable(d, row,
                                            "the employee pass reads every employee of the payroll "
                                            "and the first after them");
        // The pass compares the type and class as read into EMP:RECORD. A
        // row the pass cannot read stops the run there; its type and
        // class, when they can be read, still say whether it was the
        // payroll's.
        const bool read = readable || (row.Readable(type) && row.Readable(klass));
        const bool goes_on = read ? process::PayrollGoesOn(rec, payroll) : the_payrolls;
        if (!goes_on) {
          ended = true;
          end_id = row.id;
          end_code = std::string(row.StoredText(code));
          end_type = row.Stored(type);
          end_joined = read ? process::JoinedPayroll(rec.TIPO_NOM, rec.CLASE_NOM)
                            : process::JoinedPayroll(row.StoredText(type), row.StoredText(klass));
          if (the_payrolls) ++left_out;
          return;
        }
        const std::string k = KeyOf(row.StoredText(code));
        visited_.insert(k);
        first_visit_.try_emplace(k, pass_.size());
        visited_ids.insert(row.id);
        pass_.push_back({row.id, k});
        AddSuspect(d, row, "EMPLEADO", "employee code");
      });
  if (!ok) return false;
  Prediction& p = report_->prediction;
  const std::string shown_payroll = r_.type + "/" + r_.klass;
  if (!ended) {
    p.pass_end = "the pass ends after the last employee of EMP";
  } else {
    p.pass_end = "the pass ends at EMP ID " + std::to_string(end_id) + ", " + end_code +
                 ": its type and class join to " + Quoted(end_joined);
    if (left_out > 0) {
      const std::string text = "end the employee pass here: its type and class join to " +
                               Quoted(end_joined) + ", not " + Quoted(payroll) + "; " +
                               std::to_string(left_out) + " employee" + (left_out == 1 ? "" : "s") +
                               " of payroll " + shown_payroll + (left_out == 1 ? " is" : " are") +
                               " not visited, this one included";
      p.pass_end += "; " + std::to_string(left_out) + " employee" + (left_out == 1 ? "" : "s") +
                    " of payroll " + shown_payroll + " from it on " +
                    (left_out == 1 ? "is" : "are") + " not visited";
      Add(ProblemKind::kPassEndsEarly, "EMP", end_id, "TIPO_NOM", end_type, text);
    }
  }

  std::vector<std::pair<const Holder*, std::string>> duplicates;
  for (const auto& [k, rows] : holders) {
    if (rows.size() < 2) continue;
    const auto in_pass = std::count_if(
        rows.begin(), rows.end(), [&](const Holder& h) { return visited_ids.count(h.id) != 0; });
    if (in_pass == 0) continue;
    const std::string action =
        in_pass > 1 ? "visit the code " + std::to_string(in_pass) +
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
  std::unordered_set<std::string> unreadable;  // visited codes with a period unreadable
  std::unordered_map<std::string, std::pair<std::pair<int64_t, int64_t>, std::vector<Problem>>>
      first;
  const bool ok = Read(d, &rec, Statements(VAC).Rows("", true), {}, [&](const CheckedRow& row) {
    const std::string key = KeyOf(row.StoredText(code));
    if (visited_.count(key) != 0) {
      groups.try_emplace(key);
      // A code visited more than once has its periods reported at its first visit only.
      at_ = {2, static_cast<int64_t>(first_visit_[key]), 1, 0};
      const bool readable = AddUnreadable(
          d, row, "the vacation state of the employee reads every period of the code");
      if (!readable) unreadable.insert(key);
      // The code's first period in key order, which the visit before it
      // reads as well.
      const auto order = std::make_pair(row.StoredInteger(sequence), row.id);
      // Keeps the lowest pair of CNSVAC and ID, whatever order the rows come in. Rows (3, 10), (1,
      // 12) and (1, 11) replace one another in turn and leave (1, 11).
      auto [f, fresh] = first.try_emplace(key, order, std::vector<Problem>{});
      if (fresh || order < f->second.first) {
        // A readable row stores an empty list, which also clears the problems of an unreadable row
        // it displaces as first.
        f->second = {order, readable ? std::vector<Problem>{} : Capture([&] {
                       AddUnreadable(d, row,
                                     "the vacation state of the employee "
                                     "before this code reads this period");
                     })};
      }
      return;
    }
    // Only codes that no visited employee has get here. Their rows matter just as the row that
    // ends the periods of the code before.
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
  // The vacation state of every code whose periods, and the period after
  // them, a run can read: as the employee pass derives it.
  for (const VisitedEmployee& v : pass_) {
    // A repeated code is derived once. A code skipped here gets no entry in on_vacation_, and the
    // line walk then treats the employee as not on vacation.
    if (unreadable.count(v.key) != 0 || on_vacation_.count(v.key) != 0) continue;
    // The next code in key order, whose first period a run reads to see that this employee's
    // periods are over. The employee is skipped if that code has problems held, or if it is a
    // visited code with any unreadable period, even one that is not its first.
    auto next = groups.upper_bound(v.key);
    if (next != groups.end() && !next->second.problems.empty()) continue;
    if (next != groups.end() && unreadable.count(next->first) != 0) continue;
    // The EMP record is cleared and given just the code before each derivation, and acu is new
    // each time, so nothing carries over from the employee before.
    EMP.Clear();
    EMP.RECORD.EMPLEADO = v.key;
    process::Accumulators acu;
    on_vacation_[v.key] = process::DeriveVacationIndicator(&acu);
  }
  // Hands over the problems held for a visited code's first period, or null for a code that has
  // none in first.
  ReportFollowingRows(&groups, 1, nullptr, [&](const std::string& code) {
    auto f = first.find(code);
    return f == first.end() ? nullptr : &f->second.second;
  });
  return true;
}

}  // namespace quirv::host::payroll_check
