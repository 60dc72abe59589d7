#include "host/check/payroll_check.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "data/dictionary.h"
#include "data/records.h"
#include "host/check/checked_rows.h"
#include "platform/files/table_statements.h"
#include "platform/values/number_text.h"
#include "platform/values/text.h"
#include "process/process_options.h"

namespace quirv::host {
namespace {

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
std::string KeyOf(std::string_view s) { return std::string(Clip(s)); }

// Leading spaces or a control character other than NUL (NUL is a value that
// no text field holds, reported as such).
bool SuspectCode(std::string_view s) {
  if (!s.empty() && s.front() == ' ') return true;
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b != 0 && b < 0x20) || b == 0x7F;
  });
}

// The position of the field `name` in the record, which has it.
int FieldOf(const RecordDesc& desc, std::string_view name) {
  const int i = desc.Find(name);
  assert(i >= 0);
  return i;
}
size_t FieldIndex(const RecordDesc& desc, std::string_view name) {
  return static_cast<size_t>(FieldOf(desc, name));
}

constexpr const char* kFollowingLine =
    "the line walk of the employee before this code reads this line to see that the "
    "employee's lines end there";

class Checker {
 public:
  Checker(Session& session, const CheckRequest& request, CheckReport* report)
      : db_(session.connection()), r_(request), report_(report) {}

  bool Run(std::string* error) {
    error_ = error;
    return PeriodControl() && Concepts() && Options() && Employees() && Groupings() && Lines() &&
           Vacations() && Novelties() && DispatchTotals() && Finish();
  }

 private:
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
    for (Problem& p : *problems) report_->Add(std::move(p));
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
  bool ReportFollowingRows(Groups* groups) {
    bool past_the_last = false;
    for (const std::string& v : visited_) {
      auto it = groups->upper_bound(v);
      if (it == groups->end()) {
        past_the_last = true;
      } else if (visited_.count(it->first) == 0) {
        Report(&it->second.problems);
      }
    }
    return past_the_last;
  }

  // Reads the rows of `select`, a statement of `desc`'s table.
  bool Read(const RecordDesc& desc, void* record, const std::string& select,
            const std::vector<std::string>& values,
            const std::function<void(const CheckedRow&)>& each) {
    std::string why;
    if (ReadCheckedRows(db_, desc, select, record, values, each, &why)) return true;
    *error_ = "cannot read " + desc.name() + ": " + why;
    return false;
  }

  // The period control record that the host loads into CPR:RECORD.
  bool PeriodControl() {
    CprRecord rec;
    const RecordDesc& d = CprRecord::Desc();
    bool found = false;
    const TableStatements t = Statements(CPR);
    const std::string select = t.Rows(t.FieldsEqual(dialect(), CPR.CPRLLAVE.fields(), 1), true);
    const bool ok = Read(d, &rec, select, PeriodValues(), [&](const CheckedRow& row) {
      if (found) return;  // the host reads the first in key order
      found = true;
      AddUnreadable(d, row, "the host reads this record before the run");
      const size_t start = FieldIndex(d, "F_INICIAL");
      const size_t end = FieldIndex(d, "F_FINAL");
      if (row.Readable(start) && rec.F_INICIAL.is_zero()) {
        Add(ProblemKind::kPeriodDateMissing, "CPR", row.id, "F_INICIAL", std::nullopt,
            "take the zero date as the start: every vacation ever recorded overlaps the period");
      }
      if (row.Readable(end) && rec.F_FINAL.is_zero()) {
        Add(ProblemKind::kPeriodDateMissing, "CPR", row.id, "F_FINAL", std::nullopt,
            "write every novelty with a NULL date (NVN.FECHA) and count every vacation "
            "that has begun as overlapping");
      }
      if (row.Readable(start) && row.Readable(end) && !rec.F_INICIAL.is_zero() &&
          !rec.F_FINAL.is_zero() && rec.F_FINAL.day_number() < rec.F_INICIAL.day_number()) {
        Add(ProblemKind::kPeriodDatesReversed, d, row, start,
            "take a period that ends (" + rec.F_FINAL.iso() +
                ") before it starts: the vacation states come out wrong");
      }
    });
    if (ok && !found) {
      Add(ProblemKind::kNoPeriodControl, "CPR", 0, "", std::nullopt,
          "refuse to start: no period control record for type " + r_.type + ", class " + r_.klass +
              ", year " + r_.year + ", month " + r_.month + ", period " + r_.period +
              " (exit status 1)");
    }
    return ok;
  }

  // CPT is small: every row is read once, and the first of each code (the
  // one a get by CPTLLAVE finds) is kept with what could not be read.
  struct ConceptRow {
    int64_t id = 0;
    std::vector<Problem> problems;  // reported only for a concept a run reads
    bool reported = false;
  };
  bool Concepts() {
    CptRecord rec;
    const RecordDesc& d = CptRecord::Desc();
    const size_t code = FieldIndex(d, "CONCEPTO");
    return Read(d, &rec, Statements(CPT).Rows("", true), {}, [&](const CheckedRow& row) {
      const std::string key = KeyOf(row.StoredText(code));
      if (concepts_.count(key) != 0) return;
      ConceptRow& c = concepts_[key];
      c.id = row.id;
      c.problems = Capture([&] {
        AddUnreadable(d, row, "a line of this concept stops the run when it looks the concept up");
        AddSuspect(d, row, "CONCEPTO", "concept code");
      });
    });
  }
  // The concept's row is read by a run: its problems are reported, once.
  void ConceptRead(const std::string& key) {
    auto it = concepts_.find(key);
    if (it == concepts_.end() || it->second.reported) return;
    it->second.reported = true;
    Report(&it->second.problems);
  }

  // The process concept and its options, read as the process driver reads
  // them, through O_VARCPT.
  bool Options() {
    if (r_.concept_code.empty()) return true;
    process_concept_ = std::string(CutChars(r_.concept_code, 4));
    if (concepts_.count(KeyOf(process_concept_)) == 0) {
      Add(ProblemKind::kUnknownProcessConcept, "CPT", 0, "CONCEPTO", process_concept_,
          "show \"Concepto No Ubicado " + process_concept_ + "\" and write nothing");
      return true;
    }
    ConceptRead(KeyOf(process_concept_));

    CvrRecord rec;
    const RecordDesc& d = CvrRecord::Desc();
    bool readable = true;
    std::vector<std::pair<int64_t, CvrRecord>> rows;
    const TableStatements t = Statements(CVR);
    const std::string select = t.Rows(t.FieldsEqual(dialect(), {FieldOf(d, "CONCEPTO")}, 1), true);
    if (!Read(d, &rec, select, {process_concept_}, [&](const CheckedRow& row) {
          readable &= AddUnreadable(d, row, "the run reads the process concept's options");
          rows.emplace_back(row.id, rec);
        })) {
      return false;
    }
    if (!readable) return true;  // the options themselves cannot be read

    const std::string payroll = process::PayrollKey(r_.type, r_.klass);
    // The row an option's value came from, for the report.
    auto source = [&](const process::OptionQuery& query) -> int64_t {
      int64_t blank = 0;
      for (const auto& [id, cvr] : rows) {
        if (!TextEqual(cvr.VARIABLE.view(), query.name)) continue;
        if (query.per_payroll && !IsBlank(payroll) && TextEqual(cvr.LLAVE.view(), payroll)) {
          return id;
        }
        if (IsBlank(cvr.LLAVE.view()) && blank == 0) blank = id;
      }
      return blank;
    };
    auto option = [&](const process::OptionQuery& query, const std::string& value,
                      const std::string& action) {
      Add(ProblemKind::kOptionNotRecognised, "CVR", source(query), "VALOR", value,
          std::string(query.name) + ": " + action);
    };

    // The options as the process driver reads them, and what the run makes
    // of each.
    const process::OptionTexts texts = process::ReadOptionTexts(process_concept_, payroll);
    const process::Options options = process::OptionsOf(texts);

    bool number = true;
    TextToNumber(texts.debug, &number);
    if (!IsBlank(texts.debug) && !number) {
      option(process::kDebugOption, texts.debug,
             process::TracesOn(options) ? "take it as a number other than 0: trace prompts on"
                                        : "take it as 0: no trace prompts");
    }

    if (!IsBlank(texts.rounding) && !process::RoundingPower(texts.rounding)) {
      option(process::kRoundingOption, texts.rounding,
             process::RoundingPower(options)
                 ? "keep its first 4 characters and round the netted values to the nearest " +
                       std::string(Clip(options.REDONDEO.view()))
                 : "leave every netted value unrounded");
    }

    if (!IsBlank(texts.net) && !process::SelectsDistribution(texts.net)) {
      option(process::kNetOption, texts.net,
             process::DistributionMode(options)
                 ? "keep its first character, S: distribution mode"
                 : "take net mode (only S selects distribution mode)");
    }

    grouping_ = KeyOf(process::Grouping(options));
    grouping_known_ = true;
    return true;
  }

  // Every EMP row: the payroll's are visited by a run, and a code that two
  // rows hold is one employee to the keys.
  bool Employees() {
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

  // CAD is small as well: the first row of each grouping and concept.
  struct GroupingRow {
    std::vector<Problem> problems;
  };
  bool Groupings() {
    CadRecord rec;
    const RecordDesc& d = CadRecord::Desc();
    const size_t grouping = FieldIndex(d, "AGRUPACION");
    const size_t code = FieldIndex(d, "CONCEPTO");
    return Read(d, &rec, Statements(CAD).Rows("", true), {}, [&](const CheckedRow& row) {
      const std::string g = KeyOf(row.StoredText(grouping));
      if (grouping_known_ && g != grouping_) return;
      const std::string key = g + '\x1f' + KeyOf(row.StoredText(code));
      if (groupings_.count(key) != 0) return;
      groupings_[key].problems = Capture([&] {
        AddUnreadable(d, row, "a grouped line of this concept stops the run at its lookup");
      });
      by_concept_[KeyOf(row.StoredText(code))].push_back(key);
    });
  }
  void GroupingRead(const std::string& concept_key) {
    auto it = by_concept_.find(concept_key);
    if (it == by_concept_.end()) return;
    for (const std::string& key : it->second) Report(&groupings_[key].problems);
    by_concept_.erase(it);
  }

  // The period's lines, in one statement.
  bool Lines() {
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

  // Every VAC row: the visited employees' are read whole, and of each
  // other employee the first, when it follows a visited one's.
  bool Vacations() {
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

  // The novelties that the purge deletes: the payroll's, of the period,
  // of the payroll's employees, whatever their dispatch and concept.
  bool Novelties() {
    NvnRecord rec;
    const RecordDesc& d = NvnRecord::Desc();
    const size_t employee = FieldIndex(d, "EMPLEADO");
    const size_t code = FieldIndex(d, "CONCEPTO");
    const size_t dispatch = FieldIndex(d, "ENVIO");
    // The purge's condition: the payroll, its period joined as one text,
    // and the codes of the payroll's employees.
    const TableStatements t = Statements(NVN);
    const TableStatements e = Statements(EMP);
    const Dialect& sql = dialect();
    const std::vector<int> payroll = {FieldOf(d, "TIPO_NOM"), FieldOf(d, "CLASE_NOM")};
    const std::vector<int> period = {FieldOf(d, "ANO"), FieldOf(d, "MES"), FieldOf(d, "PERIODO")};
    const RecordDesc& emp = EMP.desc();
    const std::string payroll_codes =
        e.KeyValues(sql, FieldOf(emp, "EMPLEADO"),
                    e.FieldsEqual(sql, {FieldOf(emp, "TIPO_NOM"), FieldOf(emp, "CLASE_NOM")}, 1));
    const std::string condition = t.FieldsEqual(sql, payroll, 1) + " AND " + t.Joined(sql, period) +
                                  " = " + sql.Placeholder(3) + " AND " +
                                  t.KeyColumn(sql, static_cast<int>(employee)) + " IN " +
                                  payroll_codes;
    std::string key;
    std::unordered_map<std::string, const std::string*> actions;
    return Read(
        d, &rec, t.Rows(condition, false), {r_.type, r_.klass, r_.year + r_.month + r_.period},
        [&](const CheckedRow& row) {
          if (!AddUnreadable(d, row, "the purge reads every novelty it deletes")) return;
          // A rerun's purge may delete millions: one action text for
          // each dispatch and concept.
          key.assign(row.StoredText(dispatch)).append(1, '\x1f').append(row.StoredText(code));
          auto it = actions.find(key);
          if (it == actions.end()) {
            const std::string* text =
                report_->Action("delete it before the employee's lines are walked (dispatch " +
                                std::string(row.StoredText(dispatch)) + ", concept " +
                                std::string(row.StoredText(code)) + ")");
            it = actions.emplace(key, text).first;
          }
          report_->Add(ProblemKind::kNoveltyPurged, d.name(), row.id, d.fields()[employee].name,
                       row.Stored(employee), ShowStoredValue(row.Value(employee)), it->second);
        });  // the report orders them
  }

  bool DispatchTotals() {
    if (r_.dispatch.empty()) return true;
    TevRecord rec;
    const RecordDesc& d = TevRecord::Desc();
    std::vector<std::string> values = PeriodValues();
    values.push_back(r_.dispatch);
    const size_t dispatch = FieldIndex(d, "ENVIO");
    const TableStatements t = Statements(TEV);
    return Read(d, &rec, t.Rows(t.FieldsEqual(dialect(), TEV.TEVLLAVE.fields(), 1), true), values,
                [&](const CheckedRow& row) {
                  Add(ProblemKind::kDispatchExists, d, row, dispatch,
                      "add a second totals record for the dispatch when it writes novelties");
                });
  }

  // The report lists the problems by kind, then by table and row.
  bool Finish() {
    report_->Sort();
    return true;
  }

  const Dialect& dialect() const { return db_.dialect(); }

  Connection& db_;
  const CheckRequest& r_;
  CheckReport* report_;
  std::string* error_ = nullptr;

  std::unordered_map<std::string, ConceptRow> concepts_;
  std::unordered_set<std::string> visited_;
  std::string process_concept_;
  bool grouping_known_ = false;
  std::string grouping_;
  std::unordered_map<std::string, GroupingRow> groupings_;
  std::unordered_map<std::string, std::vector<std::string>> by_concept_;
};

}  // namespace

bool CheckPayroll(Session& session, const CheckRequest& request, CheckReport* report,
                  std::string* error) {
  return Checker(session, request, report).Run(error);
}

}  // namespace quirv::host
