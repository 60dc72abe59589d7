#include "host/windows/quirvw_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

namespace quirv::host::windows {

// The first call measures and the second fills. The length is passed explicitly, so the view needs
// no terminator and none is counted. Empty text returns early because the API treats a length of
// zero as an error.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  // One wide character can take several bytes (é takes two), so the size has to come from this
  // measuring call.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

namespace {

// An in-memory dialog template (DLGTEMPLATE and its items), laid out in
// dialog units, so that the prompts are real dialogs without a resource file.
class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& caption, short cx, short cy) {
    Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    Dword(0);
    // The two DWORDs before it take four words, so this is index 4. An index stays valid when
    // push_back moves the buffer, where a pointer would not.
    count_at_ = words_.size();
    Word(0);  // number of items, filled in by Add
    Word(0);
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    String(caption);
    // DS_SETFONT in the style makes Windows expect a point size and a face name right after the
    // caption; dropping one without the other would shift everything read after it.
    Word(9);
    String(L"MS Shell Dlg");
  }

  // Atoms of the predefined classes.
  static constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

  void Add(WORD klass, int id, DWORD style, short x, short y, short cx, short cy,
           const std::wstring& text = L"") {
    if (words_.size() % 2 != 0) Word(0);  // items start on a DWORD boundary
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(static_cast<WORD>(id));
    // 0xFFFF says that the next word is a class atom and not the start of a class name.
    Word(0xFFFF);
    Word(klass);
    String(text);
    Word(0);  // no creation data
    ++words_[count_at_];
  }

  // The pointer is into words_, so it is good until the next Add and no longer than the template
  // itself.
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  // The low word goes first, which is how a DWORD lies in memory on Windows.
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void String(const std::wstring& s) {
    for (wchar_t c : s) Word(static_cast<WORD>(c));
    Word(0);
  }

  std::vector<WORD> words_;
  size_t count_at_ = 0;
};

// ---------------------------------------------------------------------------
// The progress window.

constexpr UINT_PTR kProgressTimerId = 1;

struct ProgressWindow {
  ProgressState* state = nullptr;
  HWND bar = nullptr, text = nullptr, percent = nullptr, summary = nullptr, close = nullptr;
  HWND open_report = nullptr, undo = nullptr;
  bool running = true;
  Finished finished;  // once the run has ended
};

bool ShowMessageDialog(HWND owner, const std::wstring& text, const std::wstring& caption,
                       UINT icon);

// "Undo this run": asks, then undoes, then shows the outcome.
void UndoFromSummary(HWND hwnd, ProgressWindow* w) {
  const std::wstring n = std::to_wstring(w->finished.run);
  const std::wstring ask = L"Undo run " + n +
                           L"? Its novelties and totals record are deleted and the lines it "
                           L"changed are put back, as `quirv undo --run " +
                           n + L"` does.";
  if (MessageBoxW(hwnd, ask.c_str(), kUndoCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
      IDYES) {
    return;
  }
  bool undone = false;
  const std::wstring outcome = w->finished.undo(&undone);
  if (undone) {
    // Nothing is left to undo, nor a report of what the tables now lack.
    EnableWindow(w->undo, FALSE);
    SetWindowTextW(w->summary, (w->finished.summary + L"\n" + outcome).c_str());
  }
  MessageBoxW(hwnd, outcome.c_str(), kUndoneCaption,
              MB_OK | (undone ? MB_ICONINFORMATION : MB_ICONWARNING));
  SetFocus(w->close);
}

HFONT UiFont() {
  // Created on the first call and shared by all the child controls. WM_SETFONT does not hand over
  // ownership, so the font must outlive them and is kept for the whole process.
  static HFONT font = [] {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    return CreateFontIndirectW(&m.lfMessageFont);
  }();
  return font;
}

HWND Child(HWND parent, const wchar_t* klass, int id, DWORD style, int x, int y, int w, int h,
           const wchar_t* text = L"") {
  HWND c = CreateWindowExW(0, klass, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
                           nullptr);
  SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
  return c;
}

// Shows the progress that the run left, when it changed since last shown.
void ShowProgress(ProgressWindow* w) {
  int percent;
  std::string text;
  // The values are copied under the lock and shown after it is released, so the run is not held up
  // in Refresh while the controls redraw. `changed` is cleared under the same lock, so a later
  // update sets it again and is not lost.
  EnterCriticalSection(&w->state->lock);
  const bool changed = w->state->changed;
  percent = w->state->percent;
  text = w->state->text;
  w->state->changed = false;
  LeaveCriticalSection(&w->state->lock);
  if (!changed) return;
  // WPARAM is unsigned, so a negative percent is raised to 0 before the cast.
  SendMessageW(w->bar, PBM_SETPOS, static_cast<WPARAM>(percent < 0 ? 0 : percent), 0);
  SetWindowTextW(w->text, Wide(text).c_str());
  SetWindowTextW(w->percent, (std::to_wstring(percent) + L"%").c_str());
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* w = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      w = static_cast<ProgressWindow*>(cs->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
      w->text =
          Child(hwnd, L"STATIC", kProgressTextId, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 16, 14, 400, 20);
      w->bar = Child(hwnd, PROGRESS_CLASSW, kProgressBarId, 0, 16, 40, 360, 22);
      SendMessageW(w->bar, PBM_SETRANGE32, 0, 100);
      SetTimer(hwnd, kProgressTimerId, kProgressIntervalMs, nullptr);
      w->percent = Child(hwnd, L"STATIC", kPercentTextId, SS_RIGHT, 380, 43, 36, 20, L"0%");
      // Room for the totals, the counts and the exceptions named.
      w->summary = Child(hwnd, L"STATIC", kSummaryId, SS_LEFT | SS_NOPREFIX, 16, 74, 400, 250);
      w->open_report =
          Child(hwnd, L"BUTTON", kOpenReportButtonId, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 16,
                332, 100, 26, L"Open report");
      w->undo = Child(hwnd, L"BUTTON", kUndoRunButtonId, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                      124, 332, 100, 26, L"Undo this run");
      w->close = Child(hwnd, L"BUTTON", kCloseButtonId, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                       316, 332, 100, 26, L"Close");
      return 0;
    }
    case WM_TIMER:
      if (wp == kProgressTimerId) ShowProgress(w);
      return 0;
    case kAskMessage: {
      // The question comes with the progress of its moment.
      ShowProgress(w);
      auto* q = reinterpret_cast<Question*>(lp);
      if (q->kind == Question::Kind::kMessage) {
        q->all = ShowMessageDialog(hwnd, q->text, q->caption, q->icon);
        q->proceed = true;
      } else if (q->kind == Question::Kind::kRerun) {
        q->answer = ShowRerunDialog(hwnd, q->text, q->run);
      } else {
        q->proceed = ShowStopPrompt(hwnd, q->text, q->kind == Question::Kind::kTrace,
                                    q->kind != Question::Kind::kFinalStop);
      }
      return 0;
    }
    case kFinishedMessage: {
      ShowProgress(w);
      w->running = false;
      KillTimer(hwnd, kProgressTimerId);
      w->finished = *reinterpret_cast<const Finished*>(lp);
      if (w->finished.completed) {
        SendMessageW(w->bar, PBM_SETPOS, 100, 0);
        SetWindowTextW(w->percent, L"100%");
      }
      SetWindowTextW(w->summary, w->finished.summary.c_str());
      const bool journaled = w->finished.run != 0;
      EnableWindow(w->open_report, journaled && w->finished.open_report ? TRUE : FALSE);
      EnableWindow(w->undo, journaled && w->finished.undo ? TRUE : FALSE);
      EnableWindow(w->close, TRUE);
      SetFocus(w->close);
      if (wp != 0) DestroyWindow(hwnd);
      return 0;
    }
    case WM_COMMAND:
      if (w->running) return 0;
      switch (LOWORD(wp)) {
        case kCloseButtonId:
          DestroyWindow(hwnd);
          break;
        case kOpenReportButtonId:
          if (IsWindowEnabled(w->open_report)) {
            const std::wstring why = w->finished.open_report();
            if (!why.empty()) {
              MessageBoxW(hwnd, why.c_str(), kReportCaption, MB_OK | MB_ICONWARNING);
            }
          }
          break;
        case kUndoRunButtonId:
          if (IsWindowEnabled(w->undo)) UndoFromSummary(hwnd, w);
          break;
      }
      return 0;
    case WM_CLOSE:
      // While the run is under way it ends through its prompts or on its
      // own: closing the window waits for that.
      if (!w->running) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---------------------------------------------------------------------------
// The stop prompt.

INT_PTR CALLBACK StopProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemTextW(dlg, kPromptTextId, reinterpret_cast<const wchar_t*>(lp));
      // Enter and the initial focus both go to ending the program. Returning TRUE below would let
      // Windows move the focus to the first tab stop, which is Continue when that button is
      // present.
      SendMessageW(dlg, DM_SETDEFID, kEndButtonId, 0);
      SetFocus(GetDlgItem(dlg, kEndButtonId));
      return FALSE;  // focus set here
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kContinueButtonId:
          EndDialog(dlg, kContinueButtonId);
          return TRUE;
        case kEndButtonId:
        case IDOK:
        // Escape and the caption's close box arrive as IDCANCEL, so dismissing the prompt counts
        // as ending the program.
        case IDCANCEL:
          EndDialog(dlg, kEndButtonId);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// The message box of a run.

struct MessageDialog {
  const std::wstring* text;
  UINT icon;
};

// Lays the box out for its text: the text as tall as it needs (at least
// the icon's height), the buttons under it.
void FitMessageDialog(HWND dlg) {
  HWND text = GetDlgItem(dlg, kMessageTextId);
  RECT tr;
  GetWindowRect(text, &tr);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&tr), 2);
  const int width = tr.right - tr.left;
  RECT need{0, 0, width, 0};
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
  const std::wstring shown = [&] {
    std::wstring t(static_cast<size_t>(GetWindowTextLengthW(text)) + 1, L'\0');
    t.resize(static_cast<size_t>(GetWindowTextW(text, t.data(), static_cast<int>(t.size()))));
    return t;
  }();
  DrawTextW(dc, shown.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  const int height = std::max<int>(need.bottom, GetSystemMetrics(SM_CYICON));
  const int grow = height - (tr.bottom - tr.top);
  if (grow <= 0) return;
  SetWindowPos(text, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  for (int id : {kMessageOkButtonId, kMessageOkToAllButtonId}) {
    HWND b = GetDlgItem(dlg, id);
    RECT br;
    GetWindowRect(b, &br);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&br), 2);
    SetWindowPos(b, nullptr, br.left, br.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  RECT dr;
  GetWindowRect(dlg, &dr);
  SetWindowPos(dlg, nullptr, 0, 0, dr.right - dr.left, dr.bottom - dr.top + grow,
               SWP_NOMOVE | SWP_NOZORDER);
}

INT_PTR CALLBACK MessageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* m = reinterpret_cast<const MessageDialog*>(lp);
      SetDlgItemTextW(dlg, kMessageTextId, m->text->c_str());
      const wchar_t* icon = m->icon == MB_ICONINFORMATION ? IDI_INFORMATION : IDI_QUESTION;
      SendDlgItemMessageW(dlg, kMessageIconId, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
      FitMessageDialog(dlg);
      SendMessageW(dlg, DM_SETDEFID, kMessageOkButtonId, 0);
      SetFocus(GetDlgItem(dlg, kMessageOkButtonId));
      return FALSE;  // focus set here
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kMessageOkToAllButtonId:
          EndDialog(dlg, kMessageOkToAllButtonId);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(dlg, IDOK);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// The rerun dialog.

INT_PTR CALLBACK RerunProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemTextW(dlg, kRerunTextId, reinterpret_cast<const wchar_t*>(lp));
      SendMessageW(dlg, DM_SETDEFID, kRerunCancelButtonId, 0);
      SetFocus(GetDlgItem(dlg, kRerunCancelButtonId));
      return FALSE;  // focus set here
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kUndoFirstButtonId:
        case kRerunAnywayButtonId:
          EndDialog(dlg, LOWORD(wp));
          return TRUE;
        case kRerunCancelButtonId:
        case IDOK:
        case IDCANCEL:
          EndDialog(dlg, kRerunCancelButtonId);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// The dialog that asks for the flags.

struct AskField {
  const char* flag;
  const wchar_t* label;
};
// The position in this table ties a field to its control: entry i has the edit box kAskFirstEditId
// + i, both when the dialog is built and when it is read. A new entry also makes the dialog
// taller.
constexpr AskField kAskFields[] = {
    {"--db", L"Database (file or postgresql:// URI)"},
    {"--type", L"Payroll type"},
    {"--class", L"Payroll class"},
    {"--year", L"Year"},
    {"--month", L"Month"},
    {"--period", L"Period"},
    {"--dispatch", L"Dispatch"},
    {"--concept", L"Process concept"},
    {"--user", L"User"},
};
constexpr int kAskFieldCount = sizeof kAskFields / sizeof kAskFields[0];

// Lives on the stack of AskRunFlags, which stays there until the modal dialog has ended.
struct AskState {
  std::string (*check)(const std::vector<std::string>&);
  std::vector<std::string> flags;
};

std::wstring ItemText(HWND dlg, int id) {
  HWND item = GetDlgItem(dlg, id);
  // The extra place is for the terminator that GetWindowTextW writes. For "2024" the buffer has 5
  // characters, and the resize to the count copied brings it back to 4.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  return text;
}

INT_PTR CALLBACK AskProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* state = reinterpret_cast<AskState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      // Later messages find the state here; before this it is null, so it is used only when
      // handling the Run button.
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      if (LOWORD(wp) == kAskRunButtonId) {
        std::vector<std::string> flags;
        for (int i = 0; i < kAskFieldCount; ++i) {
          flags.push_back(kAskFields[i].flag);
          // An empty box still gives its flag followed by an empty string, which leaves the
          // decision on missing values to `check`.
          flags.push_back(Utf8(ItemText(dlg, kAskFirstEditId + i)));
        }
        if (IsDlgButtonChecked(dlg, kAskBatchId) == BST_CHECKED) flags.push_back("--batch");
        if (IsDlgButtonChecked(dlg, kAskDryRunId) == BST_CHECKED) flags.push_back("--dry-run");
        const std::string refused = state->check(flags);
        if (!refused.empty()) {
          MessageBoxW(dlg, Wide(refused).c_str(), L"", MB_OK | MB_ICONINFORMATION);
          // The dialog stays open with its entries, so the user can correct them and press Run
          // again.
          return TRUE;
        }
        // Stored only once `check` has accepted them, so a cancelled dialog leaves state->flags
        // empty.
        state->flags = std::move(flags);
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

HWND CreateProgressWindow(HINSTANCE instance, const std::wstring& title, ProgressState* state) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ProgressProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kProgressWindowClass;
  RegisterClassExW(&wc);
  auto* w = new ProgressWindow;  // lives as long as the process
  w->state = state;
  RECT r{0, 0, 432, 370};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd =
      CreateWindowExW(0, kProgressWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, w);
  if (hwnd == nullptr) return nullptr;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return hwnd;
}

bool ShowStopPrompt(HWND owner, const std::wstring& text, bool trace, bool can_continue) {
  DialogTemplate t(trace ? kTraceCaption : kStopCaption, 260, 92);
  // Added without text; StopProc fills it in from the pointer passed to the dialog.
  t.Add(DialogTemplate::kStatic, kPromptTextId, SS_LEFT | SS_NOPREFIX, 10, 10, 240, 48);
  if (can_continue) {
    t.Add(DialogTemplate::kButton, kContinueButtonId, BS_PUSHBUTTON | WS_TABSTOP, 90, 68, 70, 16,
          L"Continue");
  }
  t.Add(DialogTemplate::kButton, kEndButtonId, BS_DEFPUSHBUTTON | WS_TABSTOP, 170, 68, 80, 16,
        L"End the program");
  const INT_PTR answer =
      DialogBoxIndirectParamW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                              t.get(), owner, StopProc, reinterpret_cast<LPARAM>(text.c_str()));
  // Anything but Continue ends the program, including the -1 returned when the dialog cannot be
  // created.
  return answer == kContinueButtonId;
}

namespace {

// Shows the message box of a run; true when "OK to all" was pressed.
bool ShowMessageDialog(HWND owner, const std::wstring& text, const std::wstring& caption,
                       UINT icon) {
  DialogTemplate t(caption, 260, 62);
  t.Add(DialogTemplate::kStatic, kMessageIconId, SS_ICON, 10, 10, 21, 20);
  t.Add(DialogTemplate::kStatic, kMessageTextId, SS_LEFT | SS_NOPREFIX, 40, 10, 210, 22);
  t.Add(DialogTemplate::kButton, kMessageOkButtonId, BS_DEFPUSHBUTTON | WS_TABSTOP, 110, 40, 60, 14,
        L"OK");
  t.Add(DialogTemplate::kButton, kMessageOkToAllButtonId, BS_PUSHBUTTON | WS_TABSTOP, 176, 40, 74,
        14, L"OK to all");
  MessageDialog m{&text, icon};
  return DialogBoxIndirectParamW(
             reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)), t.get(), owner,
             MessageProc, reinterpret_cast<LPARAM>(&m)) == kMessageOkToAllButtonId;
}

}  // namespace

int ShowRerunDialog(HWND owner, const std::wstring& text, int64_t run) {
  const std::wstring n = std::to_wstring(run);
  DialogTemplate t(kRerunCaption, 300, 112);
  t.Add(DialogTemplate::kStatic, kRerunTextId, SS_LEFT | SS_NOPREFIX, 10, 10, 280, 68);
  t.Add(DialogTemplate::kButton, kUndoFirstButtonId, BS_PUSHBUTTON | WS_TABSTOP, 10, 88, 110, 16,
        L"Undo run " + n + L" first, then run");
  t.Add(DialogTemplate::kButton, kRerunAnywayButtonId, BS_PUSHBUTTON | WS_TABSTOP, 126, 88, 80, 16,
        L"Rerun anyway");
  t.Add(DialogTemplate::kButton, kRerunCancelButtonId, BS_DEFPUSHBUTTON | WS_TABSTOP, 212, 88, 78,
        16, L"Cancel");
  const INT_PTR answer =
      DialogBoxIndirectParamW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)),
                              t.get(), owner, RerunProc, reinterpret_cast<LPARAM>(text.c_str()));
  return answer == kUndoFirstButtonId || answer == kRerunAnywayButtonId ? static_cast<int>(answer)
                                                                        : kRerunCancelButtonId;
}

std::vector<std::string> AskRunFlags(HINSTANCE instance,
                                     std::string (*check)(const std::vector<std::string>& flags)) {
  const short row = 16;
  // With 9 fields the height is 20 + 144 + 40 = 204 units. The check boxes then start at 154 and
  // the buttons at 174, ending at 190.
  DialogTemplate t(kAskCaption, 260, static_cast<short>(20 + row * kAskFieldCount + 40));
  for (int i = 0; i < kAskFieldCount; ++i) {
    const short y = static_cast<short>(10 + row * i);
    t.Add(DialogTemplate::kStatic, -1, SS_LEFT, 10, static_cast<short>(y + 2), 110, 10,
          kAskFields[i].label);
    t.Add(DialogTemplate::kEdit, kAskFirstEditId + i, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 124,
          y, 126, 12);
  }
  const short y = static_cast<short>(10 + row * kAskFieldCount);
  t.Add(DialogTemplate::kButton, kAskBatchId, BS_AUTOCHECKBOX | WS_TABSTOP, 10, y, 110, 12,
        L"No questions (batch)");
  t.Add(DialogTemplate::kButton, kAskDryRunId, BS_AUTOCHECKBOX | WS_TABSTOP, 124, y, 126, 12,
        L"Dry run (roll back)");
  t.Add(DialogTemplate::kButton, kAskRunButtonId, BS_DEFPUSHBUTTON | WS_TABSTOP, 124,
        static_cast<short>(y + 20), 60, 16, L"Run");
  // Using IDCANCEL gives the button, Escape and the close box one path in AskProc.
  t.Add(DialogTemplate::kButton, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 190,
        static_cast<short>(y + 20), 60, 16, L"Cancel");
  AskState state{check, {}};
  if (DialogBoxIndirectParamW(instance, t.get(), nullptr, AskProc,
                              reinterpret_cast<LPARAM>(&state)) != IDOK) {
    // Empty means cancelled or not shown; accepted flags cannot be empty, since each field adds
    // two entries.
    return {};
  }
  return state.flags;
}

}  // namespace quirv::host::windows
