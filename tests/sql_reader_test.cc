// The reader of the operator's SQL: what it reads on each database, where
// the two read a statement differently, and that the texts it writes and
// the values it reads are the ones the database itself gives.
#include "platform/drivers/sql_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dictionary.h"
#include "platform/drivers/sql_template.h"
#include "platform/drivers/text_comparisons.h"
#include "platform/files/statement_reads.h"
#include "support/test_support.h"

namespace quirv {
namespace {

using testing::OnPostgres;
using testing::PayrollDb;

// The tokens as KIND:VALUE, one space between; an unreadable rest as
// !@OFFSET.
std::string Describe(std::string_view sql, SqlSyntax syntax) {
  std::vector<SqlToken> tokens;
  ReadSql(sql, syntax, &tokens);
  std::string out, scratch;
  for (const SqlToken& t : tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case SqlTokenKind::kName:
        out += "N:";
        break;
      case SqlTokenKind::kQuotedName:
        out += "Q:";
        break;
      case SqlTokenKind::kText:
        out += "T:";
        break;
      case SqlTokenKind::kPrefixedText:
        out += "P:";
        break;
      case SqlTokenKind::kDollarText:
        out += "D:";
        break;
      case SqlTokenKind::kNumber:
        out += "#:";
        break;
      case SqlTokenKind::kParameter:
        out += "?:";
        break;
      case SqlTokenKind::kOperator:
        out += "O:";
        break;
      case SqlTokenKind::kComment:
        out += "C:";
        break;
      case SqlTokenKind::kUnreadable:
        out += "!@" + std::to_string(t.begin);
        continue;
    }
    out += t.Value(sql, &scratch);
  }
  return out;
}

struct Case {
  const char* sql;
  const char* sqlite;    // as SQLite reads it
  const char* postgres;  // as PostgreSQL reads it
  const char* either;    // as both read it
};

// What all three readings agree on.
constexpr const char* kSame = nullptr;

const Case kCases[] = {
    // The purge's statement.
    {"SELECT * FROM NVN WHERE NVN.EMPLEADO = 'O''B' AND ANO||MES = '202612'",
     "N:SELECT O:* N:FROM N:NVN N:WHERE N:NVN O:. N:EMPLEADO O:= T:O'B N:AND N:ANO O:|| N:MES O:= "
     "T:202612",
     kSame, kSame},
    // Quotes inside comments and names, comments inside texts.
    {"-- it's\nx /* 'a' */ \"a\"\"b\" '--' '/*'", "C:-- it's N:x C:/* 'a' */ Q:a\"b T:-- T:/*",
     kSame, kSame},
    {"'a\\b' 'it''s'''", "T:a\\b T:it's'", kSame, kSame},
    {"1 1.5 .5 1e-3 2E+2 x1$", "#:1 #:1.5 #:.5 #:1e-3 #:2E+2 N:x1$", kSame, kSame},
    {"a <> b <= c != d >= e == f", "N:a O:<> N:b O:<= N:c O:!= N:d O:>= N:e O:== N:f", kSame,
     kSame},
    {"a=-1", "N:a O:= O:- #:1", kSame, kSame},
    {"X'0A' N'n' B'01' date'2026-12-01'", "P:0A P:n P:01 P:2026-12-01", kSame, kSame},
    {"'open", "!@0", kSame, kSame},
    {"a \"open", "N:a !@2", kSame, kSame},
    {"a = 1abc", "N:a O:= !@4", kSame, kSame},
    {"a = 1_000", "N:a O:= !@4", kSame, kSame},
    {"a \v b", "N:a !@2", kSame, kSame},
    {"a { b", "N:a !@2", kSame, kSame},
    {"", "", kSame, kSame},
    // Block comments nest on PostgreSQL only; SQLite ends an open one with
    // the text.
    {"/* a /* b */ c */ x", "C:/* a /* b */ N:c O:* O:/ N:x", "C:/* a /* b */ c */ N:x", "!@0"},
    {"x /* open", "N:x C:/* open", "N:x !@2", "N:x !@2"},
    // Escapes: E'..' and U&'..' on PostgreSQL.
    {"E'a\\'b\\n\\x41\\101\\u0041' e'c'", "P:a\\ N:b !@6", "P:a'b\nAAA P:c", "!@0"},
    {"E'plain'", "P:plain", kSame, kSame},
    {"U&'\\0041\\+000042\\\\' U&\"c\"", "P:\\0041\\+000042\\\\ Q:c", "P:AB\\ Q:c", "!@0"},
    {"U&'x' UESCAPE '!'", "P:x N:UESCAPE T:!", "!@0", "!@0"},
    // A text continued on the next line (PostgreSQL), also across a line
    // comment; on one line it is two texts.
    {"'a'\n  'b' x", "T:a T:b N:x", "T:ab N:x", "!@0"},
    {"'a' -- it's\n'b'", "T:a C:-- it's T:b", "T:ab", "!@0"},
    {"E'a'\n'\\t' 'c'", "P:a T:\\t T:c", "P:a\t T:c", "!@0"},
    {"'a' 'b'", "T:a T:b", kSame, kSame},
    // Dollar quotes and parameters.
    {"$1 $$it's$$ $q$a$$b$q$", "?:$1 ?:$$it !@7", "?:$1 D:it's D:a$$b", "?:$1 !@3"},
    {"$1 = $2", "?:$1 O:= ?:$2", kSame, kSame},
    {"?1 :n @m", "?:?1 ?::n ?:@m", "O:? #:1 O:: N:n O:@ N:m", "?:?1 O:: N:n O:@ N:m"},
    {"a::text", "N:a !@1", "N:a O::: N:text", "N:a O::: N:text"},
    {"a@-1", "N:a !@1", "N:a O:@- #:1", "N:a O:@- #:1"},
    {"0x1F", "#:0x1F", "!@0", "!@0"},
    // Names in [..] and `..` on SQLite (read on both, each ` alone).
    {"a[1] `c``d`", "N:a Q:1 Q:c`d", "N:a O:[ #:1 O:] O:` N:c O:`` N:d O:`",
     "N:a O:[ #:1 O:] O:` N:c O:` O:` N:d O:`"},
    {"x['it''s']", "N:x Q:'it''s'", "N:x O:[ T:it's O:]", "N:x !@1"},
    // A line comment ends at a carriage return on PostgreSQL only.
    {"-- a\rb", "C:-- a\rb", "C:-- a N:b", "!@0"},
    {"-- a\r\nb", "C:-- a\r N:b", "C:-- a N:b", "C:-- a N:b"},
    // Operators as PostgreSQL cuts them: before a comment, and without a
    // trailing - or + unless the run holds one of ~ ! @ # % ^ & | ` ?.
    {"a||/*c*/b *--c", "N:a O:|| C:/*c*/ N:b O:* C:--c", kSame, kSame},
    {"a <>= b", "N:a O:<> O:= N:b", "N:a O:<>= N:b", "N:a O:<>= N:b"},
    {"a =`'x'`", "N:a O:= Q:'x'", "N:a O:=` T:x O:`", "N:a O:= !@3"},
};

TEST(SqlReaderTest, ReadsEachStatementAsEachDatabaseDoes) {
  for (const Case& c : kCases) {
    const char* sqlite = c.sqlite;
    const char* postgres = c.postgres != kSame ? c.postgres : sqlite;
    const char* either = c.either != kSame ? c.either : postgres;
    EXPECT_EQ(Describe(c.sql, SqlSyntax::kSqlite), sqlite) << c.sql;
    EXPECT_EQ(Describe(c.sql, SqlSyntax::kPostgres), postgres) << c.sql;
    EXPECT_EQ(Describe(c.sql, SqlSyntax::kEither), either) << c.sql;
  }
}

// The tokens and the spaces between them are the text; a value needs a
// copy only when an escape was undone.
TEST(SqlReaderTest, TokensCoverTheTextAndValuesPointIntoIt) {
  const std::string sql = "SELECT  a,'x''y' ,\t'z'\n-- c\n\"n\"";
  std::vector<SqlToken> tokens;
  ASSERT_TRUE(ReadSql(sql, SqlSyntax::kEither, &tokens));
  std::string back, scratch;
  size_t at = 0;
  for (const SqlToken& t : tokens) {
    ASSERT_LE(at, t.begin);
    ASSERT_LT(t.begin, t.end);
    for (size_t i = at; i < t.begin; ++i)
      EXPECT_NE(std::string(" \t\n").find(sql[i]), std::string::npos);
    back += sql.substr(at, t.end - at);
    at = t.end;
    const std::string_view v = t.Value(sql, &scratch);
    const bool in_text = v.data() >= sql.data() && v.data() + v.size() <= sql.data() + sql.size();
    EXPECT_EQ(in_text, t.Text(sql) != "'x''y'") << t.Text(sql);
  }
  EXPECT_EQ(back + sql.substr(at), sql);
}

const std::vector<std::string> kTexts = {"",   "a",  "O'B",   "''", "'",    "a\\b", "a\nb",
                                         "--", "/*", "$$x$$", " ",  "E'x'", "\"",   "a'\n'b"};

// What the writer writes reads back as one plain text of that value, on
// either reading.
TEST(SqlReaderTest, AWrittenTextReadsBackAsItself) {
  for (const std::string& text : kTexts) {
    const std::string literal = QuoteText(text);
    for (SqlSyntax syntax : {SqlSyntax::kSqlite, SqlSyntax::kPostgres, SqlSyntax::kEither}) {
      std::vector<SqlToken> tokens;
      ASSERT_TRUE(ReadSql(literal, syntax, &tokens)) << literal;
      ASSERT_EQ(tokens.size(), 1u) << literal;
      std::string scratch;
      EXPECT_EQ(tokens[0].kind, SqlTokenKind::kText);
      EXPECT_EQ(tokens[0].Value(literal, &scratch), text);
    }
    std::string appended = "x = ";
    AppendQuotedText(text, &appended);
    EXPECT_EQ(appended, "x = " + literal);
  }
}

// On the database itself: a written text is read back as that text, and
// each literal's value is the one the reader gives.
TEST(SqlReaderTest, TheDatabaseReadsWhatTheReaderReads) {
  PayrollDb db;
  for (const std::string& text : kTexts) {
    if (text.find('\n') != std::string::npos) continue;  // one row per line of output
    EXPECT_EQ(db.Value("SELECT " + QuoteText(text)), text) << QuoteText(text);
  }
  const SqlSyntax syntax = OnPostgres() ? SqlSyntax::kPostgres : SqlSyntax::kSqlite;
  std::vector<std::string> literals = {"'O''B'", "'a\\b'", "'--'", "'/* x */'"};
  if (OnPostgres()) {
    for (const char* l :
         {"E'a\\'b\\x41\\101\\u0041\\\\'", "'a'\n  'b'", "'a' -- c\n 'b'", "E'a'\n'\\\\'",
          "$$it's$$", "$q$a$$b$q$", "U&'\\0041\\+000042'", "e'\\q'"}) {
      literals.push_back(l);
    }
  }
  for (const std::string& literal : literals) {
    std::vector<SqlToken> tokens;
    ASSERT_TRUE(ReadSql(literal, syntax, &tokens)) << literal;
    ASSERT_EQ(tokens.size(), 1u) << literal;
    std::string scratch;
    EXPECT_EQ(db.Value("SELECT " + literal), std::string(tokens[0].Value(literal, &scratch)))
        << literal;
  }
}

// Where the two databases read a statement differently, the scanners that
// read it take the reading that claims least: the statement does not plainly
// read only its own table, does not become a template, and keeps its texts.
TEST(SqlReaderTest, TheScannersTakeTheSafeReading) {
  PayrollDb db;
  const RecordDesc& desc = ::NVN.desc();
  const std::string head = "SELECT * FROM NVN WHERE EMPLEADO = ";
  for (const char* text : {"'a'\n'b'", "$$a$$", "E'a'", "'a' /* */", "'a' AND ANO = 0x1F"}) {
    EXPECT_FALSE(ReadOfOwnTable(head + text, desc, "NVN")) << text;
    EXPECT_FALSE(TemplateOf(head + text, '?', "?:@$\"`[")) << text;
  }
  const std::optional<TableRead> read = ReadOfOwnTable(head + "'a\\b''c'", desc, "NVN");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->equalities.size(), 1u);
  EXPECT_EQ(read->equalities[0].text, "a\\b'c");
  EXPECT_FALSE(TemplateOf("SELECT x['it''s'] FROM NVN WHERE ANO = '1'", '$', "$\"?"));
  ASSERT_TRUE(TemplateOf("SELECT x[1] FROM NVN WHERE ANO = '1'", '$', "$\"?"));

  // The text rule is written where the database compares, and nowhere else.
  const Dialect& dialect = db.session().connection().dialect();
  if (!OnPostgres()) return;
  for (const char* same : {"SELECT * FROM NVN WHERE ATR_1 = $$(ANO = 'x')$$",
                           "SELECT * FROM NVN /* /* */ WHERE ANO = 'x' */"}) {
    EXPECT_EQ(CompareTextsByKeyRule(same, desc, "NVN", dialect), same);
  }
  EXPECT_EQ(CompareTextsByKeyRule("SELECT * FROM NVN WHERE \"it's\" = 1 AND\nANO = 'x'", desc,
                                  "NVN", dialect),
            "SELECT * FROM NVN WHERE \"it's\" = 1 AND\nrtrim(ANO, ' ') = rtrim('x', ' ')");
}

}  // namespace
}  // namespace quirv
