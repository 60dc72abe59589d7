// The process options on a real payroll database: what the driver reads
// through O_VARCPT, stored as the options' fields take it, and what each
// means to the steps (and to quirv check, which asks the same functions).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "process/process_options.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using process::Options;

struct OptionCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> general;  // option, value (blank key)
  std::vector<std::pair<std::string, std::string>> payroll;  // option, value (key "011")
  bool distribution;
  std::optional<int> rounding_power;
  std::string grouping;
  bool traces;
};

TEST(ProcessOptionsTest, TheRunTakesEachOptionAsItsFieldHoldsIt) {
  const std::vector<OptionCase> cases = {
      {"NoOptions", {}, {}, false, std::nullopt, "    ", false},
      {"NetoS", {}, {{"Neto", "S"}}, true, std::nullopt, "    ", false},
      {"NetoLowerCase", {}, {{"Neto", "s"}}, false, std::nullopt, "    ", false},
      // One character of "Si" is kept: distribution mode.
      {"NetoCutToOneCharacter", {}, {{"Neto", "Si"}}, true, std::nullopt, "    ", false},
      // The payroll's row wins over the general one.
      {"PayrollRowFirst", {{"Neto", "N"}}, {{"Neto", "S"}}, true, std::nullopt, "    ", false},
      {"RoundingFactor", {}, {{"Redondeo", "100"}}, false, 2, "    ", false},
      // Cut to four characters: "1000".
      {"RoundingCut", {}, {{"Redondeo", "10000"}}, false, 3, "    ", false},
      {"RoundingTrimmed", {}, {{"Redondeo", " 10 "}}, false, 1, "    ", false},
      {"RoundingNotAFactor", {}, {{"Redondeo", "5"}}, false, std::nullopt, "    ", false},
      {"GroupingCut", {}, {{"Cpt_Agr_Liq", "NETO1"}}, false, std::nullopt, "NETO", false},
      {"GroupingPadded", {}, {{"Cpt_Agr_Liq", "AG"}}, false, std::nullopt, "AG  ", false},
      // "Debug" is read from the general row alone.
      {"DebugOn", {{"Debug", "2"}}, {}, false, std::nullopt, "    ", true},
      {"DebugOfThePayrollIgnored", {}, {{"Debug", "2"}}, false, std::nullopt, "    ", false},
      {"DebugBeyondAByte", {{"Debug", "300"}}, {}, false, std::nullopt, "    ", true},
      {"DebugNotANumber", {{"Debug", "Si"}}, {}, false, std::nullopt, "    ", false},
  };
  PayrollDb db;
  int n = 0;
  for (const OptionCase& c : cases) {
    const std::string concept_code = std::to_string(1000 + n++);
    db.AddConcept(concept_code);
    for (const auto& [option, value] : c.general) db.AddOption(concept_code, option, value);
    for (const auto& [option, value] : c.payroll) db.AddOption(concept_code, option, value, "011");
    const Options o =
        process::OptionsOf(process::ReadOptionTexts(concept_code, process::PayrollKey("01", "1")));
    EXPECT_EQ(process::DistributionMode(o), c.distribution) << c.name;
    EXPECT_EQ(process::RoundingPower(o), c.rounding_power) << c.name;
    EXPECT_EQ(process::Grouping(o), c.grouping) << c.name;
    EXPECT_EQ(process::TracesOn(o), c.traces) << c.name;
  }
}

}  // namespace
}  // namespace quirv::testing
