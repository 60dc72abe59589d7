// What a pass-through statement reads, when its text plainly says so: the
// rows of one table, and comparisons of its text columns with quoted texts
// that every row read must pass. Writes that wait in other files, or rows
// of its own that fail such a comparison, cannot change what the statement
// finds, so they may go on waiting while it runs.
#ifndef QUIRV_PLATFORM_FILES_STATEMENT_READS_H_
#define QUIRV_PLATFORM_FILES_STATEMENT_READS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/held_row.h"
#include "platform/records/field.h"

namespace quirv {

struct TableRead {
  // True for SELECT *.
  bool all_columns = false;
  // Where each TERM of the condition stands in the statement's text.
  struct Term {
    size_t begin, end;
  };
  std::vector<Term> terms;
  // COLUMN = 'text' (or TABLE.COLUMN = 'text') joined by AND to the rest of
  // the condition, COLUMN a text field: the field, the text unquoted, and
  // the term.
  struct TextEquality {
    size_t field;
    std::string text;
    size_t term;
  };
  std::vector<TextEquality> equalities;
  // The statement's text with the quoted text of each equality left out:
  // two statements of one shape differ only in those texts.
  std::string shape;

  // True when a row holding `values` (one per field of the description, in
  // field order) fails one of the equalities under the text rule (trailing
  // spaces not significant; a null equals nothing), so the statement cannot
  // find it.
  bool Excludes(const HeldValue* values) const;
};

// What `sql` reads when it has exactly the form
//   SELECT * | NAME [, NAME]... FROM TABLE [WHERE TERM [AND TERM]...]
// with TABLE this file's table and each TERM a comparison
//   OPERAND [|| OPERAND]... = 'text'
// whose operands are fields of `desc` (written COLUMN or TABLE.COLUMN).
// Names compare without regard to case. Anything else (a function call or
// a subquery, another table, OR, NOT, a comment, a number, a typed or
// escaped literal, ORDER BY, more than one statement) gives nullopt: the
// statement may read anything.
std::optional<TableRead> ReadOfOwnTable(std::string_view sql, const RecordDesc& desc,
                                        std::string_view table);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_STATEMENT_READS_H_
