// The checker behind CheckPayroll: what its parts share (the rows a run
// visits, the concepts and groupings it reads, the report being filled) and
// the tools with which each part reads one table as a run reads it. Each
// part is defined beside the tables it reads: check_period.cc (CPR, NVN,
// TEV), check_concepts.cc (CPT, CAD), check_options.cc (the process
// concept's options in CVR), check_employees.cc (EMP, VAC) and
// check_lines.cc (MLQ). Internal to src/host/check.
#ifndef QUIRV_HOST_CHECK_CHECKER_H_
#define QUIRV_HOST_CHECK_CHECKER_H_

#include <algorithm>
#include <array>
#include <cassert>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/dictionary.h"
#include "data/records.h"
#include "host/check/check.h"
#include "host/check/check_report.h"
#include "host/check/checked_rows.h"
#include "platform/files/table_statements.h"
#include "platform/session/session.h"
#include "platform/values/text.h"
#include "process/run_state.h"

namespace quirv::host::payroll_check {

using zorda::CadRecord;
using zorda::CprRecord;
using zorda::CptRecord;
using zorda::CvrRecord;
using zorda::EmpRecord;
using zorda::MlqRecord;
using zorda::NvnRecord;
using zorda::TevRecord;
using zorda::VacRecord;

// A code as the keys compare it: trailing spaces are not significant.
inline std::string KeyOf(std::string_view s) { return std::string(Clip(s)); }

// Leading spaces or a control character other than NUL (NUL is a value that
// no text field holds, reported as such).
inline bool SuspectCode(std::string_view s) {
  if (!s.empty() && s.front() == ' ') return true;
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b != 0 && b < 0x20) || b == 0x7F;
  });
}

// The position of the field `name` in the record, which has it.
inline int FieldOf(const RecordDesc& desc, std::string_view name) {
  const int i = desc.Find(name);
  assert(i >= 0);
  return i;
}
inline size_t FieldIndex(const RecordDesc& desc, std::string_view name) {
  return static_cast<size_t>(FieldOf(desc, name));
}

class Checker {
 public:
  Checker(Session& session, const CheckRequest& request, CheckReport* report)
      : session_(session), db_(session.connection()), r_(request), report_(report) {}

  // The parts in the order of a run's reads; fails when a read failed.
  Status Run() {
    if (PeriodControl() && Concepts() && Options() && Employees() && Groupings() && Vacations() &&
        Lines() && Novelties() && DispatchTotals() && EarlierRun() && Finish()) {
      return Status::Ok();
    }
    return std::move(error_);
  }

 private:
  // Where a read comes in a run: the host's read of CPR (0), the process
  // concept and its options (1), the pass (2: the employee's place in it,
  // then its EMP row 0, its vacations 1, its purge 2, its lines 3 with the
  // line's place in the walk, its net novelty 4), the dispatch totals (3).
  using Order = std::array<int64_t, 4>;
  static constexpr int64_t kAfterTheLines = std::numeric_limits<int64_t>::max();
  // The first read, in the run's order, that stops the run.
  struct Stop {
    Order order;
    std::string table;
    int64_t id = 0;
    std::string why;
  };
  // What the run shows when it stops, from a problem's action.
  static std::string StopText(const std::string& action) {
    const std::string_view prefix = "stop with ";
    return action.rfind(prefix, 0) == 0 ? action.substr(prefix.size()) : action;
  }
  void StopAt(std::string_view table, int64_t id, const std::string& why) {
    if (stop_ && !(at_ < stop_->order)) return;
    stop_ = Stop{at_, std::string(table), id, why};
  }
  // The statements of a dictionary file's table.
  static TableStatements Statements(const File& file) {
    return TableStatements(file.desc(), file.table());
  }
  // The payroll's type and class, then its period: the leading fields of a
  // key, as placeholders 1 to 5.
  static std::vector<int> PeriodFields(const Key& key) {
    return std::vector<int>(key.fields().begin(), key.fields().begin() + 5);
  }
  std::vector<std::string> PeriodValues() const {
    return {r_.type, r_.klass, r_.year, r_.month, r_.period};
  }

  void Add(ProblemKind kind, std::string_view table, int64_t id, std::string_view column,
           std::optional<std::string> value, std::string_view action) {
    std::string shown = value ? ShowStoredValue(StoredValue::Text(*value)) : "NULL";
    report_->Add(kind, table, id, column, std::move(value), std::move(shown), action);
  }
  // A problem with the stored value of a field of the row.
  void Add(ProblemKind kind, const RecordDesc& desc, const CheckedRow& row, size_t field,
           std::string_view action) {
    report_->Add(kind, desc.name(), row.id, desc.fields()[field].name, row.Stored(field),
                 ShowStoredValue(row.Value(field)), action);
  }
  // Every value of the row that its field cannot hold; true when there was
  // none.
  bool AddUnreadable(const RecordDesc& desc, const CheckedRow& row, const std::string& action) {
    for (const UnreadableValue& u : row.unreadable) {
      const std::string_view column = desc.fields()[u.field].name;
      Add(ProblemKind::kUnreadableValue, desc, row, u.field,
          "stop with " + InvalidStoredValueText(desc.name(), column, row.id, u.problem) + ": " +
              u.problem.reason + "; " + action);
    }
    if (!row.unreadable.empty() && !report_->holding()) {
      StopAt(desc.name(), row.id,
             InvalidStoredValueText(desc.name(), desc.fields()[row.unreadable[0].field].name,
                                    row.id, row.unreadable[0].problem));
    }
    return row.unreadable.empty();
  }
  void AddSuspect(const RecordDesc& desc, const CheckedRow& row, std::string_view column,
                  const std::string& meaning) {
    const size_t i = FieldIndex(desc, column);
    if (!row.Readable(i) || !SuspectCode(row.StoredText(i))) return;
    Add(ProblemKind::kSuspectCode, desc, row, i,
        "compare it byte by byte: it matches no " + meaning +
            " written without its leading spaces or control characters");
  }

  // The problems that `add` reports, held back from the report.
  std::vector<Problem> Capture(const std::function<void()>& add) {
    std::vector<Problem> out;
    report_->HoldIn(&out);
    add();
    report_->HoldIn(nullptr);
    return out;
  }
  void Report(std::vector<Problem>* problems) {
    for (Problem& p : *problems) {
      if (p.kind == ProblemKind::kUnreadableValue || p.kind == ProblemKind::kValueOutOfRange) {
        StopAt(p.table, p.id, StopText(*p.action));
      }
      report_->Add(std::move(p));
    }
    problems->clear();
  }

  // The groups of rows that a key walk goes through one employee at a time
  // (the lines of the period, the vacations): the walk over one employee's
  // group also reads the first row of the group after it in key order, to
  // see that its own rows end there. Groups of employees the run visits are
  // checked whole; of the others, only that first row matters.
  struct FirstRow {
    std::string order;   // the later key field, as it compares: a text
    int64_t number = 0;  // or a number
    int64_t id = 0;
    std::vector<Problem> problems;
  };
  using Groups = std::map<std::string, FirstRow>;  // by employee code, in key order
  static void NoteFirst(Groups* groups, const std::string& key, std::string order, int64_t number,
                        int64_t id, const std::function<std::vector<Problem>()>& problems) {
    auto [it, fresh] = groups->try_emplace(key);
    FirstRow& f = it->second;
    if (!fresh && std::tie(f.order, f.number, f.id) <= std::tie(order, number, id)) return;
    f = {std::move(order), number, id, problems()};
  }
  // Reports the first row of every group that follows a visited employee's
  // place in key order and is not itself visited; true when some visited
  // employee's place lies after every group.
  // `sub` is the part of the employee's visit that reads them (1 the
  // vacations, 3 the lines); `reads(i)`: the visit i reads past its own.
  // `first_of(code)`: what stops the run in the first row of a visited
  // code's own group, which the visit before it reads first.
  bool ReportFollowingRows(
      Groups* groups, int64_t sub, const std::function<bool(size_t)>& reads = nullptr,
      const std::function<const std::vector<Problem>*(const std::string&)>& first_of = nullptr) {
    bool past_the_last = false;
    past_the_last_.clear();
    for (size_t i = 0; i < pass_.size(); ++i) {
      if (reads && !reads(i)) continue;
      at_ = {2, static_cast<int64_t>(i), sub, kAfterTheLines};
      auto it = groups->upper_bound(pass_[i].key);
      if (it == groups->end()) {
        past_the_last = true;
        past_the_last_.push_back(i);
      } else if (visited_.count(it->first) == 0) {
        Report(&it->second.problems);
      } else if (first_of) {
        const std::vector<Problem>* first = first_of(it->first);
        if (first != nullptr && !first->empty()) {
          StopAt(first->front().table, first->front().id, StopText(*first->front().action));
        }
      }
    }
    return past_the_last;
  }
  std::vector<size_t> past_the_last_;

  // Reads the rows of `select`, a statement of `desc`'s table.
  bool Read(const RecordDesc& desc, void* record, const std::string& select,
            const std::vector<std::string>& values,
            const std::function<void(const CheckedRow&)>& each) {
    Status read = ReadCheckedRows(db_, desc, select, record, values, each);
    if (read) return true;
    error_ = Status::Database("cannot read " + desc.name() + ": " + read.message(), read.detail());
    return false;
  }

  // The period control record that the host loads into CPR:RECORD.
  bool PeriodControl();

  // CPT is small: every row is read once, and the first of each code (the
  // one a get by CPTLLAVE finds) is kept with what could not be read.
  struct ConceptRow {
    int64_t id = 0;
    bool earning = false;           // NATURALEZA "1": a netted line adds to the net
    bool associated = false;        // IND_ASOCIADO "S"
    std::vector<Problem> problems;  // reported only for a concept a run reads
    bool reported = false;
  };
  bool Concepts();
  // The concept's row is read by a run: its problems are reported, once.
  void ConceptRead(const std::string& key);

  // The process concept and its options, read as the process driver reads
  // them, through O_VARCPT.
  bool Options();

  // Every EMP row: the employee pass walks them in EMPLLAVE2 order from the
  // payroll's place and ends at the first whose joined type and class are
  // not the payroll's; a code that two rows hold is one employee to the
  // keys.
  bool Employees();
  // The rows of `key` (positions of a record's fields) as a key walk orders
  // them.
  std::string KeyOrder(const TableStatements& t, const std::vector<int>& key) const {
    std::string order = " ORDER BY ";
    for (int i : key) order += t.KeyColumn(dialect(), i) + ", ";
    return order + kIdColumn;
  }

  // The condition that the fields `place` of a row (leading fields of a
  // key), taken together as the key orders them, come after the
  // parameters 1, 2, ...: the rows a key walk reaches when it leaves the
  // ones that equal them.
  std::string AfterPlace(const TableStatements& t, const RecordDesc& desc,
                         const std::vector<int>& place) const {
    std::string columns, position;
    for (size_t k = 0; k < place.size(); ++k) {
      columns += (k > 0 ? ", " : "") + t.KeyColumn(dialect(), place[k]);
      position +=
          (k > 0 ? ", " : "") + dialect().KeyExpr(desc.fields()[static_cast<size_t>(place[k])],
                                                  dialect().Placeholder(static_cast<int>(k) + 1));
    }
    return dialect().RowAfter("(" + columns + ")", "(" + position + ")");
  }

  // CAD is small as well: the first row of each grouping and concept.
  struct GroupingRow {
    std::vector<Problem> problems;
    double percent = 0;
  };
  bool Groupings();
  void GroupingRead(const std::string& concept_key);

  // The period's lines, in one statement, in key order: each visited
  // employee's walk goes through its own and ends where the joined texts
  // differ.
  bool Lines();
  // The values that the walked lines and the nets put in NVN and TEV.
  void ComputedValues();

  // Every VAC row: the visited employees' are read whole, and of each
  // other employee the first, when it follows a visited one's.
  bool Vacations();

  // The novelties that the purge deletes: the payroll's, of the period,
  // of the employees the pass visits, whatever their dispatch and concept.
  bool Novelties();

  bool DispatchTotals();

  // The journaled run of the payroll period that stands, whose novelties
  // the purge deletes, when a rerun loses what it did or its journal is
  // forgotten (process/standing_run.h): what a rerun loses of the lines that
  // run consumed, and the undo that avoids it. Nothing without the journal.
  bool EarlierRun();

  // The prediction up to the stop, if any; the report lists the problems by
  // kind, then by table and row.
  bool Finish();

  const Dialect& dialect() const { return db_.dialect(); }

  Session& session_;
  Connection& db_;
  const CheckRequest& r_;
  CheckReport* report_;
  Status error_;  // the read that failed

  std::unordered_map<std::string, ConceptRow> concepts_;
  std::unordered_set<std::string> visited_;
  // The employees the pass visits, in its order.
  struct VisitedEmployee {
    int64_t id;
    std::string key;
  };
  std::vector<VisitedEmployee> pass_;
  std::unordered_map<std::string, size_t> first_visit_;  // its place in pass_
  // The vacation indicator of each visited code whose vacations a run can
  // read.
  std::unordered_map<std::string, uint8_t> on_vacation_;
  Order at_{};
  std::optional<Stop> stop_;
  std::vector<Order> walked_;  // the lines the walks settle, where
  process::Options options_;
  // What the walks compute, employee by employee: the nets, and the values
  // and hours written as novelties of their own.
  double nets_values_ = 0;  // the positive nets written
  size_t nets_ = 0;
  double novelty_values_ = 0, novelty_hours_ = 0;
  size_t novelties_ = 0;  // lines written as novelties of their own
  bool distribution_ = false;
  std::unordered_set<std::string> all_groupings_;  // every grouping code of CAD
  std::string process_concept_;
  bool grouping_known_ = false;
  std::string grouping_;
  std::string grouping_text_;    // Cpt_Agr_Liq as O_VARCPT returned it
  std::string grouping_code_;    // and as the lookups take it
  int64_t grouping_source_ = 0;  // its CVR row
  std::unordered_map<std::string, GroupingRow> groupings_;
  std::unordered_map<std::string, std::vector<std::string>> by_concept_;
};

}  // namespace quirv::host::payroll_check

#endif  // QUIRV_HOST_CHECK_CHECKER_H_
