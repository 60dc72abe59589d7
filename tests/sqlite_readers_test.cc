// Readers beside a writing transaction on a SQLite file: the pages it
// changes stay in memory up to a bound, so that a reader coming in the
// middle of a run reads the file as it was; beyond the bound they go to
// the file, and a reader waits for the commit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/drivers/sqlite_driver.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

TEST(SqliteReadersTest, AReaderComesInWhileTheChangedPagesStayWithinTheBound) {
  if (OnPostgres()) GTEST_SKIP() << "SQLite files";
  struct Case {
    const char* name;
    int pages;  // pages the transaction changes, a row of 4 000 bytes each
    bool reads;
  };
  const Case cases[] = {
      // About 22 MiB with the cache's own share of each page: held.
      {"20 MB changed", 5000, true},
      // Far beyond: written out before the commit, under the file's lock.
      {"60 MB changed", 15000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("t.db");
    std::unique_ptr<Connection> writer;
    ASSERT_TRUE(OpenSqlite(path, SqliteOptions{}, &writer));
    ASSERT_TRUE(writer->Execute("CREATE TABLE T (B BLOB)"));
    ASSERT_TRUE(writer->Begin());
    ASSERT_TRUE(writer->Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(c.pages) + ") INSERT INTO T SELECT zeroblob(4000) FROM n"))
        << writer->LastStatus().message();

    SqliteOptions quick;
    quick.busy_timeout_ms = 50;
    // Opening reads the schema: it is the reader's first read.
    std::unique_ptr<Connection> reader;
    Status read = OpenSqlite(path, quick, &reader);
    if (read) read = reader->Execute("SELECT count(*) FROM T");
    EXPECT_EQ(read.ok(), c.reads) << read.message();
    if (!c.reads) {
      EXPECT_NE(read.message().find("database is locked"), std::string::npos) << read.message();
    }
    reader.reset();
    ASSERT_TRUE(writer->Commit());
  }
}

}  // namespace
}  // namespace quirv::testing
