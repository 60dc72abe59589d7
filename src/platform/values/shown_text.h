// Texts as Quirv shows them to a person: on a terminal, in a log, in a
// message of the command. Every text that Quirv prints goes through
// ShownText; a value that may be of any length (a flag, a path, a stored
// value) goes through ShownValue.
#ifndef QUIRV_PLATFORM_VALUES_SHOWN_TEXT_H_
#define QUIRV_PLATFORM_VALUES_SHOWN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quirv {

// `text` safe to print: tab, line feed and carriage return as \t, \n and
// \r, every other control character (C0, DEL and the C1 controls) and every
// byte that is not part of a UTF-8 character as \xNN; every other character
// as it is. A terminal obeys nothing in the result, and it holds no line
// break. A shown text shows as itself: ShownText(ShownText(t)) is
// ShownText(t).
std::string ShownText(std::string_view text);

// How many characters of a value ShownValue keeps: of a flag's or a stored
// value, and of a database's path or URI, which is longer and whose end
// (the file name) matters.
constexpr size_t kShownValueChars = 60;
constexpr size_t kShownPathChars = 240;

// `value` as ShownText shows it, cut to its first `max_chars` characters
// when it is longer, followed by "… (K more)", K the characters cut off.
std::string ShownValue(std::string_view value, size_t max_chars = kShownValueChars);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_VALUES_SHOWN_TEXT_H_
