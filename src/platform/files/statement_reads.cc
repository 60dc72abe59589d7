#include "platform/files/statement_reads.h"

#include "platform/values/names.h"
#include "platform/values/text.h"

namespace quirv {
namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

struct Token {
  enum Kind { kName, kText, kStar, kComma, kEquals, kConcat, kEnd } kind;
  std::string_view name;      // kName: NAME or NAME.NAME as written
  std::string text;           // kText: unquoted
  size_t begin = 0, end = 0;  // where it stands in the statement
};

// The statement's tokens; false for any character outside the form.
bool Tokens(std::string_view sql, std::vector<Token>* out) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (IsNameStart(c)) {
      size_t j = i;
      while (j < sql.size() && IsNameChar(sql[j])) ++j;
      if (j + 1 < sql.size() && sql[j] == '.' && IsNameStart(sql[j + 1])) {
        ++j;
        while (j < sql.size() && IsNameChar(sql[j])) ++j;
      }
      // A literal right after a name is typed or escaped (E'..', X'..').
      if (j < sql.size() && (sql[j] == '\'' || sql[j] == '.')) return false;
      out->push_back({Token::kName, sql.substr(i, j - i), {}, i, j});
      i = j;
    } else if (c == '\'') {
      std::string text;
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= sql.size()) return false;
        if (sql[j] == '\'') {
          if (j + 1 < sql.size() && sql[j + 1] == '\'') {
            text += '\'';
            ++j;
            continue;
          }
          break;
        }
        text += sql[j];
      }
      out->push_back({Token::kText, {}, std::move(text), i, j + 1});
      i = j + 1;
    } else if (c == '*') {
      out->push_back({Token::kStar, {}, {}, i, i + 1});
      ++i;
    } else if (c == ',') {
      out->push_back({Token::kComma, {}, {}, i, i + 1});
      ++i;
    } else if (c == '=') {
      out->push_back({Token::kEquals, {}, {}, i, i + 1});
      ++i;
    } else if (c == '|' && i + 1 < sql.size() && sql[i + 1] == '|') {
      out->push_back({Token::kConcat, {}, {}, i, i + 2});
      i += 2;
    } else {
      return false;
    }
  }
  out->push_back({Token::kEnd, {}, {}, sql.size(), sql.size()});
  return true;
}

bool IsWord(const Token& t, std::string_view word) {
  return t.kind == Token::kName && SameName(t.name, word);
}

}  // namespace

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
    if (operands.size() == 1) {
      const FieldInfo& f = desc.fields()[static_cast<size_t>(operands[0])];
      if (f.type == FieldType::kCText || f.type == FieldType::kText) {
        read.equalities.push_back(
            {static_cast<size_t>(operands[0]), t[i].text, read.terms.size() - 1});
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
