#include "host/report/line_fates.h"

#include <algorithm>
#include <memory>
#include <string>

#include "data/journal_tables.h"
#include "data/records.h"
#include "platform/values/decimal.h"
#include "process/journal_image.h"
#include "process/journal_reader.h"

namespace quirv::host::report {
namespace {

ConceptFates& Of(std::vector<ConceptFates>* fates, const std::string& code) {
  auto at =
      std::lower_bound(fates->begin(), fates->end(), code,
                       [](const ConceptFates& f, const std::string& c) { return f.code < c; });
  if (at == fates->end() || at->code != code) {
    ConceptFates f;
    f.code = code;
    at = fates->insert(at, std::move(f));
  }
  return *at;
}

// A value as cents, as quirv shows money; false when it is none.
bool CentsOf(double v, int64_t* cents) {
  const auto d = Decimal14_2::FromReal(v);
  if (!d) return false;
  *cents = d->cents();
  return true;
}

}  // namespace

Status ReadLineFates(Connection& db, int64_t run, std::vector<ConceptFates>* fates) {
  // The journal is read as undo and trace read it: checked whole first.
  process::JournalReader journal(db, run);
  if (Status s = journal.Open(); !s) return s;
  const RecordDesc& mlq = zorda::MlqRecord::Desc();
  const size_t concept_field = static_cast<size_t>(mlq.Find("CONCEPTO"));
  const size_t value_field = static_cast<size_t>(mlq.Find("VALOR"));
  std::string code;
  process::JournalRecord r;
  for (;;) {
    bool found = false;
    if (Status s = journal.Next(&r, &found); !s) return s;
    if (!found) return Status::Ok();
    const process::ImageEntry& e = r.e;
    // A line whose delete or rewrite a trigger skipped stayed as it was.
    if (e.kept) continue;
    using process::DeleteReason;
    int kind = -1;
    if (e.tag == process::ImageTag::kLineDeleted) {
      kind = e.Is(DeleteReason::kNetted)          ? kFateNetted
             : e.Is(DeleteReason::kUnknownConcept) ? kFateUnknown
                                                   : kFateNotPositive;
    } else if (e.tag == process::ImageTag::kLineRescaled) {
      kind = kFateRescaled;
    }
    if (kind < 0) continue;
    code = e.fields[concept_field];
    process::TextAsRead(mlq.fields()[concept_field], &code);
    double value = 0;
    if (kind == kFateRescaled) {
      value = e.valor;
    } else if (!process::ParseReal(e.fields[value_field], &value)) {
      return Status::Error(kInvalidValue, journal.Refusal("a line's value is not a number"));
    }
    int64_t cents = 0;
    if (!CentsOf(value, &cents)) {
      return Status::Error(kInvalidValue, journal.Refusal("a line's value is no amount"));
    }
    LineFate& f = Of(fates, code).fates[kind];
    ++f.count;
    f.cents += cents;
  }
}

}  // namespace quirv::host::report
