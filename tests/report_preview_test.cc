// quirv run --dry-run --report FILE as a reviewer meets it: the report of
// the dry run is the report of the real run that follows it, figure for
// figure, in every format, and the dry run leaves the tables and the
// journal as they were.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/next_period.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

// The payroll tables and every row of the journal (the images by their
// run and place, not their identity, which PostgreSQL does not give back
// after a rollback).
std::string Everything(PayrollDb& db) {
  std::string out = ContentDigest(db);
  for (const char* sql : {"SELECT COUNT(*), COALESCE(MAX(ID), 0) FROM QUIRV_RUN",
                          "SELECT RUN, SEQ, SHA256 FROM QUIRV_RUN_IMAGE ORDER BY RUN, SEQ",
                          "SELECT COUNT(*) FROM QUIRV_RUN_EVENT"}) {
    for (const auto& row : db.Query(sql)) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
  }
  return out;
}

// The status of a dry run's report, where a real run's says "done".
const std::string kPreviewStatus =
    "dry run: the report of the run as it would be written; rolled back, nothing was written";

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class ReportPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same clock for the dry run and the real run: their start and end
    // are the same, so their reports differ only by their status.
    ::setenv("QUIRV_FIXED_TODAY", "2027-01-04", 1);
    ASSERT_EQ(
        RunCommand(dir, {"demo", "--db", db.path(), "--employees", "8", "--lines", "60"}).status,
        0);
    KeepLines(db, "MLQ_NEXT");
    ASSERT_EQ(RunCommand(dir, RunArguments(db.path())).status, 0);  // run 1
    AddPeriodTwo(db, "MLQ_NEXT");
    next.period = "2";
  }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }

  TempDir dir;
  PayrollDb db;
  Payroll next;
};

// In net and in distribution mode, compared with run 1: each format of the
// dry run's report is the real run's byte for byte, but for its status.
TEST_F(ReportPreviewTest, TheDryRunsReportIsTheRealRunsAndTheDryRunChangesNothing) {
  for (const char* concept_code : {"9000", "9100"}) {
    SCOPED_TRACE(concept_code);
    next.concept_code = concept_code;
    const std::string before = Everything(db);
    const std::string preview = dir.File(std::string("preview-") + concept_code);
    for (const char* ext : {".csv", ".html", ".json"}) {
      SCOPED_TRACE(ext);
      const CommandOutcome o = RunCommand(
          dir, RunArguments(db.path(), next, {"--batch", "--dry-run", "--report", preview + ext}));
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_NE(o.out.find("Report of the run as it would be written: "), std::string::npos);
      EXPECT_NE(ReadWholeFile(preview + ext).find(kPreviewStatus), std::string::npos);
      EXPECT_EQ(Everything(db), before);
    }
    ASSERT_EQ(RunCommand(dir, RunArguments(db.path(), next, {"--batch", "--rerun"})).status, 0);
    const std::string run = db.Query("SELECT MAX(ID) FROM QUIRV_RUN")[0][0];
    const std::string real = dir.File(std::string("real-") + concept_code);
    const CommandOutcome o = RunCommand(dir, {"report", "--db", db.path(), "--run", run, "--csv",
                                              real + ".csv", "--html", real + ".html"});
    ASSERT_EQ(o.status, 0) << o.err;
    const CommandOutcome json =
        RunCommand(dir, {"report", "--db", db.path(), "--run", run, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // CSV quotes the preview's status, which holds a comma.
    EXPECT_EQ(Replaced(ReadWholeFile(preview + ".csv"), "\"" + kPreviewStatus + "\"", "done"),
              ReadWholeFile(real + ".csv"));
    EXPECT_EQ(Replaced(ReadWholeFile(preview + ".html"), kPreviewStatus, "done"),
              ReadWholeFile(real + ".html"));
    EXPECT_EQ(Replaced(ReadWholeFile(preview + ".json"), kPreviewStatus, "done"), json.out);
  }
}

TEST_F(ReportPreviewTest, RefusesAReportItCannotMakeChangingNothing) {
  const std::string before = Everything(db);
  const struct {
    std::vector<std::string> extra;
    const char* file;
    const char* reason;
  } cases[] = {
      {{"--report"}, "r.csv", "--report: only with --dry-run"},
      {{"--dry-run", "--no-journal", "--report"}, "r.csv", "which --no-journal leaves out"},
      {{"--dry-run", "--report"}, "r.txt", "names no report format"},
      {{"--dry-run", "--report"}, "r", "names no report format"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> extra = {"--batch"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    extra.push_back(dir.File(c.file));
    SCOPED_TRACE(c.reason);
    const CommandOutcome o = RunCommand(dir, RunArguments(db.path(), next, extra));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.file)));
    EXPECT_EQ(Everything(db), before);
  }
  // A file that cannot be written: the dry run is rolled back all the same.
  const CommandOutcome o = RunCommand(
      dir, RunArguments(db.path(), next,
                        {"--batch", "--dry-run", "--report", dir.File("no/such/folder/r.html")}));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot write"), std::string::npos) << o.err;
  EXPECT_EQ(Everything(db), before);
}

}  // namespace
}  // namespace quirv::testing
