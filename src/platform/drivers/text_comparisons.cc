#include "platform/drivers/text_comparisons.h"

#include <cctype>
#include <vector>

#include "platform/values/names.h"

namespace quirv {
namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether what ends at `end` (exclusive, spaces already skipped) lets a
// comparison start after it.
bool StartsACondition(std::string_view sql, size_t end) {
  // A comment just before counts as spaces.
  while (end >= 4 && sql.substr(end - 2, 2) == "*/") {
    const size_t open = sql.rfind("/*", end - 3);
    if (open == std::string_view::npos) return false;
    end = open;
    while (end > 0 && sql[end - 1] == ' ') --end;
  }
  if (end == 0) return true;
  if (sql[end - 1] == '(') return true;
  size_t b = end;
  while (b > 0 && IsNameChar(sql[b - 1])) --b;
  const std::string_view word = sql.substr(b, end - b);
  for (std::string_view k : {"WHERE", "AND", "OR", "NOT", "ON"}) {
    if (SameName(word, k)) return true;
  }
  return false;
}

struct Literal {
  size_t begin, end;  // the quotes included
};

}  // namespace

std::string CompareTextsByKeyRule(std::string_view sql, const RecordDesc& desc,
                                  std::string_view table, const Dialect& dialect) {
  // Drivers whose columns follow the rule themselves need nothing.
  bool rewrites = false;
  for (const FieldInfo& f : desc.fields()) {
    if ((f.type == FieldType::kCText || f.type == FieldType::kText) &&
        dialect.KeyExpr(f, f.name) != f.name) {
      rewrites = true;
      break;
    }
  }
  if (!rewrites) return std::string(sql);

  // The literals outside comments.
  std::vector<Literal> literals;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return std::string(sql);
      i = end + 1;
      continue;
    }
    if (c != '\'') continue;
    size_t j = i + 1;
    for (;; ++j) {
      if (j >= sql.size()) return std::string(sql);
      if (sql[j] == '\'') {
        if (j + 1 < sql.size() && sql[j + 1] == '\'') {
          ++j;
          continue;
        }
        break;
      }
    }
    literals.push_back({i, j + 1});
    i = j;
  }

  std::string out;
  size_t copied = 0;
  for (const Literal& lit : literals) {
    // A plain text literal: no prefix such as E'..' or X'..'.
    if (lit.begin > 0 && IsNameChar(sql[lit.begin - 1])) continue;
    size_t eq = lit.begin;
    while (eq > copied && sql[eq - 1] == ' ') --eq;
    if (eq == copied || sql[eq - 1] != '=') continue;
    --eq;
    if (eq > 0 && (sql[eq - 1] == '<' || sql[eq - 1] == '>' || sql[eq - 1] == '!')) continue;
    size_t name_end = eq;
    while (name_end > copied && sql[name_end - 1] == ' ') --name_end;
    size_t name_begin = name_end;
    while (name_begin > copied && (IsNameChar(sql[name_begin - 1]) || sql[name_begin - 1] == '.')) {
      --name_begin;
    }
    if (name_begin == name_end) continue;
    const std::string_view name = sql.substr(name_begin, name_end - name_begin);
    std::string_view column = name;
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      if (name.find('.', dot + 1) != std::string_view::npos) continue;
      if (!SameName(name.substr(0, dot), table)) continue;
      column = name.substr(dot + 1);
    }
    const int field = desc.Find(column);
    if (field < 0) continue;
    const FieldInfo& f = desc.fields()[static_cast<size_t>(field)];
    if (f.type != FieldType::kCText && f.type != FieldType::kText) continue;
    size_t before = name_begin;
    while (before > 0 && sql[before - 1] == ' ') --before;
    if (!StartsACondition(sql, before)) continue;
    out.append(sql.substr(copied, name_begin - copied));
    out += dialect.KeyExpr(f, name);
    out += " = ";
    out += dialect.KeyExpr(f, sql.substr(lit.begin, lit.end - lit.begin));
    copied = lit.end;
  }
  out.append(sql.substr(copied));
  return out;
}

}  // namespace quirv
