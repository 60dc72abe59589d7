// quirvw: the window host of the Quirv payroll module. It takes the flags of
// `quirv run` (or asks for them in a dialog when it is started without any),
// runs the payroll exactly as `quirv run` does, on a thread of its own, and
// shows the run in a window: the progress globals, the message boxes and
// prompts as dialogs, and a summary when the run ends. Its exit status is
// that of `quirv run`.
#include <windows.h>
// After windows.h, which it needs:
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/globals.h"
#include "host/command_line.h"
#include "host/commands/run_command.h"
#include "host/host_run.h"
#include "host/json_text.h"
#include "host/run_events_text.h"
#include "host/windows/quirvw_actions.h"
#include "host/windows/quirvw_operator.h"
#include "host/windows/quirvw_window.h"
#include "platform/session/session.h"
#include "platform/values/decimal.h"
#include "platform/values/number_text.h"
#include "platform/values/shown_text.h"
#include "process/run.h"
#include "process/run_process.h"

namespace quirv::host::windows {
namespace {

// Standard error of the run, kept in a file while the run goes on so that
// the summary can show why a run was refused or failed; everything is
// passed on to the real standard error as well.
class StderrCapture {
 public:
  StderrCapture() {
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    if (GetTempPathW(MAX_PATH, dir) == 0 || GetTempFileNameW(dir, L"qvw", 0, file) == 0) return;
    path_ = file;
    const int fd = _wopen(file, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    if (fd < 0) return;
    std::fflush(stderr);
    saved_ = _dup(2);
    if (_dup2(fd, 2) == 0) active_ = true;
    _close(fd);
  }
  ~StderrCapture() { Finish(); }

  // Stops capturing; returns what was written meanwhile.
  std::string Finish() {
    if (!active_) return text_;
    active_ = false;
    std::fflush(stderr);
    if (saved_ >= 0) {
      _dup2(saved_, 2);
      _close(saved_);
      saved_ = -1;
    }
    if (FILE* f = _wfopen(path_.c_str(), L"rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text_.append(buf, n);
      std::fclose(f);
    }
    DeleteFileW(path_.c_str());
    std::fwrite(text_.data(), 1, text_.size(), stderr);
    std::fflush(stderr);
    return text_;
  }

 private:
  std::wstring path_;
  int saved_ = -1;
  bool active_ = false;
  std::string text_;
};

// The flags of `quirv run`, parsed as quirv parses them.
CommandLine Parse(const std::vector<std::string>& flags, std::ostream& out, std::ostream& err) {
  static const SubcommandEntry kRunOnly[] = {
      {"run", "Run the novelty process for one payroll and period", &NewRunSubcommand}};
  std::vector<const char*> argv{"quirvw", "run"};
  for (const std::string& f : flags) argv.push_back(f.c_str());
  return ParseCommandLine(kRunOnly, static_cast<int>(argv.size()), argv.data(), out, err);
}

std::string CheckFlags(const std::vector<std::string>& flags) {
  std::ostringstream out, err;
  const CommandLine cl = Parse(flags, out, err);
  return cl.command != nullptr ? std::string() : err.str() + out.str();
}

// The counts of the run report: what became of the lines and the
// employees of the run.
std::vector<std::string> RunReportLines() {
  const process::RunCounts& c = process::LastRunResults().counts;
  const auto n = [](int64_t v) { return std::to_string(v); };
  return {
      "Lines: " + n(c.lines.novelties) + " novelties, " + n(c.lines.rescaled) + " rescaled, " +
          n(c.lines.netted) + " netted, " +
          n(c.lines.deleted_unknown_concept + c.lines.deleted_not_positive) + " deleted" +
          (c.lines.kept > 0 ? ", " + n(c.lines.kept) + " kept" : ""),
      "Employees: " + n(c.employees.visited) + " visited, " + n(c.employees.net_novelties) +
          " with a net novelty, " + n(c.employees.on_vacation) + " on vacation",
  };
}

// How many exceptions the summary names.
constexpr size_t kExceptionsShown = 5;

std::string Summary(int status, const RunRequest& r, const std::string& reasons) {
  std::string s;
  switch (status) {
    case kExitOk:
      s = r.dry_run ? "Dry run of dispatch " + r.dispatch + ": rolled back, nothing written."
                    : "Completed dispatch " + r.dispatch + ".";
      break;
    case kExitUnknownConcept:
      s = "The process concept is not in CPT (\"Concepto No Ubicado\"): nothing was read or "
          "written.";
      break;
    case kExitNotGenerated:
      s = "Dispatch " + r.dispatch + ": no novelty was written (\"No generado - Revise\").";
      break;
    case kExitExceptions:
      s = "Completed dispatch " + r.dispatch + " with exceptions.";
      break;
    case kExitEnded:
      s = "The program was ended at a stop prompt; nothing was written.";
      break;
    case kExitFailed:
      s = "The run could not be committed; nothing was written.";
      break;
    default:
      s = "The run was not started; nothing changed.";
      break;
  }
  const bool completed = status == kExitOk || status == kExitNotGenerated ||
                         status == kExitExceptions || status == kExitUnknownConcept;
  if (completed || status == kExitEnded) {
    const auto values = Decimal14_2::FromReal(GLO::VALORES);
    const char* so_far = completed ? "" : " (counted before the end)";
    s += "\nNovelties: " + DefaultText(GLO::NUMERO) + so_far;
    s += "\nValues: " + (values ? values->text() : DefaultText(GLO::VALORES));
    s += "\nHours: " + JsonNumberText(GLO::HORAS).value_or(DefaultText(GLO::HORAS));
    if (completed && process::LastRunNumber() != 0) {
      s += "\nRun: " + std::to_string(process::LastRunNumber()) + " (quirv undo --run " +
           std::to_string(process::LastRunNumber()) + " puts it back)";
    }
    for (const std::string& line : RunReportLines()) s += "\n" + line;
  }
  if (status == kExitOk) {
    // Every employee the run left unpaid, as many as the window has room
    // for.
    const std::vector<process::RunException>& exceptions = process::LastRunResults().exceptions;
    if (!exceptions.empty()) s += "\nExceptions: " + std::to_string(exceptions.size());
    const int64_t run = process::LastRunNumber();
    const std::string where = run != 0
                                  ? "quirv runs --run " + std::to_string(run) + " lists them all"
                                  : "the run's JSON report (--json) lists them all";
    for (const std::string& line : ExceptionLines(exceptions, kExceptionsShown, "  ", where)) {
      s += "\n" + line;
    }
  }
  // The reasons that the run printed, without the program's name.
  std::istringstream in(reasons);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("quirv: ", 0) == 0) line.erase(0, 7);
    if (!line.empty()) s += "\n" + line;
  }
  return s;
}

// The end of a run as the window shows it, but for its summary: a
// completed run fills the progress bar, and a journaled one offers its
// report and its undo, by the user of the run.
Finished Ended(int status, const RunRequest& r) {
  Finished end;
  end.completed = status == kExitOk || status == kExitNotGenerated || status == kExitExceptions;
  const int64_t run = process::LastRunNumber();
  if (!end.completed || r.dry_run || run == 0) return end;
  end.run = run;
  const std::string db = r.db, user = r.user;
  end.open_report = [db, run]() -> std::wstring {
    std::string path;
    const Status s = OpenRunReport(db, run, &path);
    return s ? std::wstring() : Wide(ShownText(s.message()));
  };
  end.undo = [db, run, user](bool* undone) {
    const UndoText u = UndoRunAsUser(db, run, user);
    *undone = u.undone;
    return Wide(u.text);
  };
  return end;
}

std::vector<std::string> Arguments() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

int Main(HINSTANCE instance) {
  std::vector<std::string> flags = Arguments();
  if (flags.empty()) {
    flags = AskRunFlags(instance, &CheckFlags);
    if (flags.empty()) return kExitUsage;  // cancelled: nothing run
  }
  std::ostringstream out, err;
  const CommandLine cl = Parse(flags, out, err);
  if (cl.command == nullptr) {
    // --help, or bad usage: shown as `quirv run` would print it.
    const std::string text = out.str() + err.str();
    std::fputs(text.c_str(), cl.exit_status == 0 ? stdout : stderr);
    MessageBoxW(nullptr, Wide(text).c_str(), L"", MB_OK | MB_ICONINFORMATION);
    return cl.exit_status;
  }
  if (const Status clock = InstallClockFromEnvironment(); !clock) {
    std::fprintf(stderr, "quirvw: %s\n", clock.message().c_str());
    MessageBoxW(nullptr, Wide(clock.message()).c_str(), L"", MB_OK | MB_ICONINFORMATION);
    return kExitUsage;
  }
  const RunRequest& request = static_cast<const RunSubcommand&>(*cl.command).request();

  ProgressState state;
  InitializeCriticalSection(&state.lock);
  HWND window = CreateProgressWindow(
      instance,
      Wide("Quirv: dispatch " + request.dispatch + ", payroll " + request.type + "/" +
           request.klass + " " + request.year + "-" + request.month + "-" + request.period),
      &state);
  if (window == nullptr) {
    std::fprintf(stderr, "quirvw: cannot open the progress window\n");
    return kExitUsage;
  }
  HANDLE window_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  int status = kExitUsage;
  std::thread run([&] {
    StderrCapture capture;
    std::wstring summary;
    // Ended at a stop prompt: the run's work is rolled back at once, the
    // summary shown, and the program ends (status 2) when the window is
    // closed.
    auto on_end = [&] {
      if (Session* s = Session::Current()) (void)s->Rollback();
      Finished end;
      end.summary = Wide(Summary(kExitEnded, request, capture.Finish()));
      SendMessageW(window, kFinishedMessage, request.batch ? 1 : 0, reinterpret_cast<LPARAM>(&end));
      WaitForSingleObject(window_closed, INFINITE);
    };
    WindowOperator op(window, &state, request.batch, on_end);
    status = RunCommand(request, &op);
    Finished end = Ended(status, request);
    end.summary = Wide(Summary(status, request, capture.Finish()));
    SendMessageW(window, kFinishedMessage, request.batch ? 1 : 0, reinterpret_cast<LPARAM>(&end));
  });

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  SetEvent(window_closed);
  run.join();
  std::cout.flush();
  return status;
}

}  // namespace
}  // namespace quirv::host::windows

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return quirv::host::windows::Main(instance);
}
