// Texts on the terminal: how many columns they take, and lines cut to fit.
// What a text shows (its control characters escaped) is ShownText's
// (platform/values/shown_text.h).
#ifndef QUIRV_HOST_CONSOLE_TEXT_H_
#define QUIRV_HOST_CONSOLE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirv::host {

// The terminal columns that the character `c` takes: 2 for the East Asian
// wide and fullwidth characters, 0 for combining marks and the other
// characters that show no glyph of their own (format controls, the
// Hangul vowels and finals that join a syllable), 1 for every other one.
int CharColumns(char32_t c);

// The terminal columns that `text` takes: the sum of its characters'
// columns; a byte that is not UTF-8 takes one. REQUIRES: `text` as
// ShownText gives it.
size_t TextColumns(std::string_view text);

// The leading part of `line` that takes at most `columns` terminal
// columns, cut between characters. REQUIRES: `line` as ShownText gives it.
std::string FitColumns(std::string_view line, size_t columns);

// The lines of a table of texts: its columns two spaces apart, each but the
// last padded to its widest cell in terminal columns. REQUIRES: every cell
// as ShownText gives it.
std::vector<std::string> TableLines(const std::vector<std::vector<std::string>>& rows);

// `n` with its thousands apart: 20000 as "20 000".
std::string GroupedNumber(int64_t n);

}  // namespace quirv::host

#endif  // QUIRV_HOST_CONSOLE_TEXT_H_
