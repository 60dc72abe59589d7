// The message boxes, stop prompts and trace prompts of a run, in the order
// they were shown, each with the employee it was about and the operator's
// answer. The host's protocol (run_process.h) keeps them in the run
// (run.h) by installing a PromptRecorder (prompt_recorder.h) in front of
// the host's operator; the journal keeps those of a journaled run
// (process/journal.h).
#ifndef QUIRV_PROCESS_RUN_PROMPTS_H_
#define QUIRV_PROCESS_RUN_PROMPTS_H_

#include <string>
#include <string_view>

#include "platform/session/operator.h"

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

// The database's reason behind the stop prompt `text`: the driver's text
// when the prompt reports the runtime's last error and that error came
// from the driver; empty otherwise.
std::string StopPromptDetail(std::string_view text, bool trace);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_RUN_PROMPTS_H_
