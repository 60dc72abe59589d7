// Texts as the console operator shows them: one line each, safe for a
// terminal to print.
#ifndef QUIRV_HOST_CONSOLE_TEXT_H_
#define QUIRV_HOST_CONSOLE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirv::host {

// `text` for the console: tab, line feed and carriage return as \t, \n and
// \r, every other control character (C0, DEL and the C1 controls) and every
// byte that is not part of a UTF-8 character as \xNN; every other
// character as it is. A terminal obeys nothing in the result, and it holds
// no line break.
std::string ConsoleText(std::string_view text);

// The first `columns` characters of `line` (cut between characters).
std::string FitColumns(std::string_view line, size_t columns);

// `n` with its thousands apart: 20000 as "20 000".
std::string GroupedNumber(int64_t n);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CONSOLE_TEXT_H_
