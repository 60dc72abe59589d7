// A question before an action that cannot be taken back, asked at the
// terminal of the command.
#ifndef QUIRV_HOST_CONFIRM_H_
#define QUIRV_HOST_CONFIRM_H_

#include <string>

namespace quirv::host {

enum class Answer {
  kNoTerminal,  // standard input is no terminal: nobody was asked
  kYes,         // "y" or "yes", in any case
  kNo,          // anything else, or the end of the input
};

// True when the command would ask: its standard input is a terminal.
bool CanAsk();

// Shows `what` (when not empty) on a line of its own, then `question` and
// " [y/N] ", on the controlling terminal (standard error when it cannot be
// opened), both escaped, and reads one line of answer from it. Standard
// output is left to the command's report.
Answer Ask(const std::string& what, const std::string& question);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CONFIRM_H_
