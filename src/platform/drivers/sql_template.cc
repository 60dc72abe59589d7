#include "platform/drivers/sql_template.h"

#include <cctype>

namespace quirv {

std::optional<SqlTemplate> TemplateOf(std::string_view sql, char marker, std::string_view refuse,
                                      bool keep_space) {
  SqlTemplate out;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (refuse.find(c) != std::string_view::npos) return std::nullopt;
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') return std::nullopt;
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') return std::nullopt;
    if (c == '\'') {
      if (i > 0) {
        // x'..' blobs, E'..' escapes, U&'..', N'..': not plain texts.
        const unsigned char before = static_cast<unsigned char>(sql[i - 1]);
        if (std::isalnum(before) || before == '_' || before == '&') return std::nullopt;
      }
      std::string value;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= sql.size()) return std::nullopt;  // unterminated
        if (sql[j] == '\'') {
          if (j + 1 < sql.size() && sql[j + 1] == '\'') {
            value.push_back('\'');
            ++j;
            continue;
          }
          break;
        }
        value.push_back(sql[j]);
      }
      if (keep_space && value == " ") {
        out.text += "' '";
        i = j + 1;
        continue;
      }
      out.values.push_back(std::move(value));
      out.text += marker + std::to_string(out.values.size());
      i = j + 1;
      continue;
    }
    out.text.push_back(c);
    ++i;
  }
  if (out.values.empty()) return std::nullopt;
  return out;
}

}  // namespace quirv
