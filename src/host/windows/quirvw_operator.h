// The operator of quirvw: shows the run's message boxes and prompts in
// dialogs of the progress window, and its progress in that window.
#ifndef QUIRV_HOST_WINDOWS_QUIRVW_OPERATOR_H_
#define QUIRV_HOST_WINDOWS_QUIRVW_OPERATOR_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_run.h"
#include "host/windows/quirvw_window.h"

namespace quirv::host::windows {

class WindowOperator final : public HostOperator {
 public:
  // Works on the run's thread; `window` is the progress window, served by
  // another thread. Batch: no questions (message boxes count as answered,
  // trace prompts continue, any other stop prompt ends the program). After
  // "OK to all" in a message box, the later message boxes of the run are
  // answered OK without a dialog, as the console's `a` answers them.
  // `on_end` runs on the run's thread when the operator ends the program
  // at a stop prompt, before the program ends.
  WindowOperator(HWND window, ProgressState* state, bool batch, std::function<void()> on_end);

  void Message(std::string_view text, std::string_view caption, Icon icon) override;
  bool Stop(std::string_view text, bool trace) override;
  // The dialog has only "End the program".
  void FinalStop(std::string_view text) override;
  // Leaves the progress globals for the window, which shows them shortly:
  // the run never waits on the window for its progress.
  void Refresh() override;
  void Processing(std::string_view code) override { employee_ = code; }
  Reply LastReply() const override { return last_reply_; }
  // The window shows the end of the run in its summary.
  void Done(int64_t /*novelties*/) override {}
  // On standard error, which the host gathers into the run's summary.
  void Tell(const std::string& line) override;
  const std::vector<ShownMessage>& shown() const override { return shown_; }
  // True when the last stop dialog showed the database's reason under the
  // runtime's text.
  bool detail_shown() const override { return detail_shown_; }
  // The rerun dialog; batch: kNoOneToAsk.
  RerunChoice AskRerun(const std::string& what, int64_t run) override;

 private:
  // A stop or trace prompt; `final`: one that offers no way on.
  bool Prompt(std::string_view text, bool trace, bool final);

  HWND window_;
  ProgressState* state_;
  bool batch_;
  std::function<void()> on_end_;
  std::string employee_;  // the employee being processed, for the report
  bool detail_shown_ = false;
  bool answer_all_ = false;  // "OK to all" was pressed
  Reply last_reply_;
  std::vector<ShownMessage> shown_;
};

}  // namespace quirv::host::windows

#endif  // QUIRV_HOST_WINDOWS_QUIRVW_OPERATOR_H_
