#include "host/console_operator.h"

#include "data/globals.h"

namespace quirv::host {

ConsoleOperator::ConsoleOperator(bool interactive, FILE* in, FILE* out)
    : interactive_(interactive), in_(in), out_(out) {}

void ConsoleOperator::FinishProgress() {
  if (progress_on_line_) {
    std::fputc('\n', out_);
    progress_on_line_ = false;
  }
}

std::string ConsoleOperator::Ask(const std::string& question) {
  std::fputs(question.c_str(), out_);
  std::fflush(out_);
  std::string answer;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n') answer.push_back(static_cast<char>(c));
  if (c == EOF && answer.empty()) return "\x04";  // no one is there to answer
  return answer;
}

void ConsoleOperator::Message(std::string_view text, std::string_view caption,
                              Icon icon) {
  FinishProgress();
  const std::string icon_name = icon == Icon::kInformation ? "information" : "question";
  shown_.push_back({"message", icon_name, std::string(text)});
  std::string line = "[" + icon_name + "] ";
  if (!caption.empty()) line += std::string(caption) + ": ";
  line += std::string(text);
  if (interactive_) {
    Ask(line + "  (Enter: OK) ");
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
}

bool ConsoleOperator::Stop(std::string_view text, bool trace) {
  FinishProgress();
  const char* kind = trace ? "trace" : "stop";
  shown_.push_back({kind, "", std::string(text)});
  const std::string line = std::string("[") + kind + "] " + std::string(text);
  if (!interactive_) {
    std::fprintf(out_, "%s\n", line.c_str());
    return trace;
  }
  for (;;) {
    const std::string a = Ask(line + "  (c: continue, e: end the program) ");
    if (a == "c" || a == "C" || a.empty()) return true;
    if (a == "e" || a == "E" || a == "\x04") return false;
  }
}

void ConsoleOperator::Refresh() {
  if (!interactive_) return;
  std::fprintf(out_, "\r\x1b[K[%3d%%] %s", GLO::TREG, GLO::NMBEMP.str().c_str());
  std::fflush(out_);
  progress_on_line_ = true;
}

}  // namespace quirv::host
