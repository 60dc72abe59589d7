#include "host/windows/quirvw_operator.h"

#include <utility>

#include "data/globals.h"

namespace quirv::host::windows {

WindowOperator::WindowOperator(HWND window, ProgressState* state, bool batch,
                               std::function<void()> on_end)
    : window_(window), state_(state), batch_(batch), on_end_(std::move(on_end)) {}

void WindowOperator::Message(std::string_view text, std::string_view caption, Icon icon) {
  const bool information = icon == Icon::kInformation;
  shown_.push_back({"message", information ? "information" : "question", std::string(text)});
  if (batch_) return;
  Question q;
  q.kind = Question::Kind::kMessage;
  // The process's message boxes have no caption; one that has it shows it
  // before the text.
  q.text = Wide(caption.empty() ? text : std::string(caption) + ": " + std::string(text));
  q.icon = information ? MB_ICONINFORMATION : MB_ICONQUESTION;
  SendMessageW(window_, kAskMessage, 0, reinterpret_cast<LPARAM>(&q));
}

bool WindowOperator::Stop(std::string_view text, bool trace) {
  shown_.push_back({trace ? "trace" : "stop", "", std::string(text)});
  bool proceed = trace;
  if (!batch_) {
    Question q;
    q.kind = trace ? Question::Kind::kTrace : Question::Kind::kStop;
    q.text = Wide(text);
    SendMessageW(window_, kAskMessage, 0, reinterpret_cast<LPARAM>(&q));
    proceed = q.proceed;
  }
  if (!proceed && on_end_) on_end_();
  return proceed;
}

void WindowOperator::Refresh() {
  EnterCriticalSection(&state_->lock);
  state_->percent = GLO::TREG;
  state_->text = Wide(GLO::NMBEMP.str());
  const bool post = InterlockedExchange(&state_->refresh_pending, 1) == 0;
  LeaveCriticalSection(&state_->lock);
  if (post) PostMessageW(window_, kRefreshMessage, 0, 0);
}

}  // namespace quirv::host::windows
