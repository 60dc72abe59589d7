#include "host/report/line_fates.h"

#include <algorithm>
#include <memory>
#include <string>

#include "data/journal_tables.h"
#include "data/records.h"
#include "platform/values/decimal.h"
#include "process/journal_image.h"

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
  std::unique_ptr<Statement> image;
  if (Status s = db.Prepare("SELECT IMAGE FROM " + std::string(zorda::kRunImageTable) +
                                " WHERE RUN = " + db.dialect().Placeholder(1) + " ORDER BY SEQ",
                            &image);
      !s) {
    return s;
  }
  image->BindInt(1, run);
  const RecordDesc& mlq = zorda::MlqRecord::Desc();
  const size_t concept_field = static_cast<size_t>(mlq.Find("CONCEPTO"));
  const size_t value_field = static_cast<size_t>(mlq.Find("VALOR"));
  std::string text, code;
  process::ImageEntry e;
  bool row = false;
  Status s;
  while ((s = image->Step(&row)) && row) {
    text.assign(image->ColumnText(0));
    process::ImageReader rd(text);
    auto bad = [&](const std::string& what) {
      return Status::Error(
          kInvalidValue, "the journal of run " + std::to_string(run) + " cannot be read: " + what);
    };
    while (!rd.AtEnd()) {
      if (!rd.Next(&e)) return bad(rd.error());
      int kind = -1;
      switch (e.tag) {
        case 'E':
        case 'P':
        case 'A':
        case 'T':
          break;
        case 'D':
          kind = e.text == "x"   ? kFateNetted
                 : e.text == "u" ? kFateUnknown
                 : e.text == "n" ? kFateNotPositive
                                 : -2;
          break;
        case 'R':
          kind = kFateRescaled;
          break;
        default:
          return bad(std::string("a record of an unknown kind '") + e.tag + "'");
      }
      if (kind == -2) return bad("a deleted line of an unknown reason '" + e.text + "'");
      if (kind < 0) continue;
      if (e.fields.size() <= std::max(concept_field, value_field)) return bad("a short line");
      code = e.fields[concept_field];
      process::TextAsRead(mlq.fields()[concept_field], &code);
      double value = 0;
      if (kind == kFateRescaled) {
        value = e.valor;
      } else if (!process::ParseReal(e.fields[value_field], &value)) {
        return bad("a line's value");
      }
      int64_t cents = 0;
      if (!CentsOf(value, &cents)) return bad("a line's value that is no amount");
      LineFate& f = Of(fates, code).fates[kind];
      ++f.count;
      f.cents += cents;
    }
  }
  return s;
}

}  // namespace quirv::host::report
