/*
 * Copies a statement token by token, moving the value of each '...' literal into a list and
 * leaving a numbered marker in its place; the first token it cannot take this way ends the attempt
 * with no partial result.
 */
#include "platform/drivers/sql_template.h"

#include <cctype>

#include "platform/drivers/sql_reader.h"

namespace quirv {

std::optional<SqlTemplate> TemplateOf(std::string_view sql, char marker, std::string_view refuse,
                                      bool keep_space) {
  SqlTemplate out;
  out.text.reserve(sql.size());
  // Read as both databases read it: a statement that one of them reads
  // otherwise runs as it is written.
  SqlReader reader(sql, SqlSyntax::kEither);
  SqlToken t;
  std::string scratch;
  size_t copied = 0;
  while (reader.Next(&t)) {
    out.text.append(sql.substr(copied, t.begin - copied));  // spaces
    copied = t.end;
    switch (t.kind) {
      case SqlTokenKind::kComment:
      case SqlTokenKind::kUnreadable:
      case SqlTokenKind::kPrefixedText:
      case SqlTokenKind::kDollarText:
        return std::nullopt;
      case SqlTokenKind::kText: {
        if (t.begin > 0) {
          // 1'..', a&'..' (U&'..'): not plain texts.
          const unsigned char before = static_cast<unsigned char>(sql[t.begin - 1]);
          if (std::isalnum(before) || before == '_' || before == '&') return std::nullopt;
        }
        // The value may be a view into `scratch`, which a later literal overwrites, so the list
        // keeps its own copy.
        const std::string_view value = t.Value(sql, &scratch);
        if (keep_space && value == " ") {
          out.text += "' '";
          continue;
        }
        out.values.emplace_back(value);
        // Numbered after the append: with '?', a='x' AND b='x' gives a=?1 AND b=?2, equal values
        // not merged.
        out.text += marker + std::to_string(out.values.size());
        continue;
      }
      default: {
        const std::string_view text = t.Text(sql);
        // Literals never get here, so a refused character inside one does no harm.
        if (text.find_first_of(refuse) != std::string_view::npos) return std::nullopt;
        out.text.append(text);
      }
    }
  }
  out.text.append(sql.substr(copied));
  // Also reached when the only literals were spaces kept in the text.
  if (out.values.empty()) return std::nullopt;
  return out;
}

}  // namespace quirv
