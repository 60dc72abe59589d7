#include "process/prompt_recorder.h"

#include <utility>

namespace quirv::process {

PromptRecorder::PromptRecorder(Operator& inner, Run& run)
    : inner_(inner), run_(run), thread_(std::this_thread::get_id()) {}

void PromptRecorder::Processing(std::string_view code) {
  if (Mine()) employee_.assign(code);
  inner_.Processing(code);
}

void PromptRecorder::Keep(RunPrompt::Kind kind, std::string_view text, std::string detail,
                          bool proceed) {
  const Reply reply = inner_.LastReply();
  RunPrompt p;
  p.kind = kind;
  p.icon = kind == RunPrompt::Kind::kMessage ? icon_ : Icon::kNone;
  p.text.assign(text);
  p.employee = employee_;
  p.detail = std::move(detail);
  if (kind == RunPrompt::Kind::kMessage) {
    p.answer = reply.all ? RunPrompt::Answer::kAll : RunPrompt::Answer::kOk;
  } else {
    p.answer = proceed ? RunPrompt::Answer::kContinue : RunPrompt::Answer::kEnd;
  }
  p.asked = reply.asked;
  run_.Shown(std::move(p));
}

void PromptRecorder::Message(std::string_view text, std::string_view caption, Icon icon) {
  inner_.Message(text, caption, icon);
  if (!Mine()) return;
  icon_ = icon;
  Keep(RunPrompt::Kind::kMessage, text, "", true);
}

// The database's reason is the one of the moment the prompt is shown, as
// the host's operator shows it.
bool PromptRecorder::Stop(std::string_view text, bool trace) {
  std::string detail = StopPromptDetail(text, trace);
  const bool proceed = inner_.Stop(text, trace);
  if (Mine()) {
    Keep(trace ? RunPrompt::Kind::kTrace : RunPrompt::Kind::kStop, text, std::move(detail),
         proceed);
  }
  return proceed;
}

void PromptRecorder::FinalStop(std::string_view text) {
  std::string detail = StopPromptDetail(text, false);
  inner_.FinalStop(text);
  if (Mine()) Keep(RunPrompt::Kind::kStop, text, std::move(detail), false);
}

void PromptRecorder::FailedStop(std::string_view text, std::string_view why) {
  std::string detail = StopPromptDetail(text, false);
  inner_.FailedStop(text, why);
  if (Mine()) Keep(RunPrompt::Kind::kStop, text, std::move(detail), false);
}

}  // namespace quirv::process
