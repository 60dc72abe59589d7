// The reader of the operator's SQL and its writer agree, on every reading:
// the tokens and the spaces between them are the text again, in order and
// within it; a kUnreadable token, if any, is the last and reaches the end;
// a text that the writer writes reads back as one plain text of the same
// value, also in the middle of a statement; and what both databases read
// alike, each of them reads so.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drivers/sql_reader.h"

using quirv::SqlSyntax;
using quirv::SqlToken;
using quirv::SqlTokenKind;

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

static void CheckTokens(std::string_view sql, SqlSyntax syntax, std::vector<SqlToken>* tokens) {
  const bool readable = quirv::ReadSql(sql, syntax, tokens);
  size_t at = 0;
  std::string scratch;
  for (size_t i = 0; i < tokens->size(); ++i) {
    const SqlToken& t = (*tokens)[i];
    if (t.begin < at || t.end <= t.begin || t.end > sql.size()) Fail(__LINE__);
    for (size_t k = at; k < t.begin; ++k) {
      if (!IsSpace(sql[k])) Fail(__LINE__);
    }
    if (t.value_begin < t.begin || t.value_end > t.end || t.value_begin > t.value_end) {
      Fail(__LINE__);
    }
    if (t.kind == SqlTokenKind::kUnreadable) {
      if (i + 1 != tokens->size() || t.end != sql.size() || readable) Fail(__LINE__);
    }
    const std::string_view value = t.Value(sql, &scratch);
    // Undoing escapes only ever shortens.
    if (value.size() > t.value_end - t.value_begin) Fail(__LINE__);
    at = t.end;
  }
  for (size_t k = at; k < sql.size(); ++k) {
    if (!IsSpace(sql[k])) Fail(__LINE__);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<SqlToken> sqlite, postgres, either;
  CheckTokens(input, SqlSyntax::kSqlite, &sqlite);
  CheckTokens(input, SqlSyntax::kPostgres, &postgres);
  CheckTokens(input, SqlSyntax::kEither, &either);

  // What both read alike: up to where a database stops reading, it finds
  // the same texts (with the same values), quoted names and comments (a
  // line comment with or without the carriage return that ends it).
  if (!either.empty() && either.back().kind == SqlTokenKind::kUnreadable) either.pop_back();
  std::string a, b;
  for (const std::vector<SqlToken>* one : {&sqlite, &postgres}) {
    const size_t stops = !one->empty() && one->back().kind == SqlTokenKind::kUnreadable
                             ? one->back().begin
                             : input.size();
    size_t k = 0;
    for (const SqlToken& t : either) {
      if (t.begin >= stops) break;
      if (t.kind != SqlTokenKind::kText && t.kind != SqlTokenKind::kComment &&
          t.kind != SqlTokenKind::kQuotedName) {
        continue;
      }
      while (k < one->size() && (*one)[k].begin < t.begin) ++k;
      if (k >= one->size()) Fail(__LINE__);
      const SqlToken& u = (*one)[k];
      if (u.begin != t.begin || u.kind != t.kind) Fail(__LINE__);
      const bool cr = t.kind == SqlTokenKind::kComment &&
                      (u.end == t.end + 1 || t.end == u.end + 1) &&
                      input[std::min(u.end, t.end)] == '\r';
      if (u.end != t.end && !cr) Fail(__LINE__);
      if (t.kind == SqlTokenKind::kText && t.Value(input, &a) != u.Value(input, &b)) {
        Fail(__LINE__);
      }
    }
  }

  // The input as a text: written, it reads back as itself, alone and
  // between two statements' pieces.
  const std::string literal = quirv::QuoteText(input);
  for (SqlSyntax syntax : {SqlSyntax::kSqlite, SqlSyntax::kPostgres, SqlSyntax::kEither}) {
    std::vector<SqlToken> tokens;
    if (!quirv::ReadSql(literal, syntax, &tokens)) Fail(__LINE__);
    if (tokens.size() != 1 || tokens[0].kind != SqlTokenKind::kText) Fail(__LINE__);
    if (tokens[0].begin != 0 || tokens[0].end != literal.size()) Fail(__LINE__);
    if (tokens[0].Value(literal, &a) != input) Fail(__LINE__);
    const std::string statement = "SELECT * FROM NVN WHERE EMPLEADO = " + literal + " AND X = 1";
    if (!quirv::ReadSql(statement, syntax, &tokens) || tokens.size() != 12) Fail(__LINE__);
    if (tokens[7].kind != SqlTokenKind::kText || tokens[7].Value(statement, &a) != input) {
      Fail(__LINE__);
    }
  }
  return 0;
}
