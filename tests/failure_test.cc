// Runs that meet a full disk, a failing commit or a second run at the same
// time: each ends with a clear report and a non-zero exit status, or waits,
// and the payroll is never left half-written.
#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/drivers/driver.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1); }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }

  // A demo payroll of a few thousand lines on the current backend.
  std::unique_ptr<PayrollDb> DemoPayroll() {
    auto db = std::make_unique<PayrollDb>();
    const CommandOutcome o = RunCommand(
        dir, {"demo", "--db", db->path(), "--employees", "200", "--lines", "3000", "--seed", "3"});
    EXPECT_EQ(o.status, 0) << o.err;
    return db;
  }

  TempDir dir;
};

// A small tmpfs mounted on a folder of its own, unmounted when it goes.
class SmallDisk {
 public:
  explicit SmallDisk(const TempDir& dir) : path_(dir.File("disk")) {
    std::filesystem::create_directories(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=4m") == 0) {
      mounted_ = true;
    } else {
      reason_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Fills the disk until only `free_kib` KiB are left.
  void LeaveFree(long free_kib) {
    struct statvfs s {};
    ASSERT_EQ(::statvfs(path_.c_str(), &s), 0);
    const long long avail = static_cast<long long>(s.f_bavail) * s.f_frsize;
    long long fill = avail - free_kib * 1024;
    std::ofstream out(File("filler"), std::ios::binary);
    const std::string block(4096, 'x');
    for (; fill > 0; fill -= static_cast<long long>(block.size())) out << block;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

// The whole database as text, read through a connection of its own.
std::string FileDigest(const std::string& path) {
  std::unique_ptr<Connection> conn;
  const Status opened = OpenDatabase(path, &conn, /*create=*/false);
  EXPECT_NE(conn, nullptr) << opened.message();
  if (!conn) return "";
  std::string out;
  for (File* f : zorda::AllFiles()) {
    std::unique_ptr<Statement> st;
    const Status prepared = conn->Prepare("SELECT * FROM " + f->table() + " ORDER BY ID", &st);
    EXPECT_NE(st, nullptr) << prepared.message();
    if (!st) continue;
    out += "[" + f->table() + "]\n";
    for (bool more = false; st->Step(&more).ok() && more;) {
      for (int c = 0; c < st->ColumnCount(); ++c) {
        out += st->IsNull(c) ? "NULL" : std::string(st->ColumnText(c));
        out += "|";
      }
      out += "\n";
    }
  }
  return out;
}

// How full the disk is when the run starts: from no room at all to almost
// enough for the whole run.
class FullDiskTest : public FailureTest, public ::testing::WithParamInterface<long> {};

TEST_P(FullDiskTest, TheRunReportsTheDatabaseErrorAndChangesNothing) {
  if (OnPostgres()) GTEST_SKIP() << "the disk of the PostgreSQL server is not ours to fill";
  SmallDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  const std::string path = disk.File("payroll.db");
  {
    auto db = DemoPayroll();
    std::filesystem::copy_file(db->path(), path);
  }
  disk.LeaveFree(GetParam());
  const std::string before = FileDigest(path);
  const CommandOutcome o = RunCommand(dir, RunArguments(path, Payroll(), {"--batch", "--json"}));
  EXPECT_THAT(o.status, AnyOf(2, 3)) << o.err;
  EXPECT_THAT(o.err, HasSubstr("database or disk is full"));
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_THAT(report.at("status").get<std::string>(), AnyOf("ended", "failed"));
  EXPECT_EQ(FileDigest(path), before);
}

INSTANTIATE_TEST_SUITE_P(FreeKiB, FullDiskTest, ::testing::Values(0L, 64L, 200L, 400L, 440L));

// After the database has rolled the transaction back on its own (here on a
// full disk), the driver refuses every further statement, so that none of
// them runs outside the transaction and stays.
TEST_F(FailureTest, AfterTheDatabaseRolledBackNoStatementSlipsThrough) {
  if (OnPostgres()) GTEST_SKIP() << "an SQLite matter";
  SmallDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
  const std::string path = disk.File("t.db");
  std::unique_ptr<Connection> conn;
  const Status opened = OpenDatabase(path, &conn);
  ASSERT_NE(conn, nullptr) << opened.message();
  ASSERT_TRUE(
      conn->Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, B BLOB); "
                    "CREATE TABLE MARK (X INTEGER)"));
  ASSERT_TRUE(
      conn->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 400) INSERT INTO T (B) SELECT randomblob(2000) FROM n"));
  disk.LeaveFree(0);
  ASSERT_TRUE(conn->Begin()) << conn->LastStatus().message();
  bool failed = false;
  std::unique_ptr<Statement> insert;
  const Status prepared = conn->Prepare("INSERT INTO T (B) VALUES (randomblob(3000))", &insert);
  ASSERT_NE(insert, nullptr) << prepared.message();
  Status step;
  for (int i = 0; i < 5000 && !failed; ++i) {
    bool row = false;
    step = insert->Step(&row);
    failed = !step.ok();
    insert->Reset();
  }
  insert.reset();
  ASSERT_TRUE(failed) << "the disk never filled";
  EXPECT_THAT(step.message(), HasSubstr("full"));
  ASSERT_FALSE(conn->InTransaction()) << "the database kept the transaction: " << step.message();
  // A statement after the rollback is refused, and so is the commit.
  const Status refused = conn->Execute("INSERT INTO MARK VALUES (1)");
  EXPECT_FALSE(refused);
  EXPECT_THAT(refused.message(), HasSubstr("rolled the transaction back"));
  std::unique_ptr<Statement> after;
  EXPECT_FALSE(conn->Prepare("SELECT 1", &after));
  EXPECT_EQ(after, nullptr);
  EXPECT_FALSE(conn->Commit());
  ASSERT_TRUE(conn->Rollback());
  std::unique_ptr<Statement> st;
  const Status counted = conn->Prepare("SELECT COUNT(*) FROM MARK", &st);
  ASSERT_NE(st, nullptr) << counted.message();
  bool row = false;
  ASSERT_TRUE(st->Step(&row));
  ASSERT_TRUE(row);
  EXPECT_EQ(st->ColumnInt(0), 0);
}

// The final commit fails: on PostgreSQL a constraint checked only at commit
// refuses the totals record; on SQLite a reader keeps the database from
// being written until the commit gives up.
TEST_F(FailureTest, AFailedCommitIsReportedWithStatusThreeAndChangesNothing) {
  auto db = DemoPayroll();
  std::unique_ptr<Connection> reader;
  if (OnPostgres()) {
    db->Exec(
        "CREATE FUNCTION refuse_at_commit() RETURNS trigger AS $$ BEGIN "
        "RAISE EXCEPTION 'totals refused at commit'; END $$ LANGUAGE plpgsql");
    db->Exec(
        "CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON TEV "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
  } else {
    const Status opened = OpenDatabase(db->path(), &reader, false);
    ASSERT_NE(reader, nullptr) << opened.message();
    ASSERT_TRUE(reader->Execute("BEGIN; SELECT COUNT(*) FROM EMP"))
        << reader->LastStatus().message();
  }
  const std::string before = db->Digest();
  const CommandOutcome o =
      RunCommand(dir, RunArguments(db->path(), Payroll(), {"--batch", "--json"}));
  if (reader) (void)reader->Execute("ROLLBACK");
  EXPECT_EQ(o.status, 3) << o.err;
  EXPECT_THAT(o.err, HasSubstr("the run could not be committed, nothing was written"));
  EXPECT_THAT(o.err, HasSubstr(OnPostgres() ? "totals refused at commit" : "database is locked"));
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report.at("status"), "failed");
  EXPECT_GT(report.at("novelties").get<int>(), 0);
  EXPECT_EQ(db->Digest(), before);
}

// Two runs of the same payroll started together: the second waits for the
// first, or gives up with a clear reason; the tables end as after the two
// runs one after the other, or after the first alone.
TEST_F(FailureTest, TwoRunsStartedTogetherEndAsOneAfterTheOther) {
  std::string once, twice;
  {
    auto reference = DemoPayroll();
    ASSERT_EQ(RunCommand(dir, RunArguments(reference->path())).status, 0);
    once = ContentDigest(*reference);
    ASSERT_EQ(
        RunCommand(dir, RunArguments(reference->path(), Payroll(), {"--batch", "--rerun"})).status,
        0);
    twice = ContentDigest(*reference);
    ASSERT_NE(once, twice);
  }
  auto db = DemoPayroll();
  CommandOutcome a, b;
  {
    QuirvChild first(dir, RunArguments(db->path(), Payroll(), {"--batch", "--rerun"}));
    QuirvChild second(dir, RunArguments(db->path(), Payroll(), {"--batch", "--rerun"}));
    a = first.Wait();
    b = second.Wait();
  }
  int completed = 0;
  for (const CommandOutcome* o : {&a, &b}) {
    ASSERT_THAT(o->status, AnyOf(0, 1)) << o->err;
    if (o->status == 0) {
      ++completed;
    } else {
      EXPECT_THAT(o->err, AnyOf(HasSubstr("another run"), HasSubstr("database is locked")));
    }
  }
  ASSERT_GE(completed, 1);
  EXPECT_EQ(ContentDigest(*db), completed == 2 ? twice : once);
}

}  // namespace
}  // namespace quirv::testing
