// The few things that differ between operating systems: the terminal, the
// local clock, loading a library by name, and opening a file in a browser. Everything else in Quirv
// is standard C++.
#ifndef QUIRV_PLATFORM_OS_H_
#define QUIRV_PLATFORM_OS_H_

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/status.h"

namespace quirv::os {

// True when standard input, respectively standard error, is a terminal.
bool StdinIsTerminal();
bool StderrIsTerminal();

// Opens the controlling terminal of the process for the operator's
// questions and the progress line, whatever standard error is redirected
// to: /dev/tty here, CONIN$ and CONOUT$ on Windows. False when the process
// has none; *in and *out are then left alone. The caller closes both with
// std::fclose.
bool OpenTerminal(FILE** in, FILE** out);
// The width in columns of the terminal that `stream` writes to; 0 when it
// is not a terminal or its width is unknown.
int TerminalColumns(FILE* stream);

// The broken-down local time of `t`.
std::tm LocalTime(std::time_t t);

// Loads the shared library at `path` into *library; on failure *library is
// nullptr and the status tells why.
Status LoadLibrary(const std::string& path, void** library);
// The address of the exported symbol `name` of a loaded library, or nullptr.
void* FindSymbol(void* library, const char* name);
void FreeLibrary(void* library);

// The name of the operating-system user that runs the process, and of the
// machine it runs on; empty when the system does not tell.
std::string UserName();
std::string MachineName();

// The file name of a shared library called `stem` ("quirv" gives
// "libquirv.so" here).
std::string SharedLibraryName(const std::string& stem);

// Opens the file at `path` (UTF-8) in the default browser, without waiting
// for it: ShellExecuteW on Windows, xdg-open here. When the environment
// variable QUIRV_OPEN_COMMAND is set, that command line is started instead,
// with the path (quoted) as its last argument. Fails, naming why, when
// nothing could be started. REQUIRES: path is not empty.
Status OpenInBrowser(const std::string& path);

}  // namespace quirv::os

#endif  // QUIRV_PLATFORM_OS_H_
