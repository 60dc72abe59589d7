#include "process/run_prompts.h"

#include "platform/errors.h"

namespace quirv::process {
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

std::string StopPromptDetail(std::string_view text, bool trace) {
  if (trace || ErrorCode() != kDriverError || text != Error()) return "";
  return FileError();
}

}  // namespace quirv::process
