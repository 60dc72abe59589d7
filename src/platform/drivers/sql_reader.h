// The one reader of the operator's SQL: a statement's tokens, each with
// where it stands in the text (byte offsets) and, for a literal or a quoted
// name, its value with the quotes and escapes undone. Whitespace between
// tokens is not a token; the tokens and the gaps between them are the text.
// Also the one way to write a text back as a literal.
//
// A statement is read as one database reads it (SQLite or PostgreSQL), or
// as both do: where the two would read its literals, quoted names or
// comments differently, it is not plainly readable, and whoever reads it
// must take it as it may read anything.
#ifndef QUIRV_PLATFORM_DRIVERS_SQL_READER_H_
#define QUIRV_PLATFORM_DRIVERS_SQL_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirv {

enum class SqlSyntax {
  kSqlite,
  kPostgres,
  // What both read alike. Where they differ (a block comment inside a block
  // comment, a dollar quote, an escape in E'..' or U&'..', a text continued
  // on the next line, a name in [..] or `..` that holds a quote or a comment,
  // a number written with a letter in it, an unterminated block comment),
  // the statement is not plainly readable from there on.
  kEither,
};

enum class SqlTokenKind : uint8_t {
  kName,          // a name or keyword as written: [A-Za-z_][A-Za-z0-9_$]*, bytes >= 0x80 too
  kQuotedName,    // "..." (also [..] and `..` on SQLite, U&"..." on PostgreSQL)
  kText,          // '...' with nothing before the quote
  kPrefixedText,  // a literal with a name right before its quote: E'..', X'..', B'..', N'..',
                  // U&'..', date'..'; the value is what stands between the quotes
  kDollarText,    // $tag$...$tag$ (PostgreSQL)
  kNumber,        // 12, 1.5, .5, 1e-3 (0x1F on SQLite)
  kParameter,     // ?, ?3, :name, @name, $name (SQLite), $3 (PostgreSQL)
  kOperator,      // an operator or punctuation: ( ) , ; . = || <= :: and the like
  kComment,       // -- to the end of the line, /* ... */
  // The rest of the text, which the syntax does not plainly read: an
  // unterminated literal, quoted name or comment, a byte that starts no
  // token, or (kEither) what the two databases read differently. Always
  // the last token.
  kUnreadable,
};

struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::kUnreadable;
  size_t begin = 0, end = 0;  // the token in the text, [begin, end)
  // The value: for literals and quoted names what stands between the
  // quotes (for a text continued on the next line, from the first part to
  // the last), for other tokens the token itself.
  size_t value_begin = 0, value_end = 0;
  // How that range becomes the value.
  enum class Escapes : uint8_t {
    kNone,       // it is the value
    kDoubled,    // a doubled quote stands for one
    kBackslash,  // also backslash escapes (E'..' on PostgreSQL)
    kUnicode,    // also \XXXX and \+XXXXXX (U&'..' on PostgreSQL)
  } escapes = Escapes::kNone;
  bool continued = false;  // a text in parts on several lines (PostgreSQL)
  char quote = 0;          // the closing quote of a literal or quoted name

  // The token as written. REQUIRES: `sql` is the text it was read from.
  std::string_view Text(std::string_view sql) const { return sql.substr(begin, end - begin); }
  // The value; a view into `sql` when the token needs no unescaping,
  // otherwise into *scratch, which it overwrites.
  std::string_view Value(std::string_view sql, std::string* scratch) const;
};

// Reads a statement token by token, without copying it.
class SqlReader {
 public:
  SqlReader(std::string_view sql, SqlSyntax syntax) : sql_(sql), syntax_(syntax) {}

  // The next token into *token; false at the end of the text. A
  // kUnreadable token is the last.
  bool Next(SqlToken* token);

 private:
  bool Fail(size_t begin, SqlToken* token);
  bool Quoted(size_t begin, size_t open, SqlTokenKind kind, SqlToken* token);
  bool Bracketed(size_t begin, char close, SqlToken* token);
  bool Dollar(size_t begin, SqlToken* token);
  bool Number(size_t begin, SqlToken* token);
  bool Operator(size_t begin, SqlToken* token);
  // Where the text continues after the literal that closes at `close`
  // (PostgreSQL: only whitespace holding a newline, and line comments,
  // before the next quote), or npos.
  size_t Continuation(size_t close) const;

  std::string_view sql_;
  SqlSyntax syntax_;
  size_t pos_ = 0;
  size_t checked_until_ = 0;  // kEither: the end of the last [..] or `..` found alike
  bool done_ = false;
};

// All the tokens of `sql` into *tokens (cleared first). True when the text
// is plainly readable: no token is kUnreadable.
bool ReadSql(std::string_view sql, SqlSyntax syntax, std::vector<SqlToken>* tokens);

// `text` as a text literal that both databases read back as exactly `text`:
// in single quotes, each quote doubled.
std::string QuoteText(std::string_view text);
void AppendQuotedText(std::string_view text, std::string* out);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_SQL_READER_H_
