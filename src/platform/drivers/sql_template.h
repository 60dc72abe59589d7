// Statements that differ only in their quoted values: the operator's SQL is
// written with its values as literals, and a driver that splits it into a
// template and the values can prepare the template once for all of them.
#ifndef QUIRV_PLATFORM_DRIVERS_SQL_TEMPLATE_H_
#define QUIRV_PLATFORM_DRIVERS_SQL_TEMPLATE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirv {

// Templates that a connection keeps prepared. A run sends a few shapes of
// pass-through statement (the purge, one per employee); a connection that
// meets more keeps the first ones and runs the rest as written, so that
// statements prepared on the database stay bounded.
inline constexpr size_t kMaxPreparedTemplates = 64;

struct SqlTemplate {
  std::string text;                 // the statement with placeholders
  std::vector<std::string> values;  // the literals' values, in order
};

// `sql` with each quoted literal '...' replaced by `marker` followed by its
// number (from 1). Empty when the statement is not of that simple form: it
// has no literal, a comment, an unterminated literal, a literal with a
// prefix (x'..', E'..') or in dollar quotes, any character of `refuse`
// outside literals, or anything that SQLite and PostgreSQL read differently
// (sql_reader.h: a text continued on the next line, a name in [..] holding
// a quote, 0x1F).
// With `keep_space`, a literal of one space stays in the text as it is: it
// is the trim character of a key expression such as rtrim(C, ' '), which an
// index on that expression matches only when the statement names it so.
std::optional<SqlTemplate> TemplateOf(std::string_view sql, char marker, std::string_view refuse,
                                      bool keep_space = false);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_SQL_TEMPLATE_H_
