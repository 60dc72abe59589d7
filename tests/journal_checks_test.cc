// The journal checked whole before it is trusted: forged and damaged
// journals, through the command on both databases. Each one is refused by
// undo and by trace with its reason, exit status 1, every table as it was;
// once the journal is put right the run is undone as ever. A journal of
// the format before, without checksums, is still read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/values/date_time.h"
#include "platform/values/sha256.h"
#include "process/journal_image.h"
#include "support/quirv_command.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

using ::testing::HasSubstr;

struct SavedRow {
  std::string run, seq, image, checksum;
};

class JournalChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUIRV_FIXED_TODAY", "2026-12-22", 1);
    db = std::make_unique<PayrollDb>();
    CommandOutcome o = RunCommand(
        dir, {"demo", "--db", db->path(), "--employees", "250", "--lines", "6000", "--seed", "4"});
    ASSERT_EQ(o.status, 0) << o.err;
    start = db->Digest();
    o = RunCommand(dir, RunArguments(db->path()));
    ASSERT_EQ(o.status, 0) << o.err;
    for (const auto& row :
         db->Query("SELECT RUN, SEQ, IMAGE, SHA256 FROM QUIRV_RUN_IMAGE ORDER BY RUN, SEQ")) {
      saved.push_back({row[0], row[1], row[2], row[3]});
    }
    // Two rows: the journal of more than 256 KiB.
    ASSERT_EQ(saved.size(), 2u);
    run_row = db->Query("SELECT FORMAT, IMAGES, IMAGE_BYTES FROM QUIRV_RUN WHERE ID = 1")[0];
    ASSERT_EQ(run_row[0], "2");
    novelty = db->Value("SELECT MIN(ID) FROM NVN WHERE ENVIO = '01'");
  }
  void TearDown() override { ::unsetenv("QUIRV_FIXED_TODAY"); }

  // The payroll's tables and the journal's.
  std::string AllTables() {
    std::string out = db->Digest();
    for (const char* t : {"QUIRV_RUN", "QUIRV_RUN_IMAGE"}) {
      for (const auto& row : db->Query(std::string("SELECT * FROM ") + t + " ORDER BY ID")) {
        for (const auto& v : row) out += v + "|";
        out += "\n";
      }
    }
    return out;
  }

  void Statement(const std::string& sql, const std::vector<std::string>& texts) {
    std::unique_ptr<quirv::Statement> st;
    ASSERT_TRUE(db->session().connection().Prepare(sql, &st)) << sql;
    for (size_t i = 0; i < texts.size(); ++i) st->BindText(static_cast<int>(i) + 1, texts[i]);
    bool row = false;
    ASSERT_TRUE(st->Step(&row)) << sql;
  }
  std::string P(int n) { return db->session().connection().dialect().Placeholder(n); }

  // The journal as the run wrote it.
  void PutRight() {
    db->Exec("DELETE FROM QUIRV_RUN_IMAGE");
    for (const SavedRow& r : saved) {
      Statement("INSERT INTO QUIRV_RUN_IMAGE (RUN, SEQ, IMAGE, SHA256) VALUES (" + r.run + ", " +
                    r.seq + ", " + P(1) + ", " + P(2) + ")",
                {r.image, r.checksum});
    }
    db->Exec("UPDATE QUIRV_RUN SET FORMAT = " + run_row[0] + ", IMAGES = " + run_row[1] +
             ", IMAGE_BYTES = " + run_row[2] + " WHERE ID = 1");
  }

  std::string Image(int seq) {
    return db->Value("SELECT IMAGE FROM QUIRV_RUN_IMAGE WHERE RUN = 1 AND SEQ = " +
                     std::to_string(seq));
  }
  // Row `seq` of run 1 given `image`; `seal`: with the checksum that
  // matches it and IMAGE_BYTES the sum of the rows, as a forger who knows
  // the format writes them.
  void SetImage(int seq, const std::string& image, bool seal) {
    const std::string checksum =
        seal ? Sha256Hex("1:" + std::to_string(seq) + ":" + image)
             : db->Value("SELECT SHA256 FROM QUIRV_RUN_IMAGE WHERE RUN = 1 AND SEQ = " +
                         std::to_string(seq));
    Statement("UPDATE QUIRV_RUN_IMAGE SET IMAGE = " + P(1) + ", SHA256 = " + P(2) +
                  " WHERE RUN = 1 AND SEQ = " + std::to_string(seq),
              {image, checksum});
    if (seal) {
      size_t bytes = 0;
      for (int s = 1; s <= 2; ++s) bytes += Image(s).size();
      db->Exec("UPDATE QUIRV_RUN SET IMAGE_BYTES = " + std::to_string(bytes) + " WHERE ID = 1");
    }
  }
  // Appends to the last row an employee's records that the run never
  // wrote, sealed.
  void AppendSealed(const std::function<void(process::ImageWriter&)>& records) {
    process::ImageWriter w;
    w.Tag(process::ImageTag::kEmployee);
    w.Str("ZZ9");
    records(w);
    SetImage(2, Image(2) + w.text(), /*seal=*/true);
  }

  TempDir dir;
  std::unique_ptr<PayrollDb> db;
  std::string start, novelty;
  std::vector<SavedRow> saved;
  std::vector<std::string> run_row;
};

TEST_F(JournalChecksTest, ForgedAndDamagedJournalsAreRefusedWithTheirReasonAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> forge;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a row deleted", [&] { db->Exec("DELETE FROM QUIRV_RUN_IMAGE WHERE SEQ = 2"); },
       "QUIRV_RUN_IMAGE row SEQ 2 is missing (QUIRV_RUN.IMAGES (2) names rows 1 to 2)"},
      {"every row deleted", [&] { db->Exec("DELETE FROM QUIRV_RUN_IMAGE"); },
       "QUIRV_RUN_IMAGE row SEQ 1 is missing"},
      {"every row deleted, IMAGES and IMAGE_BYTES 0",
       [&] {
         db->Exec("DELETE FROM QUIRV_RUN_IMAGE");
         db->Exec("UPDATE QUIRV_RUN SET IMAGES = 0, IMAGE_BYTES = 0");
       },
       "QUIRV_RUN.IMAGES (0) names no image row, and a journaled run keeps one at least"},
      {"a row emptied", [&] { db->Exec("UPDATE QUIRV_RUN_IMAGE SET IMAGE = '' WHERE SEQ = 1"); },
       "QUIRV_RUN_IMAGE row SEQ 1 does not match its checksum (SHA256)"},
      {"a row emptied, sealed", [&] { SetImage(1, "", true); },
       "QUIRV_RUN_IMAGE row SEQ 1 is empty"},
      {"a row moved to another run",
       [&] { db->Exec("UPDATE QUIRV_RUN_IMAGE SET RUN = 2 WHERE SEQ = 2"); },
       "QUIRV_RUN_IMAGE row SEQ 2 is missing"},
      {"two rows swapped", [&] { db->Exec("UPDATE QUIRV_RUN_IMAGE SET SEQ = 3 - SEQ"); },
       "QUIRV_RUN_IMAGE row SEQ 1 does not match its checksum (SHA256)"},
      {"a row duplicated",
       [&] {
         db->Exec(
             "INSERT INTO QUIRV_RUN_IMAGE (RUN, SEQ, IMAGE, SHA256) SELECT RUN, SEQ, IMAGE, "
             "SHA256 FROM QUIRV_RUN_IMAGE WHERE SEQ = 1");
       },
       "two rows of QUIRV_RUN_IMAGE are its row SEQ 1"},
      {"a row copied beyond IMAGES",
       [&] {
         db->Exec(
             "INSERT INTO QUIRV_RUN_IMAGE (RUN, SEQ, IMAGE, SHA256) SELECT RUN, 3, IMAGE, "
             "SHA256 FROM QUIRV_RUN_IMAGE WHERE SEQ = 2");
       },
       "QUIRV_RUN_IMAGE row SEQ 3 lies outside the rows 1 to 2 that QUIRV_RUN.IMAGES (2) names"},
      {"a row cut", [&] { SetImage(1, Image(1).substr(0, 1000), false); },
       "QUIRV_RUN_IMAGE row SEQ 1 does not match its checksum (SHA256)"},
      {"a row cut, its checksum rewritten",
       [&] {
         const std::string cut = Image(1).substr(0, 1000);
         Statement(
             "UPDATE QUIRV_RUN_IMAGE SET IMAGE = " + P(1) + ", SHA256 = " + P(2) + " WHERE SEQ = 1",
             {cut, Sha256Hex("1:1:" + cut)});
       },
       "its image rows hold"},
      {"a row cut within a record, sealed", [&] { SetImage(1, Image(1).substr(0, 1000), true); },
       "QUIRV_RUN_IMAGE row SEQ 1: a record is not well formed"},
      {"a record appended",
       [&] {
         // A copy of the first line deleted, under ID 999.
         const std::string first = Image(1);
         process::ImageReader r(first);
         process::ImageEntry e;
         while (r.Next(&e) && e.tag != process::ImageTag::kLineDeleted) {
         }
         process::ImageWriter w;
         w.Tag(process::ImageTag::kLineDeleted);
         w.Str("u");
         w.Int(999);
         for (const std::string& f : e.fields) w.Str(f);
         SetImage(2, Image(2) + w.text(), false);
       },
       "QUIRV_RUN_IMAGE row SEQ 2 does not match its checksum (SHA256)"},
      {"a byte flipped",
       [&] {
         std::string image = Image(1);
         image[5000] = image[5000] == '7' ? '8' : '7';
         SetImage(1, image, false);
       },
       "QUIRV_RUN_IMAGE row SEQ 1 does not match its checksum (SHA256)"},
      {"the checksum emptied",
       [&] { db->Exec("UPDATE QUIRV_RUN_IMAGE SET SHA256 = '' WHERE SEQ = 2"); },
       "QUIRV_RUN_IMAGE row SEQ 2 has no checksum (SHA256)"},
      {"IMAGES one more", [&] { db->Exec("UPDATE QUIRV_RUN SET IMAGES = IMAGES + 1"); },
       "QUIRV_RUN_IMAGE row SEQ 3 is missing (QUIRV_RUN.IMAGES (3) names rows 1 to 3)"},
      {"IMAGES one less", [&] { db->Exec("UPDATE QUIRV_RUN SET IMAGES = IMAGES - 1"); },
       "QUIRV_RUN_IMAGE row SEQ 2 lies outside the rows 1 to 1"},
      {"IMAGE_BYTES changed",
       [&] { db->Exec("UPDATE QUIRV_RUN SET IMAGE_BYTES = IMAGE_BYTES + 1"); },
       "its image rows hold " + run_row[2] + " bytes, and QUIRV_RUN.IMAGE_BYTES says " +
           std::to_string(std::stol(run_row[2]) + 1)},
      {"a date out of the calendar's range, sealed",
       [&] {
         AppendSealed([](process::ImageWriter& w) {
           zorda::NvnRecord n;
           n.FECHA = Date::FromDayNumber(99999999);
           w.Tag(process::ImageTag::kNoveltyPurged);
           w.Int(999);
           w.Record(process::kSlotNvn, zorda::NvnRecord::Desc(), &n);
         });
       },
       "(novelty NVN ID 999 of employee ZZ9, purged by the run): its FECHA holds day 99999999, "
       "which is no date from 1801 to 9999"},
      {"a line ID of 0, sealed",
       [&] {
         AppendSealed([](process::ImageWriter& w) {
           zorda::MlqRecord l;
           w.Tag(process::ImageTag::kLineDeleted);
           w.Str("u");
           w.Int(0);
           w.Record(process::kSlotMlq, zorda::MlqRecord::Desc(), &l);
         });
       },
       "(line MLQ ID 0 of employee ZZ9, deleted by the run): its ID is not positive"},
      {"a novelty ID below 0, sealed",
       [&] {
         AppendSealed([](process::ImageWriter& w) {
           zorda::NvnRecord n;
           w.Tag(process::ImageTag::kNoveltyPurged);
           w.Int(-4);
           w.Record(process::kSlotNvn, zorda::NvnRecord::Desc(), &n);
         });
       },
       "(novelty NVN ID -4 of employee ZZ9, purged by the run): its ID is not positive"},
      {"a value that is not finite, sealed",
       [&] {
         AppendSealed([](process::ImageWriter& w) {
           zorda::MlqRecord l;
           l.VALOR = HUGE_VAL;
           w.Tag(process::ImageTag::kLineDeleted);
           w.Str("n");
           w.Int(998);
           w.Record(process::kSlotMlq, zorda::MlqRecord::Desc(), &l);
         });
       },
       "(line MLQ ID 998 of employee ZZ9, deleted by the run): its VALOR holds not a finite "
       "number"},
      {"a record of a kind this version does not know, sealed",
       [&] { AppendSealed([](process::ImageWriter& w) { w.Tag(process::ImageTag{'Q'}); }); },
       "a record of a kind this version does not know ('Q')"},
      {"a netted line taken from a net",
       [&] {
         // The first net of the row names one line more than the journal
         // holds before it.
         std::string image = Image(1);
         const size_t at = image.find("A1:n");
         ASSERT_NE(at, std::string::npos);
         const size_t colon = image.find(':', at + 4);
         const size_t len = std::stoul(image.substr(at + 4, colon - at - 4));
         const long k = std::stol(image.substr(colon + 1, len));
         const std::string more = std::to_string(k + 1);
         image.replace(at + 4, colon + 1 + len - at - 4,
                       std::to_string(more.size()) + ":" + more + "1:0" + "1:+");
         SetImage(1, image, true);
       },
       "netted lines, and the journal holds"},
      {"a later row that does not start with an employee, sealed",
       [&] {
         // Row 2 without its first record, the employee's code.
         const std::string image = Image(2);
         ASSERT_EQ(image[0], 'E');
         const size_t colon = image.find(':');
         const size_t len = std::stoul(image.substr(1, colon - 1));
         SetImage(2, image.substr(colon + 1 + len), true);
       },
       "QUIRV_RUN_IMAGE row SEQ 2 does not start with an employee"},
      {"a format this version cannot read", [&] { db->Exec("UPDATE QUIRV_RUN SET FORMAT = 3"); },
       "of format 3, which this version of Quirv (format 2) cannot read"},
      {"format 1, a row emptied",
       [&] {
         db->Exec("UPDATE QUIRV_RUN SET FORMAT = 1");
         db->Exec("UPDATE QUIRV_RUN_IMAGE SET SHA256 = ''");
         db->Exec("UPDATE QUIRV_RUN_IMAGE SET IMAGE = '' WHERE SEQ = 2");
       },
       "QUIRV_RUN_IMAGE row SEQ 2 is empty"},
      {"format 1, a row cut",
       [&] {
         db->Exec("UPDATE QUIRV_RUN SET FORMAT = 1");
         db->Exec("UPDATE QUIRV_RUN_IMAGE SET SHA256 = ''");
         SetImage(2, Image(2).substr(0, 2000), false);
       },
       "its image rows hold"},
      {"format 1, a row deleted",
       [&] {
         db->Exec("UPDATE QUIRV_RUN SET FORMAT = 1");
         db->Exec("UPDATE QUIRV_RUN_IMAGE SET SHA256 = ''");
         db->Exec("DELETE FROM QUIRV_RUN_IMAGE WHERE SEQ = 1");
       },
       "QUIRV_RUN_IMAGE row SEQ 1 is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutRight();
    c.forge();
    const std::string before = AllTables();
    CommandOutcome o =
        RunCommand(dir, {"undo", "--db", db->path(), "--run", "1", "--user", "auditor"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.reason));
    EXPECT_THAT(o.err, HasSubstr("Nothing was changed."));
    EXPECT_EQ(AllTables(), before);
    // Trace reads the same journal, and refuses it alike.
    {
      o = RunCommand(dir, {"trace", "--db", db->path(), "--id", novelty});
      EXPECT_EQ(o.status, 1) << o.out << o.err;
      EXPECT_THAT(o.err, HasSubstr("the journal of run 1 cannot be trusted: "));
      EXPECT_THAT(o.err, HasSubstr(c.reason));
      EXPECT_EQ(AllTables(), before);
    }
    // Put right, the run can be undone.
    PutRight();
    o = RunCommand(dir,
                   {"undo", "--db", db->path(), "--run", "1", "--user", "auditor", "--dry-run"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
  }
  // The check reads the journal of the run it names through the same
  // reader.
  PutRight();
  db->Exec("DELETE FROM QUIRV_RUN_IMAGE WHERE SEQ = 2");
  const CommandOutcome c = RunCommand(
      dir, {"check", "--db", db->path(), "--type", "01", "--class", "1", "--year", "2026",
            "--month", "12", "--period", "1", "--dispatch", "01", "--concept", "9000"});
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_THAT(c.err, HasSubstr("cannot read the run journal: the journal of run 1 cannot be "
                               "trusted: QUIRV_RUN_IMAGE row SEQ 2 is missing"));
  PutRight();
  const CommandOutcome o =
      RunCommand(dir, {"undo", "--db", db->path(), "--run", "1", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(db->Digest(), start);
}

// A journal of format 1, as the version before wrote it (no checksums,
// on tables without the SHA256 column): read with the checks it allows,
// and undone. A run on such tables is refused before it changes anything,
// with the fix named.
TEST_F(JournalChecksTest, AJournalOfTheFormatBeforeIsStillReadAndUndone) {
  db->Exec("UPDATE QUIRV_RUN SET FORMAT = 1");
  db->Exec("ALTER TABLE QUIRV_RUN_IMAGE DROP COLUMN SHA256");
  // Its runs' record lacks the columns added since: listed with them empty.
  db->Exec("ALTER TABLE QUIRV_RUN DROP COLUMN L_KEPT");
  CommandOutcome o = RunCommand(dir, {"runs", "--db", db->path(), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(nlohmann::json::parse(o.out)["runs"][0]["lines"]["kept"], 0) << o.out;
  EXPECT_EQ(nlohmann::json::parse(o.out)["runs"][0]["format"], 1) << o.out;
  o = RunCommand(dir, {"trace", "--db", db->path(), "--id", novelty});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("(run 1, "));
  Payroll other;
  other.dispatch = "02";
  const std::string before = AllTables();
  o = RunCommand(dir, RunArguments(db->path(), other, {"--rerun"}));
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_THAT(o.err, HasSubstr("the run journal lacks the columns QUIRV_RUN.L_KEPT, "
                               "QUIRV_RUN_IMAGE.SHA256 of this version: run quirv init to add them"));
  EXPECT_EQ(AllTables(), before);
  o = RunCommand(dir, {"undo", "--db", db->path(), "--run", "1", "--user", "auditor"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(db->Digest(), start);
  // quirv init adds the column; the next run writes format 2.
  o = RunCommand(dir, {"init", "--db", db->path()});
  ASSERT_EQ(o.status, 0) << o.err;
  o = RunCommand(dir, RunArguments(db->path(), other));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(db->Value("SELECT FORMAT FROM QUIRV_RUN WHERE ID = 2"), "2");
  EXPECT_EQ(db->Value("SELECT COUNT(*) FROM QUIRV_RUN_IMAGE WHERE RUN = 2 AND SHA256 = ''"), "0");
}

}  // namespace
}  // namespace quirv::testing
