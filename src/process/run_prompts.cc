#include "process/run_prompts.h"

#include <utility>

#include "platform/errors.h"

namespace quirv::process {
namespace {
// One log per process, as one run at a time may be under way.
std::vector<RunPrompt> g_prompts;
}  // namespace

const char* KindName(RunPrompt::Kind kind) {
  switch (kind) {
    case RunPrompt::Kind::kMessage:
      return "message";
    case RunPrompt::Kind::kStop:
      return "stop";
    case RunPrompt::Kind::kTrace:
      return "trace";
  }
  return "";
}

const char* AnswerName(RunPrompt::Answer answer) {
  switch (answer) {
    case RunPrompt::Answer::kOk:
      return "ok";
    case RunPrompt::Answer::kAll:
      return "all";
    case RunPrompt::Answer::kContinue:
      return "continue";
    case RunPrompt::Answer::kEnd:
      return "end";
  }
  return "";
}

const char* IconName(Icon icon) {
  switch (icon) {
    case Icon::kQuestion:
      return "question";
    case Icon::kInformation:
      return "information";
    case Icon::kNone:
      break;
  }
  return "";
}

const std::vector<RunPrompt>& LastRunPrompts() { return g_prompts; }

std::string StopPromptDetail(std::string_view text, bool trace) {
  if (trace || ErrorCode() != kDriverError || text != Error()) return "";
  return FileError();
}

PromptRecorder::PromptRecorder(Operator& inner)
    : inner_(inner), thread_(std::this_thread::get_id()) {
  g_prompts.clear();
}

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
  g_prompts.push_back(std::move(p));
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
