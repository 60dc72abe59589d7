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

// Shows `question` and " [y/N] " on the controlling terminal (standard
// error when it cannot be opened) and reads one line of answer from it.
Answer Ask(const std::string& question);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CONFIRM_H_
