// A run's exceptions (process/run_exceptions.h) and its message boxes and
// prompts with their answers (process/run_prompts.h) as the hosts show
// them: in the summary of quirv run and of the window host, in the JSON
// reports, and in quirv runs --run N. Every text from data goes through
// ShownValue; every amount is its exact decimal.
#ifndef QUIRV_HOST_RUN_EVENTS_TEXT_H_
#define QUIRV_HOST_RUN_EVENTS_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process/run_exceptions.h"
#include "process/run_prompts.h"

namespace quirv::host {

// An amount as its exact decimal: "-10.00".
std::string AmountText(double amount);
// An amount as a JSON number that prints as its exact decimal (-10.0 for
// -10.00, 1080000.5 for 1080000.50).
nlohmann::json AmountJson(double amount);

// One exception on a line: "E0000001 LOPEZ ANA: net not positive, -10.00";
// with `grouped`, its amounts grouped in thousands ("-1,080,000.00").
std::string ExceptionLine(const process::RunException& e, bool grouped = false);

// The end of the one-line summary of a run that met exceptions, counted
// by kind: "; 3 exceptions: 1 net not positive, 1 novelty refused, 1
// employee with lines deleted and no novelty"; empty when there are none.
std::string ExceptionsCount(const std::vector<process::RunException>& exceptions);

// The lines that name the exceptions, each ExceptionLine after `indent`,
// at most `named` of them, then one that tells how many more there are and
// `where` the rest are listed.
std::vector<std::string> ExceptionLines(const std::vector<process::RunException>& exceptions,
                                        size_t named, const std::string& indent,
                                        const std::string& where);

// One prompt on a line: "message E0000001: Neto Negativo -10 LOPEZ
// (answered: OK)".
std::string PromptLine(const process::RunPrompt& p);

nlohmann::json ExceptionsJson(const std::vector<process::RunException>& exceptions);
nlohmann::json PromptsJson(const std::vector<process::RunPrompt>& prompts);

}  // namespace quirv::host

#endif  // QUIRV_HOST_RUN_EVENTS_TEXT_H_
