// The message boxes, stop prompts and trace prompts of a run, in the order
// they were shown, each with the employee it was about and the operator's
// answer. The host's protocol (run_process.h) keeps them by installing a
// PromptRecorder in front of the host's operator; the journal keeps those
// of a journaled run (process/journal.h).
#ifndef QUIRV_PROCESS_RUN_PROMPTS_H_
#define QUIRV_PROCESS_RUN_PROMPTS_H_

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/session/operator.h"
#include "process/quirv.h"

namespace quirv::process {

struct RunPrompt {
  enum class Kind { kMessage, kStop, kTrace };
  // kAll: OK to this message box and every later one.
  enum class Answer { kOk, kAll, kContinue, kEnd };
  Kind kind = Kind::kMessage;
  Icon icon = Icon::kNone;  // message boxes only
  std::string text;         // exactly as shown
  std::string employee;     // the employee being processed; empty for none
  std::string detail;       // the database's reason behind a stop prompt
  Answer answer = Answer::kOk;
  // False when no one was asked (Reply::asked).
  bool asked = true;
};

// "message", "stop", "trace"; "ok", "all", "continue", "end"; "question",
// "information" or "" for an icon.
const char* KindName(RunPrompt::Kind kind);
const char* AnswerName(RunPrompt::Answer answer);
const char* IconName(Icon icon);

// The prompts of the run under way, or of the last one, in this process.
// RunProcess empties them when it starts.
QUIRV_EXPORT const std::vector<RunPrompt>& LastRunPrompts();

// The database's reason behind the stop prompt `text`: the driver's text
// when the prompt reports the runtime's last error and that error came
// from the driver; empty otherwise.
std::string StopPromptDetail(std::string_view text, bool trace);

// An operator that passes everything on to `inner` and keeps every message
// box and prompt in LastRunPrompts, with the answer. Only those of the
// thread that made it are kept: a run on another thread, refused because
// this one is under way, shows its message without it being kept here.
class PromptRecorder final : public Operator {
 public:
  // Empties LastRunPrompts.
  explicit PromptRecorder(Operator& inner);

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
  std::thread::id thread_;
  std::string employee_;
  Icon icon_ = Icon::kNone;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_PROMPTS_H_
