#include "platform/drivers/sqlite_uri.h"

#include <string_view>

#include "platform/values/shown_text.h"

namespace quirv {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `s` with its %HH escapes decoded.
std::string Decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text; a % without two hex digits after it is kept as it
    // stands. For "%6D", 6 * 16 + 13 = 109, the letter m.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Why the parameter `key`=`value` is refused; empty when it is accepted.
std::string Refusal(const std::string& key, const std::string& value) {
  if (key == "mode") {
    if (value == "ro" || value == "rw" || value == "rwc") return "";
    if (value == "memory") return "it keeps the database in memory, and nothing reaches the file";
    return "Quirv does not know it to be safe for a payroll";
  }
  if (key == "cache") {
    if (value == "private") return "";
    return "a shared cache takes locks of its own in place of the file's";
  }
  // From here on the value no longer matters: nolock=0 is refused like nolock=1.
  if (key == "nolock") return "it turns off the file locks that keep two runs apart";
  if (key == "immutable") return "it turns off the file locks and the detection of changes";
  if (key == "vfs") {
    return "it picks another operating-system layer, which may lock the file otherwise or not "
           "at all";
  }
  if (key == "psow") return "it changes what SQLite assumes of the disk at a power loss";
  return "Quirv does not know it to be safe for a payroll";
}

}  // namespace

bool IsSqliteUri(const std::string& name) { return name.rfind("file:", 0) == 0; }

bool IsVanishingSqliteDatabase(const std::string& name) {
  if (name.empty() || name == ":memory:") return true;
  if (!IsSqliteUri(name)) return false;
  std::string_view path = std::string_view(name).substr(5);
  path = path.substr(0, path.find_first_of("?#"));
  // "file://authority/path": the authority (empty or localhost) is not
  // part of the path.
  if (path.rfind("//", 0) == 0) {
    const size_t slash = path.find('/', 2);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  const std::string decoded = Decoded(path);
  return decoded.empty() || decoded == ":memory:";
}

std::string RefusedSqliteUriParameter(const std::string& name) {
  if (!IsSqliteUri(name)) return "";
  const size_t query = name.find('?');
  if (query == std::string::npos) return "";
  std::string_view rest = std::string_view(name).substr(query + 1);
  rest = rest.substr(0, rest.find('#'));  // the fragment is not read
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    // Drops the pair and the "&" after it; the last pair has none, so rest becomes empty and the
    // loop ends.
    rest.remove_prefix(pair.size() < rest.size() ? pair.size() + 1 : pair.size());
    if (pair.empty()) continue;
    // Split before decoding, so that an escaped %3D or %26 stays part of its key or value.
    const size_t equals = pair.find('=');
    const std::string key = Decoded(pair.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? "" : Decoded(pair.substr(equals + 1));
    const std::string why = Refusal(key, value);
    if (!why.empty()) {
      return "the URI parameter " + ShownValue(std::string(pair)) + " is refused: " + why +
             " (accepted: mode=ro, mode=rw, mode=rwc, cache=private)";
    }
  }
  return "";
}

}  // namespace quirv
