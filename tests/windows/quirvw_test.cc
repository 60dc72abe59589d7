// quirvw driven as an operator would drive it: the test starts the window
// host on a payroll whose run meets a message box, trace prompts and a stop
// prompt, finds the host's windows (FindWindowEx) and presses their buttons
// (SendMessage), and checks the tables afterwards. Needs a display (Xvfb
// under Wine).
#include <windows.h>
// After windows.h, which it needs:
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/windows/quirvw_window.h"
#include "platform/drivers/driver.h"
#include "process/journal_events.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

namespace w = quirv::host::windows;

std::wstring TextOf(HWND hwnd) {
  wchar_t buf[2048];
  const LRESULT n =
      SendMessageW(hwnd, WM_GETTEXT, sizeof buf / sizeof buf[0], reinterpret_cast<LPARAM>(buf));
  return std::wstring(buf, static_cast<size_t>(n));
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buf[64];
  const int n = GetClassNameW(hwnd, buf, 64);
  return std::wstring(buf, static_cast<size_t>(n));
}

DWORD ProcessOf(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

// A dialog of the host as the test sees it.
struct Dialog {
  std::string kind;  // "message", "trace" or "stop"
  std::string text;
  HWND hwnd = nullptr;
  std::vector<uint32_t> icon;  // message boxes: the icon as drawn
};

constexpr int kIconSize = 32;

// A 32x32 DIB section selected into a memory DC.
struct Canvas {
  Canvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kIconSize;
    info.bmiHeader.biHeight = -kIconSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  std::vector<uint32_t> Pixels() {
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> out(p, p + kIconSize * kIconSize);
    for (uint32_t& px : out) px &= 0xFFFFFF;
    return out;
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  void* bits = nullptr;
};

// A system icon as a dialog shows it: drawn on the dialog's face colour.
std::vector<uint32_t> SystemIconPixels(const wchar_t* name) {
  Canvas c;
  RECT all{0, 0, kIconSize, kIconSize};
  FillRect(c.dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  DrawIconEx(c.dc, 0, 0, LoadIconW(nullptr, name), kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
  return c.Pixels();
}

// What the icon control `child` shows on the screen (its handle belongs to
// the host's process and cannot be drawn here).
std::vector<uint32_t> ShownIconPixels(HWND child) {
  RECT r;
  if (!GetWindowRect(child, &r)) return {};
  // The box may not be painted yet when it is found: the icon counts once
  // two captures in a row agree and show more than one colour.
  RedrawWindow(GetParent(child), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  std::vector<uint32_t> pixels, last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Canvas c;
    HDC screen = GetDC(nullptr);
    BitBlt(c.dc, 0, 0, kIconSize, kIconSize, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    pixels = c.Pixels();
    const bool one_colour =
        std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p == pixels[0]; });
    if (!one_colour && pixels == last) break;
    last = pixels;
    Sleep(20);
  }
  return pixels;
}

// How many pixels of `a` and `b` differ.
int Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return INT32_MAX;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The text of a message box: its one static control that is not the icon.
Dialog ReadMessageBox(HWND dlg) {
  Dialog d{"message", "", dlg, {}};
  EnumChildWindows(
      dlg,
      [](HWND child, LPARAM lp) -> BOOL {
        auto* d = reinterpret_cast<Dialog*>(lp);
        if (ClassOf(child) != L"Static") return TRUE;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          d->icon = ShownIconPixels(child);
        } else if (d->text.empty()) {
          d->text = w::Utf8(TextOf(child));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&d));
  return d;
}

// The visible dialog of process `pid`, if there is one.
bool FindDialog(DWORD pid, Dialog* out) {
  for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h != nullptr;
       h = FindWindowExW(nullptr, h, L"#32770", nullptr)) {
    if (ProcessOf(h) != pid || !IsWindowVisible(h)) continue;
    const std::wstring caption = TextOf(h);
    if (caption == w::kRerunCaption) {
      *out = {"rerun", w::Utf8(TextOf(GetDlgItem(h, w::kRerunTextId))), h, {}};
      return true;
    }
    if (caption == w::kStopCaption || caption == w::kTraceCaption) {
      *out = {caption == w::kStopCaption ? "stop" : "trace",
              w::Utf8(TextOf(GetDlgItem(h, w::kPromptTextId))),
              h,
              {}};
      return true;
    }
    if (caption != w::kAskCaption) {
      *out = ReadMessageBox(h);
      return true;
    }
  }
  return false;
}

HWND FindProgressWindow(DWORD pid) {
  for (HWND h = FindWindowExW(nullptr, nullptr, w::kProgressWindowClass, nullptr); h != nullptr;
       h = FindWindowExW(nullptr, h, w::kProgressWindowClass, nullptr)) {
    if (ProcessOf(h) == pid) return h;
  }
  return nullptr;
}

void Press(HWND dlg, int id) {
  HWND button = GetDlgItem(dlg, id);
  ASSERT_NE(button, nullptr) << "button " << id;
  SendMessageW(button, BM_CLICK, 0, 0);
}

// Presses a button of the progress window without waiting for what it
// does: the dialogs it opens are answered meanwhile.
void PressLater(HWND progress, int id) {
  HWND button = GetDlgItem(progress, id);
  ASSERT_NE(button, nullptr) << "button " << id;
  PostMessageW(progress, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Waits for the visible dialog of process `pid` with caption `caption`;
// nullptr after 60 s.
HWND WaitForDialog(DWORD pid, const wchar_t* caption) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", caption); h != nullptr;
         h = FindWindowExW(nullptr, h, L"#32770", caption)) {
      if (ProcessOf(h) == pid && IsWindowVisible(h)) return h;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no dialog \"" << w::Utf8(caption) << "\"";
  return nullptr;
}

// Presses `id` of `dlg` and waits until the dialog is gone.
void PressAndWait(HWND dlg, int id) {
  Press(dlg, id);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (IsWindow(dlg) && IsWindowVisible(dlg) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Writes the screen area of `windows` as a 24-bit BMP.
void SaveScreenshot(const std::vector<HWND>& windows, const std::string& path) {
  RECT area{};
  for (HWND h : windows) {
    RECT r;
    if (!GetWindowRect(h, &r)) continue;
    if (IsRectEmpty(&area)) {
      area = r;
    } else {
      UnionRect(&area, &area, &r);
    }
  }
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * height);
  GetDIBits(mem, bmp, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
            DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
}

// What the operator does at each dialog: press a button (its id), after
// anything else the case needs done first.
using Answer = std::function<int(const Dialog&, HWND progress)>;

struct Outcome {
  DWORD status = 0;
  std::vector<Dialog> seen;
  std::string summary;
  nlohmann::json report;  // what --json printed
  bool close_was_disabled_during_run = true;
};

// The values typed into the dialog that asks for the flags, in the order of
// its edits, and whether "Run" or "Cancel" is pressed.
struct AskedFlags {
  std::vector<std::string> values;
  int button = IDOK;
};

// What the operator does once the run has ended, before the summary is read
// and "Close" pressed.
using AtEnd = std::function<void(HWND progress, DWORD pid)>;

// Runs quirvw.exe on `db` with the run's flags on its command line, or, when
// `asked` is given, without any, answering the dialog that asks for them.
Outcome DriveQuirvw(const std::string& db, const Answer& answer, const AskedFlags* asked = nullptr,
                    const AtEnd& at_end = nullptr) {
  Outcome o;
  TempDir dir;
  const std::wstring json_path = w::Wide(dir.File("report.json"));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(json_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring cmd = L"\"" + w::Wide(QUIRV_BIN_DIR "/quirvw.exe") + L"\"";
  if (asked == nullptr) {
    cmd += L" --db \"" + w::Wide(db) +
           L"\" --type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01"
           L" --concept 9000 --user tester --json";
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  // Wine may fail a start (ERROR_INTERNAL_ERROR) while its virtual desktop
  // goes away after the last window of a process started just before: a
  // start is tried again a few times.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(500);
    started =
        CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  }
  CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "cannot start quirvw.exe: " << GetLastError();
    return o;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  HWND progress = nullptr;
  bool asked_done = false;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "quirvw did not finish; dialogs seen: " << o.seen.size();
      TerminateProcess(pi.hProcess, 99);
      break;
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    if (asked != nullptr && !asked_done) {
      HWND ask = FindWindowExW(nullptr, nullptr, L"#32770", w::kAskCaption);
      if (ask == nullptr || ProcessOf(ask) != pi.dwProcessId || !IsWindowVisible(ask)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      for (size_t i = 0; i < asked->values.size(); ++i) {
        SetWindowTextW(GetDlgItem(ask, w::kAskFirstEditId + static_cast<int>(i)),
                       w::Wide(asked->values[i]).c_str());
      }
      asked_done = true;
      Press(ask, asked->button);
      continue;
    }
    if (progress == nullptr) progress = FindProgressWindow(pi.dwProcessId);
    Dialog d;
    if (progress != nullptr && FindDialog(pi.dwProcessId, &d)) {
      if (IsWindowEnabled(GetDlgItem(progress, w::kCloseButtonId))) {
        o.close_was_disabled_during_run = false;
      }
      if (d.kind == "rerun") {
        EXPECT_EQ(LOWORD(SendMessageW(d.hwnd, DM_GETDEFID, 0, 0)), w::kRerunCancelButtonId)
            << "\"Cancel\" is the default button";
      } else if (d.kind != "message") {
        EXPECT_EQ(LOWORD(SendMessageW(d.hwnd, DM_GETDEFID, 0, 0)), w::kEndButtonId)
            << "\"End the program\" is the default button";
      }
      o.seen.push_back(d);
      // A stop prompt that offers no way on (the database failed the
      // transaction) has only "End the program".
      int id = answer(d, progress);
      if (d.kind != "message" && GetDlgItem(d.hwnd, id) == nullptr) id = w::kEndButtonId;
      Press(d.hwnd, id);
      // The next dialog only once this one is gone.
      while (IsWindow(d.hwnd) && IsWindowVisible(d.hwnd) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      continue;
    }
    if (progress != nullptr && IsWindowEnabled(GetDlgItem(progress, w::kCloseButtonId))) {
      // The run has ended: its summary, then Close.
      if (at_end) at_end(progress, pi.dwProcessId);
      o.summary = w::Utf8(TextOf(GetDlgItem(progress, w::kSummaryId)));
      Press(progress, w::kCloseButtonId);
      WaitForSingleObject(pi.hProcess, 30000);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  GetExitCodeProcess(pi.hProcess, &o.status);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::ifstream in(dir.File("report.json"));
  std::stringstream s;
  s << in.rdbuf();
  if (!s.str().empty()) o.report = nlohmann::json::parse(s.str(), nullptr, false);
  return o;
}

// Checks that every message box seen showed the icon that the run's report
// names for it: closer to that system icon than to the other one, and
// nearly the same.
void ExpectIconsAsReported(const Outcome& o) {
  const std::vector<uint32_t> question = SystemIconPixels(IDI_QUESTION);
  const std::vector<uint32_t> information = SystemIconPixels(IDI_INFORMATION);
  ASSERT_NE(question, information);
  const auto& messages = o.report["messages"];
  ASSERT_EQ(messages.size(), o.seen.size());
  for (size_t i = 0; i < o.seen.size(); ++i) {
    if (o.seen[i].kind != "message") continue;
    const bool is_question = messages[i]["icon"] == "question";
    const int to_named = Difference(o.seen[i].icon, is_question ? question : information);
    const int to_other = Difference(o.seen[i].icon, is_question ? information : question);
    EXPECT_LT(to_named, to_other) << i << ": " << messages[i].dump();
    EXPECT_LT(to_named, kIconSize * kIconSize / 10) << i << ": " << messages[i].dump();
  }
}

std::vector<std::string> Kinds(const std::vector<Dialog>& seen) {
  std::vector<std::string> kinds;
  for (const Dialog& d : seen) kinds.push_back(d.kind);
  return kinds;
}

class QuirvwTest : public PayrollTest {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) {
      GTEST_SKIP() << "no display (scripts/windows-test.sh starts Xvfb)";
    }
    PayrollTest::SetUp();
    // Tracing on; two employees of the payroll, two of another, so that the
    // progress goes 25, 50.
    db.AddOption("9000", "Debug", "1");
    db.AddConcept("0300");
    db.AddConcept("0400");
    db.AddEmployee("E1", "01", "1", "ALVAREZ", "ANA");
    db.AddEmployee("E2", "01", "1", "BENITEZ", "LUIS");
    db.AddEmployee("E3", "02", "1", "CASTRO", "EVA");
    db.AddEmployee("E4", "02", "1", "DIAZ", "JUAN");
    db.AddLine("E1", "0300", 100, 2);
    db.AddLine("E2", "0400", 50, 1);
    // The novelty of concept 0400 cannot be added: a stop prompt.
    db.RefuseInserts("NVN", "NEW.CONCEPTO = '0400'");
    before = db.Digest();
  }
  std::string before;
};

TEST_F(QuirvwTest, EndingTheProgramAtAPromptLeavesEveryTableAsItWas) {
  // At the first trace prompt, and at the stop prompt after answering
  // everything before it.
  for (const std::string at : {"trace", "stop"}) {
    SCOPED_TRACE(at);
    const Outcome o = DriveQuirvw(db.path(), [&](const Dialog& d, HWND) {
      if (d.kind == at) return w::kEndButtonId;
      return d.kind == "message" ? IDOK : w::kContinueButtonId;
    });
    EXPECT_EQ(o.status, 2u);
    ASSERT_FALSE(o.seen.empty());
    EXPECT_EQ(o.seen.back().kind, at);
    EXPECT_NE(o.summary.find("The program was ended at a stop prompt; nothing was written."),
              std::string::npos)
        << o.summary;
    EXPECT_EQ(o.report.value("status", ""), "ended");
    EXPECT_TRUE(o.close_was_disabled_during_run);
    EXPECT_EQ(db.Digest(), before);
  }
}

TEST_F(QuirvwTest, AnsweringEveryPromptRunsToTheEndAndShowsWhatTheRunReports) {
  bool screenshot = false;
  const Outcome o = DriveQuirvw(db.path(), [&](const Dialog& d, HWND progress) {
    if (d.kind == "stop" && !screenshot) {
      // Mid-run: the progress of the second employee, and the prompt.
      screenshot = true;
      EXPECT_EQ(SendMessageW(GetDlgItem(progress, w::kProgressBarId), PBM_GETPOS, 0, 0), 50);
      EXPECT_EQ(w::Utf8(TextOf(GetDlgItem(progress, w::kProgressTextId))), "Neto de BENITEZ LUIS");
      if (!OnPostgres()) {
        SaveScreenshot({progress, d.hwnd}, QUIRV_BIN_DIR "/../quirvw-mid-run.bmp");
      }
    }
    return d.kind == "message" ? IDOK : w::kContinueButtonId;
  });
  // Every dialog shown is in the run's report, in order, with its text.
  ASSERT_TRUE(o.report.is_object()) << "no JSON report";
  const auto& messages = o.report["messages"];
  ASSERT_EQ(messages.size(), o.seen.size());
  for (size_t i = 0; i < o.seen.size(); ++i) {
    EXPECT_EQ(messages[i]["kind"], o.seen[i].kind) << i;
    // A stop dialog shows the database's reason under the runtime's text.
    std::string shown = messages[i]["text"].get<std::string>();
    if (messages[i].contains("detail")) {
      shown += "\n\nThe database reported: " + messages[i]["detail"].get<std::string>();
    }
    EXPECT_EQ(shown, o.seen[i].text) << i;
    if (o.seen[i].kind == "message") {
      EXPECT_EQ(messages[i]["icon"], "question") << i;
    }
  }
  const auto stop = std::find_if(messages.begin(), messages.end(),
                                 [](const auto& m) { return m["kind"] == "stop"; });
  ASSERT_NE(stop, messages.end());
  EXPECT_TRUE(stop->contains("detail")) << *stop;
  ExpectIconsAsReported(o);
  const std::vector<std::string> kinds = Kinds(o.seen);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "trace"), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "message"), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "stop"), kinds.end());
  EXPECT_TRUE(o.close_was_disabled_during_run);
  if (OnPostgres()) {
    // The server refuses the add: the transaction fails from there on, and
    // the prompt that names the refusal offers no way on.
    EXPECT_EQ(o.status, 2u);
    EXPECT_EQ(o.report.value("status", ""), "ended");
    EXPECT_NE(o.summary.find("The program was ended at a stop prompt; nothing was written."),
              std::string::npos)
        << o.summary;
    EXPECT_EQ(db.Digest(), before);
  } else {
    // The refused novelty is not written; the other one and the totals are.
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.report.value("status", ""), "completed");
    EXPECT_EQ(db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY ID"),
              (Rows{{"E1", "0300", "100"}}));
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM TEV"), "1");
    EXPECT_NE(o.summary.find("Completed dispatch 01."), std::string::npos) << o.summary;
    // The totals and the counts of the run's report.
    for (const std::string& line :
         {"Novelties: " + o.report["novelties"].dump(), std::string("Values: 100.00"),
          "Lines: " + o.report["lines"]["novelties"].dump() + " novelties",
          "Employees: " + o.report["employees"]["visited"].dump() + " visited"}) {
      EXPECT_NE(o.summary.find(line), std::string::npos) << line << "\n" << o.summary;
    }
  }
}

// The run of the fixture without E2's line (whose refusal would end the run
// on PostgreSQL): it completes on both databases, showing a message box
// for each of E1 and E2, whose nets are not positive.
class QuirvwCompletedRunTest : public QuirvwTest {
 protected:
  void SetUp() override {
    QuirvwTest::SetUp();
    if (IsSkipped()) return;
    db.Exec("DELETE FROM MLQ WHERE EMPLEADO = 'E2'");
    before = db.Digest();
  }
  // The run's prompts as its journal keeps them.
  process::RunEvents Journaled(int64_t run) {
    std::unique_ptr<Connection> c;
    const Status opened = OpenDatabase(db.path(), &c);
    process::RunEvents events;
    EXPECT_TRUE(c) << opened.message();
    if (c) {
      EXPECT_TRUE(process::ReadRunEvents(*c, run, &events));
    }
    return events;
  }
};

TEST_F(QuirvwCompletedRunTest, OkToAllAnswersEveryLaterMessageBoxAndIsJournaled) {
  bool screenshot = false;
  const Outcome o = DriveQuirvw(db.path(), [&](const Dialog& d, HWND progress) {
    if (d.kind == "message" && !screenshot && !OnPostgres()) {
      screenshot = true;
      SaveScreenshot({progress, d.hwnd}, QUIRV_BIN_DIR "/../quirvw-ok-to-all.bmp");
    }
    return d.kind == "message" ? w::kMessageOkToAllButtonId : w::kContinueButtonId;
  });
  ASSERT_EQ(o.status, 0u) << o.summary;
  ASSERT_TRUE(o.report.is_object()) << "no JSON report";
  const std::vector<std::string> kinds = Kinds(o.seen);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "message"), 1) << o.summary;
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "trace"), kinds.end());
  const process::RunEvents events = Journaled(o.report["run"].get<int64_t>());
  std::vector<std::pair<process::RunPrompt::Answer, bool>> messages;
  for (const process::RunPrompt& p : events.prompts) {
    if (p.kind == process::RunPrompt::Kind::kMessage) messages.emplace_back(p.answer, p.asked);
  }
  // The first box answered "all", the later ones answered OK without a
  // box, as the console journals its `a`; the traces were still asked.
  using A = process::RunPrompt::Answer;
  EXPECT_EQ(messages, (std::vector<std::pair<A, bool>>{{A::kAll, true}, {A::kOk, false}}));
  for (const process::RunPrompt& p : events.prompts) {
    if (p.kind == process::RunPrompt::Kind::kTrace) {
      EXPECT_TRUE(p.asked) << p.text;
    }
  }
}

TEST_F(QuirvwCompletedRunTest, TheSummaryOpensTheReportAndUndoesTheRun) {
  TempDir dir;
  const std::string opened = dir.File("opened.txt");
  // The report goes to a command that writes the path it is given to a
  // file, in place of a browser.
  const std::wstring open_command = L"cmd /c echo>\"" + w::Wide(opened) + L"\"";
  SetEnvironmentVariableW(L"QUIRV_OPEN_COMMAND", open_command.c_str());
  std::string undone_text, refused_text;
  bool no_changed_nothing = false, undo_left_enabled = true, undo_enabled = false;
  int64_t bar_at_end = 0;
  std::string report_path, report;
  const Outcome o = DriveQuirvw(
      db.path(),
      [](const Dialog& d, HWND) { return d.kind == "message" ? IDOK : w::kContinueButtonId; },
      nullptr,
      [&](HWND progress, DWORD pid) {
        bar_at_end = SendMessageW(GetDlgItem(progress, w::kProgressBarId), PBM_GETPOS, 0, 0);
        undo_enabled = IsWindowEnabled(GetDlgItem(progress, w::kUndoRunButtonId));
        if (!OnPostgres()) SaveScreenshot({progress}, QUIRV_BIN_DIR "/../quirvw-summary.bmp");
        // "Open report": the command is started with the report's path.
        PressLater(progress, w::kOpenReportButtonId);
        for (int i = 0; i < 3000 && report_path.empty(); ++i) {
          std::ifstream in(opened);
          std::getline(in, report_path);
          if (report_path.empty()) Sleep(10);
        }
        while (!report_path.empty() && (report_path.back() == '\r' || report_path.back() == ' ')) {
          report_path.pop_back();
        }
        if (report_path.size() >= 2 && report_path.front() == '"') {
          report_path = report_path.substr(1, report_path.size() - 2);
        }
        std::ifstream in(report_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        report = text.str();
        // "Undo this run", answered No: nothing changes.
        PressLater(progress, w::kUndoRunButtonId);
        if (HWND ask = WaitForDialog(pid, w::kUndoCaption)) PressAndWait(ask, IDNO);
        Sleep(200);
        no_changed_nothing = db.Value("SELECT COUNT(*) FROM NVN") == "1";
        // A row that the run wrote, changed since: refused, naming it.
        db.Exec("UPDATE NVN SET VALOR = 101");
        PressLater(progress, w::kUndoRunButtonId);
        if (HWND ask = WaitForDialog(pid, w::kUndoCaption)) PressAndWait(ask, IDYES);
        if (HWND told = WaitForDialog(pid, w::kUndoneCaption)) {
          refused_text = ReadMessageBox(told).text;
          PressAndWait(told, IDOK);
        }
        db.Exec("UPDATE NVN SET VALOR = 100");
        // Put back as it was: undone.
        PressLater(progress, w::kUndoRunButtonId);
        if (HWND ask = WaitForDialog(pid, w::kUndoCaption)) PressAndWait(ask, IDYES);
        if (HWND told = WaitForDialog(pid, w::kUndoneCaption)) {
          undone_text = ReadMessageBox(told).text;
          PressAndWait(told, IDOK);
        }
        undo_left_enabled = IsWindowEnabled(GetDlgItem(progress, w::kUndoRunButtonId));
      });
  SetEnvironmentVariableW(L"QUIRV_OPEN_COMMAND", nullptr);
  ASSERT_EQ(o.status, 0u) << o.summary;
  const std::string run = o.report["run"].dump();
  // The bar shows the end of the run, not the 50% of its last employee.
  EXPECT_EQ(bar_at_end, 100);
  EXPECT_TRUE(undo_enabled);
  EXPECT_NE(report.find("<html"), std::string::npos) << report_path;
  EXPECT_NE(report.find("ALVAREZ"), std::string::npos) << report_path;
  EXPECT_TRUE(no_changed_nothing);
  EXPECT_EQ(refused_text.rfind("Run " + run + " was not undone: ", 0), 0u) << refused_text;
  EXPECT_NE(refused_text.find("\n  "), std::string::npos) << "no obstacle named: " << refused_text;
  EXPECT_EQ(undone_text.rfind("Undid run " + run + ": 1 novelties and 1 totals records deleted", 0),
            0u)
      << undone_text;
  EXPECT_FALSE(undo_left_enabled);
  EXPECT_NE(o.summary.find(undone_text), std::string::npos) << o.summary;
  EXPECT_EQ(db.Digest(), before);
  EXPECT_NE(db.Value("SELECT UNDONE_BY FROM QUIRV_RUN WHERE ID = " + run), "");
}

// Every employee the run left unpaid is named in the summary as the report
// lists it: E1 and E2 have no net (their lines are novelties of their
// own), E5's one line is of an unknown concept and deleted, and on SQLite
// E2's novelty is refused and continued past (on PostgreSQL the refusal
// would fail the transaction: E2 has no line there).
TEST_F(QuirvwTest, TheSummaryNamesEveryException) {
  db.AddEmployee("E5", "01", "1", "ESPINOSA", "RAUL", "S");
  db.AddLine("E5", "0999", 30);
  if (OnPostgres()) db.Exec("DELETE FROM MLQ WHERE EMPLEADO = 'E2'");
  const Outcome o = DriveQuirvw(db.path(), [](const Dialog& d, HWND) {
    return d.kind == "message" ? IDOK : w::kContinueButtonId;
  });
  ASSERT_EQ(o.status, 0u) << o.summary;
  std::vector<std::string> named = {"E1 ALVAREZ ANA: net not positive, 0.00"};
  if (!OnPostgres()) {
    named.push_back(
        "E2 BENITEZ LUIS: novelty of concept 0400, 50.00, refused and not written (File System "
        "Error: ");
  }
  named.push_back("E2 BENITEZ LUIS: net not positive, 0.00");
  named.push_back("E5 ESPINOSA RAUL: 1 line deleted and no novelty written, values 30.00");
  ASSERT_EQ(o.report["exceptions"].size(), named.size()) << o.report["exceptions"].dump();
  EXPECT_NE(o.summary.find("\nExceptions: " + std::to_string(named.size()) + "\n"),
            std::string::npos)
      << o.summary;
  size_t at = 0;
  for (const std::string& line : named) {
    // In the report's order, each on a line of its own.
    at = o.summary.find("\n  " + line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << o.summary;
    if (at == std::string::npos) break;
  }
}

TEST_F(QuirvwTest, MessageBoxesShowTheQuestionOrTheInformationIcon) {
  // No lines: in net mode the end of the run tells that nothing was
  // distributed, with the information icon (the question icon is seen in
  // the run that answers every prompt).
  db.Exec("DELETE FROM MLQ");
  db.AddOption("9000", "Neto", "S");
  before = db.Digest();
  const Outcome o = DriveQuirvw(db.path(), [](const Dialog& d, HWND) {
    return d.kind == "message" ? IDOK : w::kContinueButtonId;
  });
  ASSERT_TRUE(o.report.is_object()) << "no JSON report";
  EXPECT_EQ(o.status, 0u) << o.summary;
  std::vector<std::string> icons;
  for (const auto& m : o.report["messages"]) {
    if (m["kind"] == "message") icons.push_back(m["icon"]);
  }
  ASSERT_FALSE(icons.empty());
  EXPECT_EQ(o.seen.back().text, "Envio 01 No distribuido en novedades");
  EXPECT_EQ(icons.back(), "information");
  ExpectIconsAsReported(o);
  EXPECT_EQ(db.Digest(), before);
}

TEST_F(QuirvwTest, StartedWithoutFlagsItRunsWhatTheDialogIsGiven) {
  const AskedFlags flags{{db.path(), "01", "1", "2026", "12", "1", "01", "9000", "clerk"}};
  const Outcome o = DriveQuirvw(
      db.path(),
      [](const Dialog& d, HWND) { return d.kind == "message" ? IDOK : w::kContinueButtonId; },
      &flags);
  ASSERT_FALSE(o.seen.empty()) << "the run met none of its dialogs";
  if (OnPostgres()) {
    EXPECT_EQ(o.status, 2u);  // the refusal's prompt offers no way on
    EXPECT_EQ(db.Digest(), before);
  } else {
    EXPECT_EQ(o.status, 0u) << o.summary;
    EXPECT_EQ(db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY ID"),
              (Rows{{"E1", "0300", "100"}}));
    EXPECT_EQ(db.Value("SELECT USUARIO FROM TEV"), "clerk");
  }
}

TEST_F(QuirvwTest, CancellingTheDialogRunsNothing) {
  AskedFlags flags{{db.path()}, IDCANCEL};
  const Outcome o = DriveQuirvw(
      db.path(), [](const Dialog&, HWND) { return IDOK; }, &flags);
  EXPECT_EQ(o.status, 1u);
  EXPECT_TRUE(o.seen.empty());
  EXPECT_EQ(db.Digest(), before);
}

TEST_F(QuirvwTest, AConnectionDroppedAtAPromptEndsWithNothingWritten) {
  if (!OnPostgres()) GTEST_SKIP() << "PostgreSQL only";
  bool dropped = false;
  const Outcome o = DriveQuirvw(db.path(), [&](const Dialog& d, HWND) {
    if (d.kind == "trace" && !dropped) {
      // The server ends the run's session while it waits at the prompt:
      // the session that holds this payroll's NVN for writing.
      dropped = true;
      std::unique_ptr<Connection> admin;
      const Status opened = OpenDatabase(db.path(), &admin);
      EXPECT_TRUE(admin) << opened.message();
      if (admin) {
        EXPECT_TRUE(
            admin->Execute("SELECT pg_terminate_backend(l.pid) FROM pg_locks l"
                           " JOIN pg_class c ON c.oid = l.relation"
                           " JOIN pg_namespace n ON n.oid = c.relnamespace"
                           " WHERE n.nspname = current_schema() AND lower(c.relname) = 'nvn'"
                           " AND l.mode = 'ShareRowExclusiveLock'"))
            << admin->LastStatus().message();
      }
    }
    if (d.kind == "stop") return w::kEndButtonId;
    return d.kind == "message" ? IDOK : w::kContinueButtonId;
  });
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(o.status == 2u || o.status == 3u) << o.status;
  EXPECT_EQ(db.Digest(), before);
}

// A second run of a period whose first run netted its lines: the window
// asks whether to undo that run first, rerun anyway or cancel.
class QuirvwRerunTest : public PayrollTest {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0) {
      GTEST_SKIP() << "no display (scripts/windows-test.sh starts Xvfb)";
    }
    PayrollTest::SetUp();
    db.AddConcept("0100", "1");
    db.AddOption("9000", "Cpt_Agr_Liq", "NETO");
    db.AddGrouping("NETO", "0100", 100);
    db.AddEmployee("E1", "01", "1", "ALVAREZ", "ANA");
    db.AddLine("E1", "0100", 100);
    const Outcome first = DriveQuirvw(db.path(), [](const Dialog&, HWND) { return IDOK; });
    ASSERT_EQ(first.status, 0u) << first.summary;
    ASSERT_TRUE(first.seen.empty());
    after_first = Novelties();
    ASSERT_EQ(after_first, (Rows{{"E1", "9000", "100"}}));
  }
  Rows Novelties() { return db.Query("SELECT EMPLEADO, CONCEPTO, VALOR FROM NVN ORDER BY ID"); }
  Rows after_first;
};

TEST_F(QuirvwRerunTest, TheRerunDialogCancelsUndoesFirstOrReruns) {
  struct Case {
    int button;
    DWORD status;
    Rows novelties;  // after the second run
    const char* summary;
  };
  for (const Case& c : {Case{w::kRerunCancelButtonId, 1, after_first, "cancelled"},
                        Case{w::kUndoFirstButtonId, 0, after_first, "undid run 1"},
                        // Over run 2, which the undo left standing: its net
                        // line is gone, and the rerun writes no novelty.
                        Case{w::kRerunAnywayButtonId, 6, {}, "No generado"}}) {
    SCOPED_TRACE(c.button);
    const std::string before = db.Digest();
    const Outcome o = DriveQuirvw(
        db.path(), [&](const Dialog& d, HWND) { return d.kind == "rerun" ? c.button : IDOK; });
    ASSERT_FALSE(o.seen.empty());
    EXPECT_EQ(o.seen[0].kind, "rerun");
    EXPECT_NE(o.seen[0].text.find("of this payroll period stands"), std::string::npos)
        << o.seen[0].text;
    EXPECT_NE(o.seen[0].text.find("by tester"), std::string::npos) << o.seen[0].text;
    EXPECT_EQ(o.status, c.status) << o.summary;
    EXPECT_NE(o.summary.find(c.summary), std::string::npos) << o.summary;
    EXPECT_EQ(Novelties(), c.novelties);
    if (c.status == 1) {
      EXPECT_EQ(db.Digest(), before);
    }
  }
  EXPECT_EQ(db.Value("SELECT RERUN_OF FROM QUIRV_RUN WHERE ID = 3"), "2");
}

TEST_F(QuirvwRerunTest, ABatchRerunIsRefused) {
  const std::string before = db.Digest();
  TempDir dir;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + w::Wide(QUIRV_BIN_DIR "/quirvw.exe") + L"\" --db \"" +
                     w::Wide(db.path()) +
                     L"\" --type 01 --class 1 --year 2026 --month 12 --period 1 --dispatch 01"
                     L" --concept 9000 --user tester --batch";
  ASSERT_TRUE(
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(db.Digest(), before);
}

}  // namespace
}  // namespace quirv::testing
