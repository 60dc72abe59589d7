// The operator that a run's protocol installs in front of the host's, to
// keep every message box and prompt of the run with its answer
// (run_prompts.h).
#ifndef QUIRV_PROCESS_PROMPT_RECORDER_H_
#define QUIRV_PROCESS_PROMPT_RECORDER_H_

#include <string>
#include <string_view>
#include <thread>

#include "platform/session/operator.h"
#include "process/run.h"
#include "process/run_prompts.h"

namespace quirv::process {

// An operator that passes everything on to `inner` and keeps every message
// box and prompt in `run`, with the answer (Run::Shown). Only those of the
// thread that made it are kept: a run on another thread, refused because
// this one is under way, shows its message without it being kept here.
class PromptRecorder final : public Operator {
 public:
  PromptRecorder(Operator& inner, Run& run);

  void Message(std::string_view text, std::string_view caption, Icon icon) override;
  bool Stop(std::string_view text, bool trace) override;
  void FinalStop(std::string_view text) override;
  void FailedStop(std::string_view text, std::string_view why) override;
  void Refresh() override { inner_.Refresh(); }
  void Processing(std::string_view code) override;
  Reply LastReply() const override { return inner_.LastReply(); }

 private:
  bool Mine() const { return std::this_thread::get_id() == thread_; }
  void Keep(RunPrompt::Kind kind, std::string_view text, std::string detail, bool proceed);

  Operator& inner_;
  Run& run_;
  std::thread::id thread_;
  std::string employee_;
  Icon icon_ = Icon::kNone;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_PROMPT_RECORDER_H_
