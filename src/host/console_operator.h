// The operator of the quirv command: message boxes, prompts and the progress
// line on the console.
#ifndef QUIRV_HOST_CONSOLE_OPERATOR_H_
#define QUIRV_HOST_CONSOLE_OPERATOR_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_operator.h"

namespace quirv::host {

class ConsoleOperator final : public HostOperator {
 public:
  // `terminal_in` and `terminal_out`: the terminal where the operator
  // answers message boxes and prompts and sees the progress line; nullptr
  // for a run without one, where message boxes count as answered, trace
  // prompts continue and any other stop prompt ends the program. `log`:
  // where every message also goes as a plain line (standard error when it
  // is not the terminal), or nullptr. Nothing is closed.
  ConsoleOperator(FILE* terminal_in, FILE* terminal_out, FILE* log);

  void Message(std::string_view text, std::string_view caption, Icon icon) override;
  // A stop prompt that reports an error continues only on an explicit c;
  // a trace prompt continues on Enter as well.
  bool Stop(std::string_view text, bool trace) override;
  // Any answer ends the program.
  void FinalStop(std::string_view text) override;
  // Any answer ends the program; `why` shows under the database's reason.
  void FailedStop(std::string_view text, std::string_view why) override;
  void Refresh() override;
  void Processing(std::string_view code) override;
  Reply LastReply() const override { return last_reply_; }

  // Ends the progress line so that later output starts on a line of its own.
  void FinishProgress();
  // Ends the run on the terminal with its final line: the employees
  // visited and `novelties`. Nothing without a terminal.
  void Done(int64_t novelties) override;
  // Shows a line of the command to the operator: on the terminal and in the
  // log.
  void Tell(const std::string& line) override;

  const std::vector<ShownMessage>& shown() const override { return shown_; }
  // True when the last stop prompt showed the database's reason.
  bool detail_shown() const override { return detail_shown_; }
  // On the terminal: u undoes first, r reruns, Enter (or anything else, or
  // the end of the input) cancels. Without a terminal: kNoOneToAsk.
  RerunChoice AskRerun(const std::string& what, int64_t run) override;

 private:
  // A stop or trace prompt; `final`: one that offers no way on, and `why`
  // (when not empty) says why.
  bool Prompt(std::string_view text, bool trace, bool final, std::string_view why = {});
  std::string Ask(const std::string& question);
  void Log(const std::string& line);
  // "E0000017: " for the employee being processed, empty for none.
  std::string EmployeePrefix() const;

  FILE* in_;
  FILE* out_;
  FILE* log_;
  bool progress_on_line_ = false;
  bool answer_all_ = false;  // the operator answered every message box
  bool detail_shown_ = false;
  Reply last_reply_;
  int64_t visited_ = 0;
  std::string employee_;
  std::vector<ShownMessage> shown_;
};

}  // namespace quirv::host

#endif  // QUIRV_HOST_CONSOLE_OPERATOR_H_
