// The operator that a host brings to a run: the console of the quirv command
// or the window of quirvw. Besides answering the process, it ends the run's
// progress, shows the host's own lines and keeps what it showed for the
// run's JSON report.
#ifndef QUIRV_HOST_HOST_OPERATOR_H_
#define QUIRV_HOST_HOST_OPERATOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/session/operator.h"
#include "process/run_prompts.h"

namespace quirv::host {

struct ShownMessage {
  std::string kind;      // "message", "trace" or "stop"
  std::string icon;      // "question" or "information"; messages only
  std::string text;      // exactly as shown
  std::string employee;  // the employee being processed; empty for none
  std::string detail;    // the database's reason behind a stop prompt
};

// The operator's answer to the rerun guard's question (host_run.h).
enum class RerunChoice {
  kNoOneToAsk,  // batch, or no terminal: the run is refused
  kCancel,      // the default: nothing is run
  kUndoFirst,   // undo the standing run, then run
  kRerun,       // rerun anyway, over the standing run
};

class HostOperator : public Operator {
 public:
  // Ends the run's progress with its final state: `novelties` written.
  virtual void Done(int64_t novelties) = 0;
  // Shows a line of the host's own (why a run ended or failed).
  virtual void Tell(const std::string& line) = 0;
  // Every message box and prompt shown, in order.
  virtual const std::vector<ShownMessage>& shown() const = 0;
  // True when the last stop prompt showed the database's reason.
  virtual bool detail_shown() const = 0;
  // Before the run: `what` says what a rerun over the standing run `run`
  // of the period would lose; asks whether to undo that run first, rerun
  // anyway or cancel. Not kept in shown(): it is the host's question, not
  // the process's.
  virtual RerunChoice AskRerun(const std::string& what, int64_t run) = 0;
};

// The database's reason behind the stop prompt `text`, when it reports the
// runtime's last error and that error came from the driver; empty otherwise.
inline std::string StopDetail(std::string_view text, bool trace) {
  return process::StopPromptDetail(text, trace);
}

}  // namespace quirv::host

#endif  // QUIRV_HOST_HOST_OPERATOR_H_
