// The process options: the five options of the process concept that the
// process driver reads through O_VARCPT, and what each means to the steps
// that consult them. The process and `quirv check` read and judge the
// options here alone.
#ifndef QUIRV_PROCESS_PROCESS_OPTIONS_H_
#define QUIRV_PROCESS_PROCESS_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "process/run_state.h"

namespace quirv::process {

// How the driver asks O_VARCPT for one option.
struct OptionQuery {
  std::string_view name;  // the option's name, CVR.VARIABLE
  // True: the payroll's row (mark "Nm" with the payroll key), or the
  // concept's general row when the payroll has none. False: the general row
  // alone (key and mark "No").
  bool per_payroll;
  uint8_t flag;  // 1: the value as stored (a code); 0: without outer spaces
};

inline constexpr OptionQuery kDebugOption{"Debug", false, 0};
inline constexpr OptionQuery kRoundingOption{"Redondeo", true, 0};
inline constexpr OptionQuery kHoursOption{"Grb_Hrs", true, 0};
inline constexpr OptionQuery kGroupingOption{"Cpt_Agr_Liq", true, 1};
inline constexpr OptionQuery kNetOption{"Neto", true, 0};

// The payroll key of the options: the payroll type and class joined with
// nothing between them.
std::string PayrollKey(std::string_view type, std::string_view klass);

// The five options as O_VARCPT returns them, before their fields take them.
struct OptionTexts {
  std::string debug;     // "Debug"
  std::string rounding;  // "Redondeo"
  std::string hours;     // "Grb_Hrs"
  std::string grouping;  // "Cpt_Agr_Liq"
  std::string net;       // "Neto"
};

// The value of one option of `concept_code` for the payroll key `payroll`,
// through O_VARCPT. REQUIRES a current session on which CVR can be read.
std::string AskOption(const OptionQuery& option, std::string_view concept_code,
                      std::string_view payroll);
// The five options, asked in the driver's order: "Debug", "Redondeo",
// "Grb_Hrs", "Cpt_Agr_Liq", "Neto". REQUIRES as AskOption.
OptionTexts ReadOptionTexts(std::string_view concept_code, std::string_view payroll);
// The options group that the texts fill: each text stored as its field
// takes it (cut to the field's width or padded with spaces), "Debug"
// converted by DebugSwitch.
Options OptionsOf(const OptionTexts& texts);

// "Debug" as the byte TLC:DEBUG: a whole number from 0 to 255 as it is; any
// other non-zero number still switches the traces on; a text that is not a
// number gives 0.
uint8_t DebugSwitch(std::string_view text);
// True when the steps show their trace prompts.
bool TracesOn(const Options& options);

// "Neto": true when the text selects distribution mode, which only "S"
// does; any other text, blank and a lower-case s included, selects net mode.
bool SelectsDistribution(std::string_view net);
// Distribution mode: a grouped line is rescaled in place by its grouping's
// percentage. Otherwise net mode: it is folded into the employee's net.
bool DistributionMode(const Options& options);

// "Redondeo": the power of ten that a rounding factor names, 0 to 3 for
// "1", "10", "100" and "1000"; any other text names none.
std::optional<int> RoundingPower(std::string_view factor);
// The power of ten that the grouped values are rounded to: the factor that
// TLC:REDONDEO holds, without its trailing spaces. None: left unrounded.
std::optional<int> RoundingPower(const Options& options);

// The value rounding of the grouped lines: `value` rounded to the power of
// ten that the options name, in decimal arithmetic (the decimal that the
// real stands for, 15 significant digits, half-way values away from zero);
// unchanged when they name none or the value is not a finite number.
double RoundedValue(double value, const Options& options);

// Distribution mode: a line's amount (its value or its hours) rescaled by
// its grouping's percentage, the percentage divided by 100 first.
double Rescaled(double percent, double amount);

// "Cpt_Agr_Liq": the grouping code of the CAD lookups, as TLC:AGR_LIQ
// holds it (four characters, padded with spaces).
std::string_view Grouping(const Options& options);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_PROCESS_OPTIONS_H_
