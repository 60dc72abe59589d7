// Texts and numbers in the JSON reports of the command (quirv run --json,
// quirv check --json, ...). A JSON string holds Unicode, and a stored text need not be
// UTF-8 (a name loaded with a stray Latin-1 byte). A text that is UTF-8
// goes out as it is; one that is not goes out as two members: `NAME`, the
// text with U+FFFD in place of each byte that is not part of a UTF-8
// character, for reading, and `NAME_bytes`, every byte of the text as two
// lower-case hexadecimal digits, which gives back the text exactly.
#ifndef QUIRV_HOST_JSON_TEXT_H_
#define QUIRV_HOST_JSON_TEXT_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quirv::host {

// Sets object[name] to `text`, and object[name + "_bytes"] to its bytes
// when it is not UTF-8.
void SetJsonText(nlohmann::json& object, const std::string& name, std::string_view text);

// Appends the same members as SetJsonText, `"name":"..."` and, when `text`
// is not UTF-8, `,"name_bytes":"..."`, to *out: for a report that writes its
// object in pieces. The members stay in the order of their names.
void AppendJsonText(std::string* out, std::string_view name, std::string_view text);

// A JSON number of a field's real or decimal value: the decimal that it
// stands for taken to 15 significant digits (as the runtime takes a real
// for decimal arithmetic), written plain, without an exponent or trailing
// zeros: 47057283.01, 1200.5, 80. A real that sums many values
// (47057283.01000002) is written as the decimal that its field holds. No
// value for NaN, an infinity or a magnitude beyond 10^36.
std::optional<std::string> JsonNumberText(double value);

// `j` as one line of JSON: every real number written by JsonNumberText
// (one beyond its range as the JSON library writes it, 1e+300; NaN and
// infinities as null), everything else as the JSON library writes
// it, the members of each object in the order of their names. A text that
// came in without SetJsonText and is not UTF-8 shows U+FFFD rather than
// end the command.
std::string DumpJson(const nlohmann::json& j);

// The total of a run's values as the dispatch totals record holds it
// (TEV.VALOR, cents), for the JSON reports; the real as it is when it is
// beyond decimal(14,2).
double AsTotalsRecordHoldsIt(double values);

}  // namespace quirv::host

#endif  // QUIRV_HOST_JSON_TEXT_H_
