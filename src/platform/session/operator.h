// The operator interface: message boxes, stop prompts, trace prompts and the
// refresh of the host's window. The host installs the Operator that shows
// them; the process itself never prints.
#ifndef QUIRV_PLATFORM_SESSION_OPERATOR_H_
#define QUIRV_PLATFORM_SESSION_OPERATOR_H_

#include <string>
#include <string_view>

namespace quirv {

// System icons of a message box. The values are the resource numbers of
// the Windows system icons (IDI_QUESTION and IDI_ASTERISK, the information
// icon), which a host's message box takes as they are.
enum class Icon : int {
  kNone = 0,
  kQuestion = 32514,
  kInformation = 32516,
};

// How the operator gave its last answer to a message box or a prompt.
struct Reply {
  // False when no one was asked: a run without a terminal or window to ask
  // at, or a message box answered by an earlier "OK to every later one".
  bool asked = true;
  // A message box answered OK for this one and every later one.
  bool all = false;
};

class Operator {
 public:
  Operator() = default;
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;
  virtual ~Operator() = default;

  // A modal box with a text, a caption, an icon and one OK button; returns
  // when the operator has closed it.
  virtual void Message(std::string_view text, std::string_view caption, Icon icon) = 0;
  // A stop prompt: true when the operator continues, false when the
  // operator ends the whole program. `trace` tells a trace prompt from any
  // other stop prompt.
  virtual bool Stop(std::string_view text, bool trace) = 0;
  // A stop prompt after which the program ends whatever the answer; returns
  // when the operator has seen it. By default a stop prompt whose answer is
  // not heard.
  virtual void FinalStop(std::string_view text) { (void)Stop(text, false); }
  // A stop prompt after the database has failed the transaction: nothing
  // more can be written, so it offers no way on either, and `why` says so.
  // Returns when the operator has seen it. By default a final stop prompt.
  virtual void FailedStop(std::string_view text, std::string_view why) {
    (void)why;
    FinalStop(text);
  }
  // The host's window shows the progress globals anew.
  virtual void Refresh() = 0;
  // The process works on the employee `code` from now on (empty: on no
  // employee), so that the operator can name it beside what it shows.
  virtual void Processing(std::string_view /*code*/) {}
  // How the last message box or prompt was answered (Message, Stop,
  // FinalStop, FailedStop); by default the operator was asked, and a
  // message box answered OK for itself alone.
  virtual Reply LastReply() const { return {}; }
};

// Installs the process-wide operator (nullptr: messages go to standard
// error and every stop prompt ends the program).
void SetOperator(Operator* op);
// The operator installed, or nullptr.
Operator* InstalledOperator();

// Shows a message box.
void Message(std::string_view text, std::string_view caption, Icon icon);
// Shows a stop prompt; returns when the operator continues. When the
// operator ends the program, Halt(kHaltedAtPrompt) runs and this never
// returns. When the calling thread's transaction has failed (see
// SetFailedTransactionHook), the prompt offers no way on
// (Operator::FailedStop) and the program ends.
void StopPrompt(std::string_view text);
// Shows a stop prompt that offers no way on, then ends the program
// (Halt(kHaltedAtPrompt)): for an error after which going on would change
// data on a wrong reading.
[[noreturn]] void FinalStopPrompt(std::string_view text);
// A trace prompt: a stop prompt of the tracing kind. The caller decides
// whether tracing is on.
void TracePrompt(std::string_view text);
// Refreshes the host's window.
void Display();
// Tells the operator which employee the process works on (empty: none).
void Processing(std::string_view employee);

// Exit status of a program ended at a stop prompt.
constexpr int kHaltedAtPrompt = 2;

// Ends the whole program: runs the halt hook, then the rollback hook, and
// exits with `status`.
[[noreturn]] void Halt(int status);
// The host's last words before the program ends (nullptr: none).
void SetHaltHook(void (*hook)(int status));
// What undoes the calling thread's unfinished database work when the
// program ends (nullptr: nothing). The session registers it (session.h).
void SetRollbackHook(void (*hook)());
// What tells why the calling thread's transaction can write nothing more
// (the database has failed it), or empty when it still can (nullptr: it
// always can). A host installs Session::CurrentTransactionFailure
// (session.h).
void SetFailedTransactionHook(std::string (*hook)());

}  // namespace quirv

#endif  // QUIRV_PLATFORM_SESSION_OPERATOR_H_
