#include "host/console_operator.h"

#include "data/globals.h"
#include "host/console_text.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {

const char kMessageQuestion[] = "  (Enter: OK, a: OK to this and every later message) ";
const char kStopQuestion[] = "(c: continue anyway, Enter: end the program, nothing is written) ";
// The prompt of a stop that ends the program whatever the answer.
const char kFinalStopQuestion[] = "(Enter: end the program, nothing is written) ";
const char kTraceQuestion[] = "  (c or Enter: continue, e: end the program) ";

}  // namespace

ConsoleOperator::ConsoleOperator(FILE* terminal_in, FILE* terminal_out, FILE* log)
    : in_(terminal_in), out_(terminal_out), log_(log) {}

void ConsoleOperator::FinishProgress() {
  // Refresh sets this flag only when it has a terminal, so out_ is not null inside.
  if (progress_on_line_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    progress_on_line_ = false;
  }
}

void ConsoleOperator::Done(int64_t novelties) {
  if (out_ == nullptr) return;
  const std::string line = "done: " + GroupedNumber(visited_) + " employees visited, " +
                           GroupedNumber(novelties) + " novelties";
  // The final line takes the place of the progress line.
  if (progress_on_line_) std::fputs("\r\x1b[K", out_);
  progress_on_line_ = false;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  Log(line);
}

void ConsoleOperator::Tell(const std::string& line) {
  if (out_ != nullptr) {
    FinishProgress();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
  Log(line);
}

void ConsoleOperator::Log(const std::string& line) {
  if (log_ == nullptr) return;
  std::fprintf(log_, "%s\n", line.c_str());
  std::fflush(log_);
}

std::string ConsoleOperator::EmployeePrefix() const {
  return employee_.empty() ? "" : ShownText(employee_) + ": ";
}

std::string ConsoleOperator::Ask(const std::string& question) {
  // Needs both streams: the callers return before this when out_ is null, and in_ is read with no
  // test of its own.
  std::fputs(question.c_str(), out_);
  std::fflush(out_);
  std::string answer;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n') answer.push_back(static_cast<char>(c));
  // Text typed before the end of input still counts as an answer. With none, the mark \x04 keeps a
  // closed input apart from Enter, which would let a trace prompt continue.
  if (c == EOF) {
    std::fputc('\n', out_);  // what follows starts on a line of its own
    std::fflush(out_);
    if (answer.empty()) return "\x04";  // no one is there to answer
  }
  // Input whose lines end in CR LF would otherwise give "a\r", which matches no answer.
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

void ConsoleOperator::Processing(std::string_view code) { employee_.assign(code); }

void ConsoleOperator::Message(std::string_view text, std::string_view caption, Icon icon) {
  FinishProgress();
  const std::string icon_name = icon == Icon::kInformation ? "information" : "question";
  shown_.push_back({"message", icon_name, std::string(text), employee_, ""});
  std::string line = "[" + icon_name + "] " + EmployeePrefix();
  if (!caption.empty()) line += ShownText(caption) + ": ";
  line += ShownText(text);
  Log(line);
  last_reply_ = {/*asked=*/false, /*all=*/false};
  if (out_ == nullptr) return;
  if (answer_all_) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    Log("  answered: OK (by the earlier a)");
    return;
  }
  const std::string a = Ask(line + kMessageQuestion);
  last_reply_.asked = true;
  if (a == "a" || a == "A") {
    answer_all_ = true;
    last_reply_.all = true;
    Log("  answered: OK to this and every later message");
  } else {
    Log("  answered: OK");
  }
}

bool ConsoleOperator::Stop(std::string_view text, bool trace) {
  return Prompt(text, trace, /*final=*/false);
}

void ConsoleOperator::FinalStop(std::string_view text) {
  (void)Prompt(text, /*trace=*/false, /*final=*/true);
}

void ConsoleOperator::FailedStop(std::string_view text, std::string_view why) {
  (void)Prompt(text, /*trace=*/false, /*final=*/true, why);
}

bool ConsoleOperator::Prompt(std::string_view text, bool trace, bool final, std::string_view why) {
  FinishProgress();
  // The prompt carries the runtime's error text; when the database gave
  // the error, its own reason goes beside it.
  const std::string detail = StopDetail(text, trace);
  detail_shown_ = !detail.empty();
  const char* kind = trace ? "trace" : "stop";
  shown_.push_back({kind, "", std::string(text), employee_, detail});
  const std::string line = std::string("[") + kind + "] " + EmployeePrefix() + ShownText(text);
  const std::string detail_line = "  the database reported: " + ShownText(detail);
  const std::string why_line = "  " + ShownText(why);
  Log(line);
  if (!detail.empty()) Log(detail_line);
  if (!why.empty()) Log(why_line);
  last_reply_ = {/*asked=*/out_ != nullptr, /*all=*/false};
  if (out_ == nullptr) return trace;
  if (!trace) {
    std::fprintf(out_, "%s\n", line.c_str());
    if (!detail.empty()) std::fprintf(out_, "%s\n", detail_line.c_str());
    if (!why.empty()) std::fprintf(out_, "%s\n", why_line.c_str());
  }
  for (;;) {
    std::string a;
    if (trace) {
      a = Ask(line + kTraceQuestion);
      if (a == "c" || a == "C" || a.empty()) {
        Log("  answered: continue");
        return true;
      }
    } else if (final) {
      Ask(kFinalStopQuestion);
      Log("  answered: end the program");
      return false;
    } else {
      a = Ask(kStopQuestion);
      if (a == "c" || a == "C") {
        Log("  answered: continue anyway");
        return true;
      }
      if (a.empty()) {
        Log("  answered: end the program");
        return false;
      }
    }
    if (a == "e" || a == "E" || a == "\x04") {
      Log("  answered: end the program");
      return false;
    }
  }
}

RerunChoice ConsoleOperator::AskRerun(const std::string& what, int64_t run) {
  if (out_ == nullptr) return RerunChoice::kNoOneToAsk;
  FinishProgress();
  const std::string n = std::to_string(run);
  std::fprintf(out_, "%s\n", what.c_str());
  Log(what);
  const std::string a = Ask("(u: undo run " + n + " first, then run; r: rerun anyway; Enter: " +
                            "cancel, nothing is changed) ");
  if (a == "u" || a == "U") {
    Log("  answered: undo run " + n + " first, then run");
    return RerunChoice::kUndoFirst;
  }
  if (a == "r" || a == "R") {
    Log("  answered: rerun anyway");
    return RerunChoice::kRerun;
  }
  Log("  answered: cancel");
  return RerunChoice::kCancel;
}

void ConsoleOperator::Refresh() {
  // Counted before the terminal test, one employee for each call; Done reports the total.
  ++visited_;
  if (out_ == nullptr) return;
  // The longest int takes 11 characters with its sign and makes 15 with the brackets, percent sign
  // and space, so 16 also holds the closing NUL.
  char percent[16];
  std::snprintf(percent, sizeof percent, "[%3d%%] ", static_cast<int>(GLO::TREG));
  std::string line = percent + ShownText(GLO::NMBEMP.str());
  // One column is left free, so that no terminal wraps the line.
  const int columns = os::TerminalColumns(out_);
  // A width of 1 or less leaves the line whole, and so columns - 1 is never negative when it is
  // cast to size_t.
  if (columns > 1) line = FitColumns(line, static_cast<size_t>(columns - 1));
  // The carriage return goes back to the start and the escape sequence erases to the end, so a
  // short name leaves no tail of a longer one before it.
  std::fprintf(out_, "\r\x1b[K%s", line.c_str());
  std::fflush(out_);
  progress_on_line_ = true;
}

}  // namespace quirv::host
