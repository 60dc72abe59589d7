// The process concept and its options (CVR), judged by the process's own
// reading of them.
#include "host/check/checker.h"
#include "platform/values/number_text.h"
#include "process/process_options.h"

namespace quirv::host::payroll_check {

bool Checker::Options() {
  if (r_.concept_code.empty()) return true;
  process_concept_ = std::string(CutChars(r_.concept_code, 4));
  if (concepts_.count(KeyOf(process_concept_)) == 0) {
    Add(ProblemKind::kUnknownProcessConcept, "CPT", 0, "CONCEPTO", process_concept_,
        "show \"Concepto No Ubicado " + process_concept_ + "\" and write nothing (exit status 5)");
    return true;
  }
  at_ = {1, 0, 0, 0};
  ConceptRead(KeyOf(process_concept_));

  CvrRecord rec;
  const RecordDesc& d = CvrRecord::Desc();
  const size_t variable = FieldIndex(d, "VARIABLE");
  const size_t key = FieldIndex(d, "LLAVE");
  std::vector<std::pair<int64_t, CvrRecord>> rows;
  struct OptionRow {
    std::string variable, key;
    std::vector<Problem> problems;
  };
  std::vector<OptionRow> read;  // in ID order, the first of equal keys first
  const TableStatements t = Statements(CVR);
  const std::string select = t.Rows(t.FieldsEqual(dialect(), {FieldOf(d, "CONCEPTO")}, 1), true);
  if (!this->Read(d, &rec, select, {process_concept_}, [&](const CheckedRow& row) {
        read.push_back(
            {std::string(row.StoredText(variable)), std::string(row.StoredText(key)), Capture([&] {
               AddUnreadable(d, row, "the run reads the process concept's options");
             })});
        rows.emplace_back(row.id, rec);
      })) {
    return false;
  }
  // O_VARCPT gets the first row of the payroll's key, or, when there is
  // none, the first of the blank key: only those rows are read.
  const std::string payroll_key = process::PayrollKey(r_.type, r_.klass);
  bool readable = true;
  for (const process::OptionQuery* q :
       {&process::kDebugOption, &process::kRoundingOption, &process::kHoursOption,
        &process::kGroupingOption, &process::kNetOption}) {
    auto first = [&](std::string_view k) -> OptionRow* {
      for (OptionRow& r : read) {
        if (TextEqual(r.variable, q->name) && TextEqual(r.key, k)) return &r;
      }
      return nullptr;
    };
    OptionRow* r = q->per_payroll && !IsBlank(payroll_key) ? first(payroll_key) : nullptr;
    if (r == nullptr) r = first("");
    if (r == nullptr) continue;
    readable &= r->problems.empty();
    Report(&r->problems);
  }
  if (!readable) return true;  // the options themselves cannot be read

  const std::string payroll = process::PayrollKey(r_.type, r_.klass);
  // The row an option's value came from, for the report.
  auto source = [&](const process::OptionQuery& query) -> int64_t {
    int64_t blank = 0;
    for (const auto& [id, cvr] : rows) {
      if (!TextEqual(cvr.VARIABLE.view(), query.name)) continue;  // NOLINT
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
           process::DistributionMode(options) ? "keep its first character, S: distribution mode"
                                              : "take net mode (only S selects distribution mode)");
  }

  grouping_ = KeyOf(process::Grouping(options));
  grouping_known_ = true;
  distribution_ = process::DistributionMode(options);
  options_ = options;
  grouping_source_ = source(process::kGroupingOption);
  grouping_text_ = texts.grouping;
  grouping_code_ = std::string(Clip(process::Grouping(options)));
  return true;
}

}  // namespace quirv::host::payroll_check
