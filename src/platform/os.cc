#include "platform/os.h"

#include <cassert>
#include <cstdlib>
#include <cwchar>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// After windows.h, which it needs:
#include <shellapi.h>
#undef LoadLibrary  // the name of os::LoadLibrary, not the A/W macro
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <dlfcn.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quirv::os {

#if defined(_WIN32)

namespace {

#if defined(__MINGW32__)
// With mingw-w64, thread_local objects live in emulated TLS, whose storage
// is freed at thread exit by a thread-key destructor, and their C++
// destructors run from another thread-key destructor; keys are destroyed in
// the order they were created. Registering a thread-exit destructor while
// this DLL loads, before any thread_local is touched, creates the C++ key
// first, so that the files, buffers and managers of a thread that ends are
// destroyed while their storage still exists.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*);
const int kThreadExitOrder = (__cxa_thread_atexit([](void*) {}, nullptr, nullptr), 0);
#endif

// The progress line redraws in place with the escape sequences of a
// terminal, which a Windows console interprets only once asked to.
void EnableTerminalSequences(HANDLE h) {
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode)) {
    ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

// A UTF-8 path as Windows takes it: UTF-16, with backslashes.
std::wstring WindowsPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, p.data(), static_cast<int>(p.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, p.data(), static_cast<int>(p.size()), out.data(), n);
  return out;
}

}  // namespace

bool StdinIsTerminal() {
  const bool terminal = _isatty(0) != 0;
  if (terminal) {
    EnableTerminalSequences(::GetStdHandle(STD_OUTPUT_HANDLE));
    EnableTerminalSequences(::GetStdHandle(STD_ERROR_HANDLE));
  }
  return terminal;
}
bool StderrIsTerminal() {
  const bool terminal = _isatty(2) != 0;
  if (terminal) EnableTerminalSequences(::GetStdHandle(STD_ERROR_HANDLE));
  return terminal;
}

bool OpenTerminal(FILE** in, FILE** out) {
  FILE* i = std::fopen("CONIN$", "r");
  FILE* o = i != nullptr ? std::fopen("CONOUT$", "w") : nullptr;
  if (o == nullptr) {
    if (i != nullptr) std::fclose(i);
    return false;
  }
  EnableTerminalSequences(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(o))));
  *in = i;
  *out = o;
  return true;
}

int TerminalColumns(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (h == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

Status LoadLibrary(const std::string& path, void** library) {
  // The DLLs that the library links (zorda.dll, velni.dll, the runtime)
  // are looked for beside it first, as a host expects of a module folder.
  std::wstring file = WindowsPath(path);
  DWORD flags = 0;
  if (file.find(L'\\') != std::wstring::npos) {
    wchar_t full[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(file.c_str(), MAX_PATH * 4, full, nullptr);
    if (n > 0 && n < MAX_PATH * 4) {
      file.assign(full, n);
      flags = LOAD_WITH_ALTERED_SEARCH_PATH;
    }
  }
  HMODULE h = ::LoadLibraryExW(file.c_str(), nullptr, flags);
  *library = reinterpret_cast<void*>(h);
  if (h == nullptr) {
    return Status::Error(
        kFileNotFound, "cannot load " + path + " (error " + std::to_string(::GetLastError()) + ")");
  }
  return Status::Ok();
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

std::string SharedLibraryName(const std::string& stem) { return stem + ".dll"; }

namespace {
std::string FromWide(const wchar_t* w, DWORD n) {
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
  }
  return out;
}
}  // namespace

std::string UserName() {
  wchar_t name[257];
  DWORD n = 257;
  if (!::GetUserNameW(name, &n) || n == 0) return "";
  return FromWide(name, n - 1);  // n counts the terminating NUL
}

std::string MachineName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &n)) return "";
  return FromWide(name, n);
}

Status OpenInBrowser(const std::string& path) {
  assert(!path.empty());
  const std::wstring file = WindowsPath(path);
  if (const wchar_t* command = ::_wgetenv(L"QUIRV_OPEN_COMMAND");
      command != nullptr && *command != L'\0') {
    std::wstring line = std::wstring(command) + L" \"" + file + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &si, &pi)) {
      const std::string why = std::to_string(::GetLastError());
      return Status::Error(kFileNotFound,
                           "cannot start QUIRV_OPEN_COMMAND '" +
                               FromWide(command, static_cast<DWORD>(std::wcslen(command))) +
                               "' (error " + why + ")");
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return Status::Ok();
  }
  const auto result = reinterpret_cast<intptr_t>(
      ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    return Status::Error(kFileNotFound,
                         "no program opens '" + path + "' (error " + std::to_string(result) + ")");
  }
  return Status::Ok();
}

#else

bool StdinIsTerminal() { return ::isatty(0) != 0; }
bool StderrIsTerminal() { return ::isatty(2) != 0; }

bool OpenTerminal(FILE** in, FILE** out) {
  FILE* i = std::fopen("/dev/tty", "r");
  FILE* o = i != nullptr ? std::fopen("/dev/tty", "w") : nullptr;
  if (o == nullptr) {
    if (i != nullptr) std::fclose(i);
    return false;
  }
  *in = i;
  *out = o;
  return true;
}

int TerminalColumns(FILE* stream) {
  struct winsize size {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

Status LoadLibrary(const std::string& path, void** library) {
  *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (*library == nullptr) {
    const char* why = ::dlerror();
    return Status::Error(kFileNotFound, why != nullptr ? why : "cannot load " + path);
  }
  return Status::Ok();
}

void* FindSymbol(void* library, const char* name) { return ::dlsym(library, name); }

void FreeLibrary(void* library) { ::dlclose(library); }

std::string SharedLibraryName(const std::string& stem) { return "lib" + stem + ".so"; }

std::string UserName() {
  if (const struct passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  const char* env = std::getenv("USER");
  return env != nullptr ? env : "";
}

std::string MachineName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

Status OpenInBrowser(const std::string& path) {
  assert(!path.empty());
  // The shell starts the opener in the background and ends at once: the
  // opener is not waited for, and leaves no child behind. The path goes as
  // the shell's $1, never through its parsing.
  const char* command = std::getenv("QUIRV_OPEN_COMMAND");
  const std::string opener = command != nullptr && *command ? command : "xdg-open";
  const std::string script = opener + " \"$1\" </dev/null >/dev/null 2>&1 &";
  const char* argv[] = {"sh", "-c", script.c_str(), "sh", path.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0) {
    return Status::Error(kFileNotFound, "cannot start /bin/sh to open '" + path + "'");
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Status::Error(kFileNotFound, "cannot start '" + opener + "' to open '" + path + "'");
  }
  return Status::Ok();
}

#endif

}  // namespace quirv::os
