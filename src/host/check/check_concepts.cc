// The concepts (CPT) and the groupings (CAD) that the line walk looks up.
#include "host/check/checker.h"
#include "process/process_options.h"

namespace quirv::host::payroll_check {

// Loads the whole of CPT and CAD into maps keyed by code, and keeps what is wrong with a row aside
// until a line needs that row. Concepts and Groupings must both run before the line walk, which
// looks lines up in their maps and calls ConceptRead and GroupingRead to report the problems held
// for them. Rows that no line looks up therefore stay silent.
bool Checker::Concepts() {
  CptRecord rec;
  const RecordDesc& d = CptRecord::Desc();
  const size_t code = FieldIndex(d, "CONCEPTO");
  return Read(d, &rec, Statements(CPT).Rows("", true), {}, [&](const CheckedRow& row) {
    const std::string key = KeyOf(row.StoredText(code));
    // The first row read for a code wins; a later duplicate is dropped along with its problems.
    if (concepts_.count(key) != 0) return;
    ConceptRow& c = concepts_[key];
    c.id = row.id;
    c.earning = rec.NATURALEZA == "1";
    c.associated = rec.IND_ASOCIADO == "S";
    c.problems = Capture([&] {
      AddUnreadable(d, row, "a line of this concept stops the run when it looks the concept up");
      AddSuspect(d, row, "CONCEPTO", "concept code");
    });
  });
}

// The reported flag makes a concept used by many lines speak once. A code absent from CPT does
// nothing here, since the line walk reports that case itself.
void Checker::ConceptRead(const std::string& key) {
  auto it = concepts_.find(key);
  if (it == concepts_.end() || it->second.reported) return;
  it->second.reported = true;
  Report(&it->second.problems);
}

bool Checker::Groupings() {
  CadRecord rec;
  const RecordDesc& d = CadRecord::Desc();
  const size_t grouping = FieldIndex(d, "AGRUPACION");
  const size_t code = FieldIndex(d, "CONCEPTO");
  const bool ok = Read(d, &rec, Statements(CAD).Rows("", true), {}, [&](const CheckedRow& row) {
    const std::string g = KeyOf(row.StoredText(grouping));
    all_groupings_.insert(g);
    // The insert above must come before this filter: the test after the read needs every grouping
    // of CAD, not just the payroll's.
    if (grouping_known_ && g != grouping_) return;
    // The separator keeps grouping 1 with concept 23 apart from grouping 12 with concept 3. The
    // line walk builds its lookup key the same way.
    const std::string key = g + '\x1f' + KeyOf(row.StoredText(code));
    if (groupings_.count(key) != 0) return;
    groupings_[key].percent = rec.PORCENTAJE;
    groupings_[key].problems = Capture([&] {
      AddUnreadable(d, row, "a grouped line of this concept stops the run at its lookup");
    });
    by_concept_[KeyOf(row.StoredText(code))].push_back(key);
  });
  // A payroll whose CAD holds groupings, none of them the one the option
  // names: no line is grouped, every line becomes a novelty of its own.
  if (!ok || !grouping_known_ || all_groupings_.empty() || all_groupings_.count(grouping_) != 0) {
    return ok;
  }
  Add(ProblemKind::kGroupingUnknown, "CVR", grouping_source_, "VALOR", grouping_text_,
      std::string(process::kGroupingOption.name) + ": '" + grouping_code_ +
          "' names no grouping of CAD: find no grouped line, net nothing and write every line " +
          "of the employees as a novelty of its own");
  return true;
}

// Erasing the entry makes later lines of the concept report nothing. When the grouping is not
// known, the concept's rows in all groupings are reported.
void Checker::GroupingRead(const std::string& concept_key) {
  auto it = by_concept_.find(concept_key);
  if (it == by_concept_.end()) return;
  for (const std::string& key : it->second) Report(&groupings_[key].problems);
  by_concept_.erase(it);
}

}  // namespace quirv::host::payroll_check
