/*
 * Reads the option texts of a concept, turns them into the Options group and answers the questions
 * that the steps put to it. Texts pass from ReadOptionTexts through OptionsOf, which converts only
 * the debug text to a number; the others are judged when they are consulted, so an unknown
 * rounding factor just leaves values as they are.
 */
#include "process/process_options.h"

#include <cmath>

#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "platform/values/text.h"
#include "routines/velni.h"

namespace quirv::process {

std::string PayrollKey(std::string_view type, std::string_view klass) { return Join(type, klass); }

std::string AskOption(const OptionQuery& option, std::string_view concept_code,
                      std::string_view payroll) {
  if (option.per_payroll) return O_VARCPT(option.name, payroll, "Nm", concept_code, option.flag);
  return O_VARCPT(option.name, "No", "No", concept_code, option.flag);
}

OptionTexts ReadOptionTexts(std::string_view concept_code, std::string_view payroll) {
  OptionTexts t;
  t.debug = AskOption(kDebugOption, concept_code, payroll);
  t.rounding = AskOption(kRoundingOption, concept_code, payroll);
  t.hours = AskOption(kHoursOption, concept_code, payroll);
  t.grouping = AskOption(kGroupingOption, concept_code, payroll);
  t.net = AskOption(kNetOption, concept_code, payroll);
  return t;
}

Options OptionsOf(const OptionTexts& texts) {
  Options o;
  o.DEBUG = DebugSwitch(texts.debug);
  o.REDONDEO = texts.rounding;
  o.GRB_HRS = texts.hours;
  o.AGR_LIQ = texts.grouping;
  o.NETO = texts.net;
  return o;
}

uint8_t DebugSwitch(std::string_view text) {
  const double v = TextToNumber(text);
  if (v == 0) return 0;
  // The range and the fraction are tested before the cast, since 0.5 would be cut to 0 and turn
  // the traces off; 0.5, 256 and -1 all fall through to 1.
  if (v >= 1 && v <= 255 && v == std::floor(v)) return static_cast<uint8_t>(v);
  return 1;
}

bool TracesOn(const Options& options) { return options.DEBUG != 0; }

bool SelectsDistribution(std::string_view net) { return net == "S"; }

bool DistributionMode(const Options& options) { return SelectsDistribution(options.NETO.view()); }

std::optional<int> RoundingPower(std::string_view factor) {
  if (factor == "1") return 0;
  if (factor == "10") return 1;
  if (factor == "100") return 2;
  if (factor == "1000") return 3;
  return std::nullopt;
}

std::optional<int> RoundingPower(const Options& options) {
  // The field is padded with spaces and factors are compared whole, so "10  " has to be clipped to
  // match "10".
  return RoundingPower(Clip(options.REDONDEO.view()));
}

double RoundedValue(double value, const Options& options) {
  const std::optional<int> power = RoundingPower(options);
  if (!power) return value;
  // With factor "1", 2.4999999999999996 is taken as 2.5 at 15 digits and rounds to 3, not 2.
  const auto d = Decimal::FromReal(value, 15);
  if (!d) return value;  // not a finite number: nothing to round
  const auto r = d->RoundToPowerOfTen(*power);
  return r ? r->ToReal() : value;
}

double Rescaled(double percent, double amount) { return (percent / 100) * amount; }

std::string_view Grouping(const Options& options) { return options.AGR_LIQ.view(); }

}  // namespace quirv::process
