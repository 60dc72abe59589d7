// The operator of the quirv command: message boxes, prompts and the progress
// line on the console.
#ifndef QUIRV_HOST_CONSOLE_OPERATOR_H_
#define QUIRV_HOST_CONSOLE_OPERATOR_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/operator.h"

namespace quirv::host {

struct ShownMessage {
  std::string kind;  // "message", "trace" or "stop"
  std::string icon;  // "question" or "information"; messages only
  std::string text;  // exactly as shown
};

class ConsoleOperator final : public Operator {
 public:
  // Interactive: the operator answers message boxes and prompts on the
  // terminal and sees a progress line. Otherwise message boxes print and
  // count as answered, trace prompts print and continue, and any other stop
  // prompt prints and ends the program.
  ConsoleOperator(bool interactive, FILE* in, FILE* out);

  void Message(std::string_view text, std::string_view caption, Icon icon) override;
  bool Stop(std::string_view text, bool trace) override;
  void Refresh() override;

  // Ends the progress line so that later output starts on a line of its own.
  void FinishProgress();
  const std::vector<ShownMessage>& shown() const { return shown_; }

 private:
  std::string Ask(const std::string& question);

  bool interactive_;
  FILE* in_;
  FILE* out_;
  bool progress_on_line_ = false;
  std::vector<ShownMessage> shown_;
};

}  // namespace quirv::host

#endif  // QUIRV_HOST_CONSOLE_OPERATOR_H_
