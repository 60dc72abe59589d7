// The windows of quirvw, the window host: the progress window that follows a
// run, the message box, the stop prompt dialog and the dialog that asks for
// the run's flags. Everything here runs on the window thread; the run itself
// runs on a thread of its own and talks to the progress window through the
// messages below.
#ifndef QUIRV_HOST_WINDOWS_QUIRVW_WINDOW_H_
#define QUIRV_HOST_WINDOWS_QUIRVW_WINDOW_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quirv::host::windows {

// Window class of the progress window, and the ids of its controls.
inline constexpr wchar_t kProgressWindowClass[] = L"QuirvwProgress";
constexpr int kProgressBarId = 101;   // GLO:TREG
constexpr int kProgressTextId = 102;  // GLO:NMBEMP
constexpr int kPercentTextId = 103;
constexpr int kSummaryId = 104;      // the summary of the run, when it ends
constexpr int kCloseButtonId = 105;  // enabled when the run has ended
// Enabled when a journaled run has ended: its HTML report in the default
// browser, and its undo (asked first in a Yes/No box of kUndoCaption, its
// outcome then shown in a box of kUndoneCaption).
constexpr int kOpenReportButtonId = 106;
constexpr int kUndoRunButtonId = 107;
inline constexpr wchar_t kUndoCaption[] = L"Quirv: undo this run";
inline constexpr wchar_t kUndoneCaption[] = L"Quirv: undo";
inline constexpr wchar_t kReportCaption[] = L"Quirv: report";

// The message box of a run: its icon, its text, "OK" (the default, also
// for Enter, Escape and closing the box) and "OK to all", which answers OK
// to this box and to every later one of the run.
constexpr int kMessageIconId = 221;
constexpr int kMessageTextId = 222;
constexpr int kMessageOkButtonId = IDOK;
constexpr int kMessageOkToAllButtonId = 223;

// The stop prompt dialog: its caption tells a trace prompt from any other
// stop prompt; its text and its two buttons ("End the program" is the
// default, also for Enter, Escape and closing the dialog).
inline constexpr wchar_t kStopCaption[] = L"Quirv: stop";
inline constexpr wchar_t kTraceCaption[] = L"Quirv: trace";
constexpr int kPromptTextId = 201;
constexpr int kContinueButtonId = 202;
constexpr int kEndButtonId = 203;

// The rerun dialog, before a run over a standing run of the period whose
// work a rerun loses: its text and three buttons ("Cancel" is the default,
// also for Enter, Escape and closing the dialog).
inline constexpr wchar_t kRerunCaption[] = L"Quirv: rerun";
constexpr int kRerunTextId = 211;
constexpr int kUndoFirstButtonId = 212;
constexpr int kRerunAnywayButtonId = 213;
constexpr int kRerunCancelButtonId = 214;

// The dialog that asks for the flags of the run.
inline constexpr wchar_t kAskCaption[] = L"Quirv: run a payroll";
constexpr int kAskFirstEditId = 301;  // one edit per flag with a value, in order
constexpr int kAskBatchId = 320;
constexpr int kAskDryRunId = 321;
constexpr int kAskRunButtonId = IDOK;

// Messages that the run's thread sends to the progress window.
// kAskMessage (sent): lParam is a Question*, answered before the send returns.
constexpr UINT kAskMessage = WM_APP + 2;
// kFinishedMessage (sent): lParam is the run's end (const Finished*); wParam
// is non-zero when the window closes at once (a batch run).
constexpr UINT kFinishedMessage = WM_APP + 3;

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// A question for the operator: a message box (icon given) or a stop prompt.
struct Question {
  // kFinalStop: a stop prompt after which the program ends whatever the
  // answer; its dialog has no "Continue".
  // kRerun: the rerun dialog; `answer` is the button pressed.
  enum class Kind { kMessage, kStop, kFinalStop, kTrace, kRerun } kind = Kind::kMessage;
  std::wstring text;
  std::wstring caption;  // message boxes: their title (the process gives none)
  UINT icon = 0;         // MB_ICONQUESTION or MB_ICONINFORMATION
  bool proceed = false;  // out: true when the operator continues
  bool all = false;      // out, kMessage: "OK to all" was pressed
  int64_t run = 0;       // kRerun: the standing run
  int answer = 0;        // out, kRerun: kUndoFirstButtonId, kRerunAnywayButtonId or
                         // kRerunCancelButtonId
};

// The end of a run, as the progress window shows it.
struct Finished {
  std::wstring summary;
  // The run went through to its end (completed, with exceptions or not):
  // the progress bar shows 100%.
  bool completed = false;
  // The journaled run that the summary offers the report and the undo of;
  // 0: none (a dry run, or a run that wrote nothing).
  int64_t run = 0;
  // Opens the run's report; returns why it could not (empty: opened).
  std::function<std::wstring()> open_report;
  // Undoes the run; returns the outcome shown, *undone true when undone.
  std::function<std::wstring(bool* undone)> undo;
};

// The progress that the run's thread leaves for the window at each refresh
// of the process. The window shows it kProgressIntervalMs after it changed
// at the latest, and before each question and at the end: the run never
// waits for the window, and a run of thousands of refreshes a second costs
// no more than one without a window.
struct ProgressState {
  CRITICAL_SECTION lock;
  int percent = 0;
  std::string text;  // GLO:NMBEMP, UTF-8
  bool changed = false;
};
constexpr UINT kProgressIntervalMs = 40;

// Creates the progress window (shown) for a run of `title`, which shows
// `state`. Returns nullptr when it cannot be made.
HWND CreateProgressWindow(HINSTANCE instance, const std::wstring& title, ProgressState* state);

// Shows the stop prompt dialog; true when the operator continues. Without
// `can_continue` the dialog has only "End the program".
bool ShowStopPrompt(HWND owner, const std::wstring& text, bool trace, bool can_continue);

// Shows the rerun dialog for the standing run `run`; returns the button
// pressed (kRerunCancelButtonId when the dialog is closed).
int ShowRerunDialog(HWND owner, const std::wstring& text, int64_t run);

// Asks for the flags of a run, as `quirv run` takes them; empty when the
// operator cancels. `check` returns the reason the flags are refused (empty:
// accepted); the dialog stays open on a refusal, showing it.
std::vector<std::string> AskRunFlags(HINSTANCE instance,
                                     std::string (*check)(const std::vector<std::string>& flags));

}  // namespace quirv::host::windows

#endif  // QUIRV_HOST_WINDOWS_QUIRVW_WINDOW_H_
