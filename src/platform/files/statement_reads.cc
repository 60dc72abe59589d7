/*
 * Finds out whether a pass-through SELECT plainly reads one given table, and which text equalities
 * each row it finds must pass. Tokens first splits the whole statement and refuses what lies
 * outside a small set of tokens. ReadOfOwnTable then walks those tokens once from left to right,
 * filling a TableRead, and gives up at the first one that does not match. TableRead::Excludes
 * later tests the values of a row against the equalities collected.
 */
#include "platform/files/statement_reads.h"

#include "platform/drivers/sql_reader.h"
#include "platform/values/names.h"
#include "platform/values/text.h"

namespace quirv {
namespace {

// A name as the form allows it: [A-Za-z_][A-Za-z0-9_]*.
bool IsPlainName(std::string_view name) {
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

struct Token {
  enum Kind { kName, kText, kStar, kComma, kEquals, kConcat, kEnd } kind;
  std::string_view name;      // kName: NAME or NAME.NAME as written
  std::string text;           // kText: unquoted
  size_t begin = 0, end = 0;  // where it stands in the statement
};

// The statement's tokens, read as both databases read it; false for
// anything outside the form (or not plainly readable).
bool Tokens(std::string_view sql, std::vector<Token>* out) {
  SqlReader reader(sql, SqlSyntax::kEither);
  SqlToken t;
  std::string scratch;
  bool have = reader.Next(&t);
  while (have) {
    const std::string_view text = t.Text(sql);
    if (t.kind == SqlTokenKind::kName) {
      if (!IsPlainName(text)) return false;
      // NAME.NAME, written without spaces.
      size_t end = t.end;
      // Reads one token ahead to see whether a dot follows. The name branch therefore ends with
      // `continue`, past the Next at the foot of the loop. A dot after a space is not taken here;
      // the next round refuses it as an operator outside the form.
      have = reader.Next(&t);
      if (have && t.kind == SqlTokenKind::kOperator && t.begin == end && t.Text(sql) == ".") {
        const size_t dot = t.begin;
        if (!reader.Next(&t) || t.kind != SqlTokenKind::kName || t.begin != dot + 1 ||
            !IsPlainName(t.Text(sql))) {
          return false;
        }
        end = t.end;
        have = reader.Next(&t);
        // NAME.NAME.NAME
        if (have && t.kind == SqlTokenKind::kOperator && t.begin == end && t.Text(sql) == ".") {
          return false;
        }
      }
      // `t` has moved past the name by now, so the start comes from where `text` points into
      // `sql`. For A.B at offset 7, begin is 7 and end is 10.
      const size_t begin = static_cast<size_t>(text.data() - sql.data());
      out->push_back({Token::kName, sql.substr(begin, end - begin), {}, begin, end});
      continue;
    }
    if (t.kind == SqlTokenKind::kText) {
      out->push_back({Token::kText, {}, std::string(t.Value(sql, &scratch)), t.begin, t.end});
    } else if (t.kind == SqlTokenKind::kOperator &&
               (text == "*" || text == "," || text == "=" || text == "||")) {
      const Token::Kind kind = text == "*"   ? Token::kStar
                               : text == "," ? Token::kComma
                               : text == "=" ? Token::kEquals
                                             : Token::kConcat;
      out->push_back({kind, {}, {}, t.begin, t.end});
    } else {
      return false;
    }
    have = reader.Next(&t);
  }
  // The end token lets ReadOfOwnTable look at t[i] without a bounds check: it steps past a token
  // only after matching it as something else, or returns.
  out->push_back({Token::kEnd, {}, {}, sql.size(), sql.size()});
  return true;
}

bool IsWord(const Token& t, std::string_view word) {
  return t.kind == Token::kName && SameName(t.name, word);
}

}  // namespace

// One failed equality is enough, as they are joined by AND. A value that is neither null nor text
// excludes nothing, so its row still counts as one the statement may find.
bool TableRead::Excludes(const HeldValue* values) const {
  for (const TextEquality& e : equalities) {
    const HeldValue& v = values[e.field];
    if (v.kind == HeldValue::kNull) return true;
    if (v.kind == HeldValue::kText && Clip(v.s) != Clip(e.text)) {
      return true;
    }
  }
  return false;
}

std::optional<TableRead> ReadOfOwnTable(std::string_view sql, const RecordDesc& desc,
                                        std::string_view table) {
  std::vector<Token> t;
  if (!Tokens(sql, &t)) return std::nullopt;
  size_t i = 0;
  // A column of the table as an operand: its field, or -1.
  auto field_of = [&](const Token& token) -> int {
    if (token.kind != Token::kName) return -1;
    std::string_view column = token.name;
    const size_t dot = column.find('.');
    if (dot != std::string_view::npos) {
      if (!SameName(column.substr(0, dot), table)) return -1;
      column = column.substr(dot + 1);
    }
    return desc.Find(column);
  };

  TableRead read;
  if (!IsWord(t[i++], "SELECT")) return std::nullopt;
  if (t[i].kind == Token::kStar) {
    read.all_columns = true;
    ++i;
  } else {
    for (;;) {
      // The selected names are not looked up in `desc`; only their form counts. FROM is refused as
      // a name, so an empty list or a trailing comma does not pass.
      if (t[i].kind != Token::kName || IsWord(t[i], "FROM")) return std::nullopt;
      ++i;
      if (t[i].kind != Token::kComma) break;
      ++i;
    }
  }
  if (!IsWord(t[i++], "FROM")) return std::nullopt;
  if (t[i].kind != Token::kName || t[i].name.find('.') != std::string_view::npos ||
      !SameName(t[i].name, table)) {
    return std::nullopt;
  }
  ++i;
  // The shape: the text with the quoted text of each equality left out.
  size_t copied = 0;
  // Adds what follows the last text cut out; without any equality that is the whole statement.
  auto finish = [&] {
    read.shape.append(sql.substr(copied));
    return read;
  };
  if (t[i].kind == Token::kEnd) return finish();
  if (!IsWord(t[i++], "WHERE")) return std::nullopt;
  for (;;) {
    const size_t term_begin = t[i].begin;
    std::vector<int> operands;
    for (;;) {
      const int field = field_of(t[i]);
      if (field < 0) return std::nullopt;
      operands.push_back(field);
      ++i;
      if (t[i].kind != Token::kConcat) break;
      ++i;
    }
    if (t[i++].kind != Token::kEquals) return std::nullopt;
    if (t[i].kind != Token::kText) return std::nullopt;
    read.terms.push_back({term_begin, t[i].end});
    // A joined comparison such as A || B = 'xy' fixes neither column alone, so it is recorded as a
    // term but gives no equality.
    if (operands.size() == 1) {
      const FieldInfo& f = desc.fields()[static_cast<size_t>(operands[0])];
      if (f.type == FieldType::kCText || f.type == FieldType::kText) {
        read.equalities.push_back(
            {static_cast<size_t>(operands[0]), t[i].text, read.terms.size() - 1});
        // Copies up to the literal, puts a marker byte in its place and goes on after it: A = 'x'
        // AND B = 'y' becomes A = \x01 AND B = \x01. The rest is copied as written, so other
        // spacing or letter case makes another shape.
        read.shape.append(sql.substr(copied, t[i].begin - copied));
        read.shape += '\x01';
        copied = t[i].end;
      }
    }
    ++i;
    if (t[i].kind == Token::kEnd) return finish();
    if (!IsWord(t[i++], "AND")) return std::nullopt;
  }
}

}  // namespace quirv
