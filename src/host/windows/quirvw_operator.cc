#include "host/windows/quirvw_operator.h"

#include <cstdio>
#include <utility>

#include "data/globals.h"

namespace quirv::host::windows {

WindowOperator::WindowOperator(HWND window, ProgressState* state, bool batch,
                               std::function<void()> on_end)
    : window_(window), state_(state), batch_(batch), on_end_(std::move(on_end)) {}

void WindowOperator::Message(std::string_view text, std::string_view caption, Icon icon) {
  const bool information = icon == Icon::kInformation;
  shown_.push_back(
      {"message", information ? "information" : "question", std::string(text), employee_, ""});
  // After "OK to all", as in batch, no one is asked.
  last_reply_ = {/*asked=*/!batch_ && !answer_all_, /*all=*/false};
  if (batch_ || answer_all_) return;
  Question q;
  q.kind = Question::Kind::kMessage;
  q.text = Wide(text);
  q.caption = Wide(caption);
  q.icon = information ? MB_ICONINFORMATION : MB_ICONQUESTION;
  SendMessageW(window_, kAskMessage, 0, reinterpret_cast<LPARAM>(&q));
  if (q.all) {
    answer_all_ = true;
    last_reply_.all = true;
  }
}

bool WindowOperator::Stop(std::string_view text, bool trace) {
  return Prompt(text, trace, /*final=*/false);
}

void WindowOperator::FinalStop(std::string_view text) {
  (void)Prompt(text, /*trace=*/false, /*final=*/true);
}

bool WindowOperator::Prompt(std::string_view text, bool trace, bool final) {
  const std::string detail = StopDetail(text, trace);
  detail_shown_ = !detail.empty() && !batch_;
  shown_.push_back({trace ? "trace" : "stop", "", std::string(text), employee_, detail});
  bool proceed = trace;
  last_reply_ = {/*asked=*/!batch_, /*all=*/false};
  if (!batch_) {
    Question q;
    q.kind = trace   ? Question::Kind::kTrace
             : final ? Question::Kind::kFinalStop
                     : Question::Kind::kStop;
    q.text = Wide(detail.empty() ? std::string(text)
                                 : std::string(text) + "\n\nThe database reported: " + detail);
    SendMessageW(window_, kAskMessage, 0, reinterpret_cast<LPARAM>(&q));
    proceed = q.proceed && !final;
  }
  if (!proceed && on_end_) on_end_();
  return proceed;
}

RerunChoice WindowOperator::AskRerun(const std::string& what, int64_t run) {
  if (batch_) return RerunChoice::kNoOneToAsk;
  Tell(what);
  Question q;
  q.kind = Question::Kind::kRerun;
  // The text without the program's name, as the summary shows the lines.
  q.text = Wide(what.rfind("quirv: ", 0) == 0 ? what.substr(7) : what);
  q.run = run;
  SendMessageW(window_, kAskMessage, 0, reinterpret_cast<LPARAM>(&q));
  switch (q.answer) {
    case kUndoFirstButtonId:
      std::fprintf(stderr, "  answered: undo run %lld first, then run\n",
                   static_cast<long long>(run));
      return RerunChoice::kUndoFirst;
    case kRerunAnywayButtonId:
      std::fprintf(stderr, "  answered: rerun anyway\n");
      return RerunChoice::kRerun;
    default:
      return RerunChoice::kCancel;
  }
}

void WindowOperator::Tell(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void WindowOperator::Refresh() {
  EnterCriticalSection(&state_->lock);
  // The globals are copied on the run's thread, so the window reads the copy and not GLO itself.
  state_->percent = GLO::TREG;
  state_->text = GLO::NMBEMP.str();
  state_->changed = true;
  LeaveCriticalSection(&state_->lock);
}

}  // namespace quirv::host::windows
