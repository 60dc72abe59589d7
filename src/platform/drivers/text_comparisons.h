// The text rule in the operator's SQL. On a database whose text columns do
// not compare with trailing spaces not significant by themselves, a
// pass-through statement's comparisons of a file's text column with a
// quoted text are written with the driver's key expression on both sides,
// so that the statement finds what it finds on every database.
#ifndef QUIRV_PLATFORM_DRIVERS_TEXT_COMPARISONS_H_
#define QUIRV_PLATFORM_DRIVERS_TEXT_COMPARISONS_H_

#include <string>
#include <string_view>

#include "platform/drivers/dialect.h"
#include "platform/records/field.h"

namespace quirv {

// `sql` with every comparison COLUMN = 'text' or TABLE.COLUMN = 'text',
// where COLUMN is a text field of `desc` and TABLE is `table` (names
// without regard to case), written as KeyExpr(COLUMN) = KeyExpr('text').
// Only a column that stands alone on the left side is rewritten: it
// follows the start of the statement, "(", WHERE, AND, OR, NOT or ON; a
// concatenation such as A || B = 'x' compares as it is written, as on
// SQLite. The statement is read as the dialect's database reads it
// (sql_reader.h): comments and dollar quotes are left alone, with what they
// hold, and comments before the column count as spaces. `sql` comes back
// as it is when the driver's key expression of a text is the column
// itself, or when the statement is not plainly readable (an unterminated
// literal or comment, a byte that starts no token).
std::string CompareTextsByKeyRule(std::string_view sql, const RecordDesc& desc,
                                  std::string_view table, const Dialect& dialect);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_TEXT_COMPARISONS_H_
