/*
 * Splits SQL text into tokens the way SQLite or PostgreSQL does, or, under kEither, gives up at
 * constructs it knows the two read differently. SqlReader::Next skips spaces, picks a reading
 * method by the next character or two and hands out tokens that hold offsets into the text, so the
 * same text is needed to make sense of them later. A reading method leaves pos_ at its token's
 * end; Fail instead yields one last kUnreadable token that reaches the end of the text. ReadSql
 * collects the tokens in a vector, and SqlToken::Value decodes quotes and escapes on demand.
 * AppendQuotedText goes the other way, from plain text to a literal.
 */
#include "platform/drivers/sql_reader.h"

#include <cassert>

namespace quirv {
namespace {

constexpr size_t npos = std::string_view::npos;

// Spaces on both databases (a vertical tab is one on neither tokenizer's
// first byte).
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token. The cast is needed
// because char may be signed, and such bytes would then compare as negative.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '$'; }
// The characters of PostgreSQL's operators.
bool IsPgOpChar(char c) { return std::string_view("~!@#^&|`?+-*/%<>=").find(c) != npos; }
// Leaves *v unset when c is not a hex digit, so callers must test the result before they use it.
bool IsHexValue(char c, int* v) {
  if (IsDigit(c))
    *v = c - '0';
  else if (c >= 'a' && c <= 'f')
    *v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    *v = c - 'A' + 10;
  else
    return false;
  return true;
}

// Matches without regard to ASCII case, but folds only the text, so `word` must be given in
// capitals. `i` may equal sql.size() but not exceed it, or the subtraction wraps around. The word
// must also end there: "uescape '!'" matches UESCAPE, "uescapes" does not.
bool IsWordAt(std::string_view sql, size_t i, std::string_view word) {
  if (sql.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char c = sql[i + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[k]) return false;
  }
  return i + word.size() == sql.size() || !IsNameChar(sql[i + word.size()]);
}

// Where PostgreSQL goes on with a literal that closes at `close`: after
// spaces and line comments holding at least one line end, the quote that
// opens its next part; npos when it ends there.
size_t ContinuationAt(std::string_view sql, size_t close) {
  const size_t n = sql.size();
  size_t k = close + 1;
  auto line_end = [&](size_t from) {
    for (size_t e = from; e < n; ++e) {
      if (sql[e] == '\n' || sql[e] == '\r') return e;
    }
    return npos;
  };
  // Still on the line of the closing quote. For 'a', a line end and 'b', `close` is 2, the line
  // end is at 3 and the result is 4; with a space in place of the line end the result is npos.
  for (;;) {
    if (k < n && (sql[k] == ' ' || sql[k] == '\t' || sql[k] == '\f')) {
      ++k;
    } else if (k + 1 < n && sql[k] == '-' && sql[k + 1] == '-') {
      // Stays on the line end rather than passing it, because the check after the loop has to see
      // one.
      k = line_end(k);
      if (k == npos) return npos;
    } else {
      break;
    }
  }
  if (k >= n || (sql[k] != '\n' && sql[k] != '\r')) return npos;
  ++k;
  // One line end has been found, so further blank lines and comment lines may follow in any number
  // before the quote.
  for (;;) {
    if (k < n && IsSpace(sql[k])) {
      ++k;
    } else if (k + 1 < n && sql[k] == '-' && sql[k + 1] == '-') {
      k = line_end(k);
      if (k == npos) return npos;
      ++k;
    } else {
      break;
    }
  }
  return k < n && sql[k] == '\'' ? k : npos;
}

// Writes one to four bytes, the lead byte carrying the top bits and each later byte six more. For
// 0xE9: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// `count` hex digits at `i` (all before `end`) as a number, or false.
bool HexAt(std::string_view sql, size_t i, size_t end, int count, uint32_t* value) {
  // Needs i <= end, since the subtraction is unsigned. With at most eight digits the number fits
  // the 32 bits of v, and *value is written only on success.
  if (end - i < static_cast<size_t>(count)) return false;
  uint32_t v = 0;
  for (int k = 0; k < count; ++k) {
    int d;
    if (!IsHexValue(sql[i + static_cast<size_t>(k)], &d)) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

// Returns a view into `sql` when there is nothing to decode, and otherwise a view into *scratch,
// which lasts only until scratch is changed or destroyed. `sql` must be the text the token was
// read from.
std::string_view SqlToken::Value(std::string_view sql, std::string* scratch) const {
  assert(value_begin <= value_end && value_end <= sql.size());
  if (escapes == Escapes::kNone && !continued) {
    return sql.substr(value_begin, value_end - value_begin);
  }
  scratch->clear();
  size_t i = value_begin;
  while (i < value_end) {
    const char c = sql[i];
    // Quoted steps over a backslash together with the character after it, so in such a literal the
    // pair lies inside the value.
    if (c == '\\' && escapes == Escapes::kBackslash && i + 1 < value_end) {
      const char e = sql[i + 1];
      i += 2;
      uint32_t cp;
      switch (e) {
        case 'b':
          scratch->push_back('\b');
          break;
        case 'f':
          scratch->push_back('\f');
          break;
        case 'n':
          scratch->push_back('\n');
          break;
        case 'r':
          scratch->push_back('\r');
          break;
        case 't':
          scratch->push_back('\t');
          break;
        // Takes one or two hex digits: \x41 gives the byte 0x41, and \x with no digit after it
        // gives a plain x.
        case 'x': {
          int d, v = 0, k = 0;
          while (k < 2 && i < value_end && IsHexValue(sql[i], &d)) v = v * 16 + d, ++i, ++k;
          if (k == 0)
            scratch->push_back('x');
          else
            scratch->push_back(static_cast<char>(v));
          break;
        }
        case 'u':
        case 'U':
          // Four digits after u, eight after U. With too few, only the letter is kept and the
          // characters after it are read as ordinary text.
          if (HexAt(sql, i, value_end, e == 'u' ? 4 : 8, &cp)) {
            AppendUtf8(cp, scratch);
            i += e == 'u' ? 4 : 8;
          } else {
            scratch->push_back(e);
          }
          break;
        default:
          // Up to three octal digits, the first already in e: \101 goes 1, 8, 65 and gives A. The
          // cast keeps the low byte of larger values, so \777 (511) gives 0xFF.
          if (e >= '0' && e <= '7') {
            int v = e - '0', k = 1;
            while (k < 3 && i < value_end && sql[i] >= '0' && sql[i] <= '7') {
              v = v * 8 + (sql[i++] - '0');
              ++k;
            }
            scratch->push_back(static_cast<char>(v));
          } else {
            scratch->push_back(e);
          }
      }
      continue;
    }
    if (c == '\\' && escapes == Escapes::kUnicode && i + 1 < value_end) {
      uint32_t cp;
      // The forms are a doubled backslash, \+ with six hex digits (8 characters in all) and a
      // backslash with four (5 in all). If none fits, the backslash is kept and the next character
      // is read on its own.
      if (sql[i + 1] == '\\') {
        scratch->push_back('\\');
        i += 2;
      } else if (sql[i + 1] == '+' && HexAt(sql, i + 2, value_end, 6, &cp)) {
        AppendUtf8(cp, scratch);
        i += 8;
      } else if (HexAt(sql, i + 1, value_end, 4, &cp)) {
        AppendUtf8(cp, scratch);
        i += 5;
      } else {
        scratch->push_back(c);
        ++i;
      }
      continue;
    }
    // A quote inside the value is either half of a doubled pair or the end of one part, as Quoted
    // stopped at the first quote that was neither. The pair is tested first, in the same order as
    // there: 'it''s' gives it's.
    if (c == quote) {
      if (i + 1 < value_end && sql[i + 1] == quote) {  // doubled
        scratch->push_back(c);
        i += 2;
        continue;
      }
      // The end of one part of a continued text: on with the next.
      const size_t next = ContinuationAt(sql, i);
      assert(continued && next != npos && next < value_end);
      // Skips the closing quote, the gap and the next opening quote, so 'a' and 'b' on two lines
      // decode to ab.
      i = next + 1;
      continue;
    }
    scratch->push_back(c);
    ++i;
  }
  return *scratch;
}

// Returns true so that Next hands the token to its caller like any other; done_ makes the
// following call return false. The token spans from `begin` to the end of the text, and nothing
// after it is read.
bool SqlReader::Fail(size_t begin, SqlToken* token) {
  *token = SqlToken{};
  token->kind = SqlTokenKind::kUnreadable;
  token->begin = token->value_begin = begin;
  token->end = token->value_end = sql_.size();
  pos_ = sql_.size();
  done_ = true;
  return true;
}

// A literal or quoted name from `begin`, its quote at `open` (a prefix
// between the two).
bool SqlReader::Quoted(size_t begin, size_t open, SqlTokenKind kind, SqlToken* token) {
  const size_t n = sql_.size();
  const char q = sql_[open];
  const std::string_view prefix = sql_.substr(begin, open - begin);
  const bool pg = syntax_ != SqlSyntax::kSqlite;
  // Only an E literal lets a backslash escape the closing quote. kEither counts as PostgreSQL
  // here, and the cases where SQLite would differ are refused further down.
  const bool backslash = pg && q == '\'' && (prefix == "E" || prefix == "e");
  const bool unicode = pg && (prefix == "U&" || prefix == "u&");
  bool escaped = false, has_backslash = false, continued = false;
  size_t j = open + 1;
  for (;;) {
    if (j >= n) return Fail(begin, token);
    const char c = sql_[j];
    if (c == '\\') {
      has_backslash = true;
      if (backslash) {
        escaped = true;
        // Passes over the escaped character too, so the quote in E'a\'b' does not close the
        // literal. This can step beyond n, which is why the loop tests j >= n rather than
        // equality.
        j += 2;
        continue;
      }
      // No skip here: in a U& literal a backslash does not protect a quote, so the next character
      // is still examined.
      if (unicode) escaped = true;
    }
    if (c == q) {
      if (j + 1 < n && sql_[j + 1] == q) {
        escaped = true;
        j += 2;
        continue;
      }
      // Only text in single quotes goes on over a line end; quoted names stop at their closing
      // quote.
      const size_t next = q == '\'' && pg ? ContinuationAt(sql_, j) : npos;
      if (next == npos) break;
      // PostgreSQL joins the parts; SQLite reads two literals.
      if (syntax_ == SqlSyntax::kEither) return Fail(begin, token);
      continued = true;
      j = next + 1;
      continue;
    }
    ++j;
  }
  // Without a backslash the content reads the same under both rules. With one, E'a\n' holds a line
  // end for PostgreSQL but a backslash and an n for SQLite.
  if (syntax_ == SqlSyntax::kEither && (backslash || unicode) && has_backslash) {
    return Fail(begin, token);
  }
  if (unicode) {
    // An escape character of its own: not read here.
    size_t k = j + 1;
    while (k < n && IsSpace(sql_[k])) ++k;
    if (IsWordAt(sql_, k, "UESCAPE")) return Fail(begin, token);
  }
  *token = SqlToken{};
  token->kind = kind;
  token->begin = begin;
  token->end = j + 1;
  token->value_begin = open + 1;
  token->value_end = j;
  token->quote = q;
  token->continued = continued;
  // When nothing needs decoding, escapes keeps its default and Value can return a view without
  // copying. The kind of literal comes before kDoubled because Value undoes doubled quotes in
  // every mode.
  if (escaped || continued) {
    token->escapes = backslash ? SqlToken::Escapes::kBackslash
                     : unicode ? SqlToken::Escapes::kUnicode
                               : SqlToken::Escapes::kDoubled;
  }
  pos_ = token->end;
  return true;
}

// A name in [..] or `..` (SQLite).
bool SqlReader::Bracketed(size_t begin, char close, SqlToken* token) {
  const size_t n = sql_.size();
  bool doubled = false;
  size_t j = begin + 1;
  for (;; ++j) {
    if (j >= n) return Fail(begin, token);
    if (sql_[j] != close) continue;
    // Only the backtick has a doubled form; a name in brackets ends at the first ]. The extra ++j
    // and the one in the loop header step over the pair together.
    if (close == '`' && j + 1 < n && sql_[j + 1] == '`') {
      doubled = true;
      ++j;
      continue;
    }
    break;
  }
  *token = SqlToken{};
  token->kind = SqlTokenKind::kQuotedName;
  token->begin = begin;
  token->end = j + 1;
  token->value_begin = begin + 1;
  token->value_end = j;
  token->quote = close;
  if (doubled) token->escapes = SqlToken::Escapes::kDoubled;
  pos_ = token->end;
  return true;
}

// Reads what starts with a dollar sign: a named parameter on SQLite, otherwise a numbered
// parameter such as $1 or a dollar-quoted text. A lone $ is unreadable in each syntax.
bool SqlReader::Dollar(size_t begin, SqlToken* token) {
  const size_t n = sql_.size();
  auto simple = [&](SqlTokenKind kind, size_t end) {
    *token = SqlToken{};
    token->kind = kind;
    token->begin = token->value_begin = begin;
    token->end = token->value_end = end;
    pos_ = end;
    return true;
  };
  size_t k = begin + 1;
  if (syntax_ == SqlSyntax::kSqlite) {
    while (k < n && IsNameChar(sql_[k])) ++k;
    if (k == begin + 1) return Fail(begin, token);
    return simple(SqlTokenKind::kParameter, k);
  }
  if (k < n && IsDigit(sql_[k])) {
    while (k < n && IsDigit(sql_[k])) ++k;
    // A name character directly after the number, as in $1a, is refused rather than split into two
    // tokens.
    if (k < n && IsNameChar(sql_[k])) return Fail(begin, token);
    return simple(SqlTokenKind::kParameter, k);
  }
  // $tag$ ... $tag$, the tag a name without $ (or none).
  if (k < n && IsNameStart(sql_[k])) {
    while (k < n && IsNameChar(sql_[k]) && sql_[k] != '$') ++k;
  }
  if (k >= n || sql_[k] != '$') return Fail(begin, token);
  // SQLite reads a parameter where PostgreSQL reads a quote.
  if (syntax_ == SqlSyntax::kEither) return Fail(begin, token);
  // The tag includes both dollar signs, so the search finds only a full closing tag. In $x$a$x$
  // the tag is $x$, k is 2, the value runs from 3 to 4 and the token ends at 7. Nothing inside is
  // an escape.
  const std::string_view tag = sql_.substr(begin, k + 1 - begin);
  const size_t close = sql_.find(tag, k + 1);
  if (close == npos) return Fail(begin, token);
  *token = SqlToken{};
  token->kind = SqlTokenKind::kDollarText;
  token->begin = begin;
  token->end = close + tag.size();
  token->value_begin = k + 1;
  token->value_end = close;
  token->quote = '$';
  pos_ = token->end;
  return true;
}

// Expects a digit at `begin`, or a dot followed by a digit, which Next has checked. The integer
// digits may therefore be missing, as in .5.
bool SqlReader::Number(size_t begin, SqlToken* token) {
  const size_t n = sql_.size();
  size_t j = begin;
  // Hex needs at least one digit after the x. In the other syntaxes 0x1F reads as 0 and then fails
  // on the x below.
  if (syntax_ == SqlSyntax::kSqlite && sql_[j] == '0' && j + 2 < n &&
      (sql_[j + 1] == 'x' || sql_[j + 1] == 'X') && IsHex(sql_[j + 2])) {
    j += 2;
    while (j < n && IsHex(sql_[j])) ++j;
  } else {
    while (j < n && IsDigit(sql_[j])) ++j;
    if (j < n && sql_[j] == '.') {
      ++j;
      while (j < n && IsDigit(sql_[j])) ++j;
    }
    if (j < n && (sql_[j] == 'e' || sql_[j] == 'E')) {
      // Looks ahead with k so that j moves only if the exponent has a digit. In 1e+ it stays on
      // the e, and the check below refuses the number.
      size_t k = j + 1;
      if (k < n && (sql_[k] == '+' || sql_[k] == '-')) ++k;
      if (k < n && IsDigit(sql_[k])) {
        j = k;
        while (j < n && IsDigit(sql_[j])) ++j;
      }
    }
  }
  // 1abc, 0x1F, 1_000: each database (and version) reads them its own way.
  if (j < n && IsNameChar(sql_[j])) return Fail(begin, token);
  *token = SqlToken{};
  token->kind = SqlTokenKind::kNumber;
  token->begin = token->value_begin = begin;
  token->end = token->value_end = j;
  pos_ = j;
  return true;
}

bool SqlReader::Operator(size_t begin, SqlToken* token) {
  const size_t n = sql_.size();
  size_t end = begin + 1;
  if (syntax_ == SqlSyntax::kSqlite) {
    const std::string_view rest = sql_.substr(begin);
    // The longest operator is tried first, because ->> also begins with ->.
    if (rest.substr(0, 3) == "->>") {
      end = begin + 3;
    } else {
      bool two = false;
      for (std::string_view op : {"||", "==", "<=", ">=", "<>", "!=", "<<", ">>", "->"}) {
        if (rest.substr(0, 2) == op) two = true;
      }
      if (two) {
        // A character that needs a partner, such as ! in !=, is missing from the single-character
        // list and is unreadable alone.
        end = begin + 2;
      } else if (std::string_view("+-*/%<>=&|~").find(sql_[begin]) == npos) {
        return Fail(begin, token);
      }
    }
  } else {
    // PostgreSQL's rule: the longest run of operator characters, cut
    // before a comment; a run of more than one that ends in + or - loses
    // them unless it holds one of ~ ! @ # % ^ & | ` ?.
    size_t j = begin;
    while (j < n && IsPgOpChar(sql_[j])) {
      if (j > begin &&
          ((sql_[j] == '-' && sql_[j - 1] == '-') || (sql_[j] == '*' && sql_[j - 1] == '/'))) {
        --j;
        break;
      }
      // Both: a ` opens a name on SQLite, which Next looks at first.
      if (j > begin && sql_[j] == '`' && syntax_ == SqlSyntax::kEither) break;
      ++j;
    }
    // Keeps the token at least one character long, so pos_ moves forward on every call.
    if (j <= begin) j = begin + 1;
    if (j - begin > 1 && (sql_[j - 1] == '+' || sql_[j - 1] == '-')) {
      bool keeps = false;
      for (size_t k = begin; k + 1 < j; ++k) {
        if (std::string_view("~!@#^&|`?%").find(sql_[k]) != npos) keeps = true;
      }
      if (!keeps) {
        // For <=-1 the run is <=- and loses its last character, leaving <= and a minus for the
        // next token. The run @- stays whole because of the @. One character is always left: +-
        // becomes +.
        do {
          --j;
        } while (j - begin > 1 && (sql_[j - 1] == '+' || sql_[j - 1] == '-'));
      }
    }
    end = j;
  }
  *token = SqlToken{};
  token->kind = SqlTokenKind::kOperator;
  token->begin = token->value_begin = begin;
  token->end = token->value_end = end;
  pos_ = end;
  return true;
}

// Returns false at the end of the text or after an unreadable token. The order of the tests
// matters: comments come before operators, prefixed literals before plain names, and numbers
// before the dot operator.
bool SqlReader::Next(SqlToken* token) {
  if (done_) return false;
  const size_t n = sql_.size();
  while (pos_ < n && IsSpace(sql_[pos_])) ++pos_;
  if (pos_ >= n) return false;
  const size_t b = pos_;
  const char c = sql_[b];
  const char d = b + 1 < n ? sql_[b + 1] : '\0';
  auto simple = [&](SqlTokenKind kind, size_t end) {
    *token = SqlToken{};
    token->kind = kind;
    token->begin = token->value_begin = b;
    token->end = token->value_end = end;
    pos_ = end;
    return true;
  };
  if (c == '-' && d == '-') {
    // To the end of the line: \n on SQLite, also \r on PostgreSQL.
    size_t e = b + 2;
    while (e < n && sql_[e] != '\n' && (syntax_ == SqlSyntax::kSqlite || sql_[e] != '\r')) ++e;
    // A lone \r ends the comment for PostgreSQL only, so SQLite would still be inside it where
    // PostgreSQL reads code. With \r\n the two agree, as the \r left over is just a space.
    if (syntax_ == SqlSyntax::kEither && e < n && sql_[e] == '\r' && sql_.find('\n', e) != e + 1) {
      return Fail(b, token);
    }
    return simple(SqlTokenKind::kComment, e);
  }
  if (c == '/' && d == '*') {
    if (syntax_ == SqlSyntax::kPostgres) {
      // Block comments nest.
      int depth = 1;
      size_t e = b + 2;
      while (depth > 0) {
        // Two characters are needed to open or close a level, so with fewer left the comment
        // cannot end.
        if (e + 1 >= n) return Fail(b, token);
        if (sql_[e] == '/' && sql_[e + 1] == '*') {
          ++depth;
          e += 2;
        } else if (sql_[e] == '*' && sql_[e + 1] == '/') {
          --depth;
          e += 2;
        } else {
          ++e;
        }
      }
      return simple(SqlTokenKind::kComment, e);
    }
    const size_t close = sql_.find("*/", b + 2);
    if (close == npos) {
      // SQLite ends it with the text; PostgreSQL refuses it.
      if (syntax_ == SqlSyntax::kSqlite) return simple(SqlTokenKind::kComment, n);
      return Fail(b, token);
    }
    if (syntax_ == SqlSyntax::kEither) {
      const size_t inner = sql_.find("/*", b + 2);
      if (inner != npos && inner < close) return Fail(b, token);
    }
    return simple(SqlTokenKind::kComment, close + 2);
  }
  if (c == '\'') return Quoted(b, b, SqlTokenKind::kText, token);
  if (c == '"') return Quoted(b, b, SqlTokenKind::kQuotedName, token);
  if (IsNameStart(c)) {
    size_t j = b;
    while (j < n && IsNameChar(sql_[j])) ++j;
    // A quote directly after a name makes the name its prefix, as in E'..'; with a space between
    // them they are two tokens. Quoted decides whether the prefix changes the escapes.
    if (j < n && sql_[j] == '\'') return Quoted(b, j, SqlTokenKind::kPrefixedText, token);
    // The & is not a name character, so the loop stopped before it and this prefix needs its own
    // look ahead.
    if (j == b + 1 && (c == 'U' || c == 'u') && j + 1 < n && sql_[j] == '&' &&
        (sql_[j + 1] == '\'' || sql_[j + 1] == '"')) {
      return Quoted(b, j + 1,
                    sql_[j + 1] == '\'' ? SqlTokenKind::kPrefixedText : SqlTokenKind::kQuotedName,
                    token);
    }
    return simple(SqlTokenKind::kName, j);
  }
  if (IsDigit(c) || (c == '.' && IsDigit(d))) return Number(b, token);
  if (c == '$') return Dollar(b, token);
  const bool sqlite = syntax_ == SqlSyntax::kSqlite;
  if (c == '[' || c == '`') {
    const char close = c == '[' ? ']' : '`';
    if (sqlite) return Bracketed(b, close, token);
    // Inside a stretch already checked, a bracket or backtick must not start a new check. For a
    // name `a` the second backtick would otherwise count as an opening one and be matched with
    // some later backtick or none.
    if (syntax_ == SqlSyntax::kEither && b >= checked_until_) {
      // SQLite reads a name up to the closing character, PostgreSQL goes
      // on token by token: alike unless it holds a quote, a dollar or a
      // comment.
      SqlToken name;
      Bracketed(b, close, &name);
      if (name.kind == SqlTokenKind::kUnreadable) {
        *token = name;  // unterminated
        return true;
      }
      const std::string_view inside = name.Text(sql_).substr(1, name.end - name.begin - 2);
      if (inside.find_first_of("'\"$") != npos || inside.find("--") != npos ||
          inside.find("/*") != npos) {
        return Fail(b, token);
      }
      checked_until_ = name.end;
      pos_ = b;
    }
    if (c == '[') return simple(SqlTokenKind::kOperator, b + 1);
    return Operator(b, token);
  }
  if (c == '?') {
    // PostgreSQL has operators that start with ?, such as ?|. In the other two syntaxes a ? at the
    // start of a token is a parameter, with its number if one follows, as in ?12.
    if (syntax_ == SqlSyntax::kPostgres) return Operator(b, token);
    size_t j = b + 1;
    while (j < n && IsDigit(sql_[j])) ++j;
    return simple(SqlTokenKind::kParameter, j);
  }
  if (sqlite && (c == ':' || c == '@')) {
    size_t j = b + 1;
    while (j < n && IsNameChar(sql_[j])) ++j;
    if (j == b + 1) return Fail(b, token);
    return simple(SqlTokenKind::kParameter, j);
  }
  // Keeps :: and := whole. On SQLite the colon was handled above, as the start of a parameter.
  if (c == ':') return simple(SqlTokenKind::kOperator, d == ':' || d == '=' ? b + 2 : b + 1);
  if (c == '(' || c == ')' || c == ',' || c == ';' || c == '.' || (!sqlite && c == ']')) {
    return simple(SqlTokenKind::kOperator, b + 1);
  }
  if (IsPgOpChar(c)) return Operator(b, token);
  return Fail(b, token);
}

bool ReadSql(std::string_view sql, SqlSyntax syntax, std::vector<SqlToken>* tokens) {
  tokens->clear();
  SqlReader reader(sql, syntax);
  SqlToken t;
  while (reader.Next(&t)) tokens->push_back(t);
  // An unreadable token can only be the last one, since Fail ends the reading, so a look at the
  // back is enough. Text without tokens counts as readable, and on failure the tokens before the
  // bad spot stay in the vector.
  return tokens->empty() || tokens->back().kind != SqlTokenKind::kUnreadable;
}

// Doubles each single quote and copies everything else as it is, backslashes included: it's
// becomes 'it''s'. `text` must not point into *out, whose buffer may move as it grows.
void AppendQuotedText(std::string_view text, std::string* out) {
  // Room for the text and its two outer quotes; each doubled quote needs one character more, for
  // which the string grows by itself.
  out->reserve(out->size() + text.size() + 2);
  out->push_back('\'');
  for (const char c : text) {
    out->push_back(c);
    if (c == '\'') out->push_back('\'');
  }
  out->push_back('\'');
}

std::string QuoteText(std::string_view text) {
  std::string q;
  AppendQuotedText(text, &q);
  return q;
}

}  // namespace quirv
