#include "platform/drivers/text_comparisons.h"

#include <cctype>
#include <vector>

#include "platform/drivers/sql_reader.h"
#include "platform/values/names.h"

namespace quirv {
namespace {

bool IsOperator(const SqlToken& t, std::string_view sql, std::string_view op) {
  return t.kind == SqlTokenKind::kOperator && t.Text(sql) == op;
}

// Whether the token before a column (comments left out; none: the start
// of the statement) lets a comparison start after it.
bool StartsACondition(const SqlToken* before, std::string_view sql) {
  if (before == nullptr) return true;
  if (IsOperator(*before, sql, "(")) return true;
  if (before->kind != SqlTokenKind::kName) return false;
  for (std::string_view k : {"WHERE", "AND", "OR", "NOT", "ON"}) {
    if (SameName(before->Text(sql), k)) return true;
  }
  return false;
}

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

  // The statement as the database reads it.
  const SqlSyntax syntax = dialect.Name() == "PostgreSQL" ? SqlSyntax::kPostgres
                           : dialect.Name() == "SQLite"   ? SqlSyntax::kSqlite
                                                          : SqlSyntax::kEither;
  std::vector<SqlToken> t;
  if (!ReadSql(sql, syntax, &t)) return std::string(sql);

  std::string out;
  size_t copied = 0;
  // Dotted: a "." written between two tokens, without spaces.
  auto glued_dot = [&](size_t i) {
    return IsOperator(t[i], sql, ".") && i > 0 && t[i - 1].end == t[i].begin && i + 1 < t.size() &&
           t[i].end == t[i + 1].begin;
  };
  for (size_t i = 2; i < t.size(); ++i) {
    const SqlToken& lit = t[i];
    // A plain text literal (no prefix such as E'..' or X'..', nor a digit
    // right before it), = right before it and a name before that, with no
    // comment between them.
    if (lit.kind != SqlTokenKind::kText) continue;
    if (lit.begin > 0) {
      const unsigned char before = static_cast<unsigned char>(sql[lit.begin - 1]);
      if (std::isalnum(before) || before == '_') continue;
    }
    if (!IsOperator(t[i - 1], sql, "=") || t[i - 2].kind != SqlTokenKind::kName) continue;
    // COLUMN or TABLE.COLUMN.
    size_t first = i - 2;
    if (first >= 2 && glued_dot(first - 1) && t[first - 2].kind == SqlTokenKind::kName) {
      first -= 2;
      if (first >= 1 && glued_dot(first - 1)) continue;  // A.B.C
    } else if (first >= 1 && glued_dot(first - 1)) {
      continue;  // .COLUMN
    }
    if (t[first].begin < copied) continue;
    const size_t name_begin = t[first].begin;
    const std::string_view name = sql.substr(name_begin, t[i - 2].end - name_begin);
    std::string_view column = name;
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      if (!SameName(name.substr(0, dot), table)) continue;
      column = name.substr(dot + 1);
    }
    const int field = desc.Find(column);
    if (field < 0) continue;
    const FieldInfo& f = desc.fields()[static_cast<size_t>(field)];
    if (f.type != FieldType::kCText && f.type != FieldType::kText) continue;
    // What stands before the column, comments left out.
    const SqlToken* before = nullptr;
    for (size_t b = first; b > 0; --b) {
      if (t[b - 1].kind != SqlTokenKind::kComment) {
        before = &t[b - 1];
        break;
      }
    }
    if (!StartsACondition(before, sql)) continue;
    out.append(sql.substr(copied, name_begin - copied));
    out += dialect.KeyExpr(f, name);
    out += " = ";
    out += dialect.KeyExpr(f, lit.Text(sql));
    copied = lit.end;
  }
  out.append(sql.substr(copied));
  return out;
}

}  // namespace quirv
