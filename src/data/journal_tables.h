// The run journal's tables: Quirv's own, beside the payroll's, which they
// never change.
//
//   QUIRV_RUN        one row per journaled run: its number (ID), what it
//                    ran on, who ran it where and when, its counts and
//                    totals, who undid it or when it was forgotten, and
//                    the standing run of its period that it was asked to
//                    rerun over (RERUN_OF; 0 for none).
//   QUIRV_RUN_IMAGE  the run's images, packed (process/journal_image.h):
//                    rows RUN, SEQ (from 1 to the run's IMAGES) and IMAGE,
//                    each holding the records of whole employees in the
//                    order the run met them, and SHA256, the row's
//                    checksum (RowChecksum), from format 2 on.
//   QUIRV_RUN_EVENT  what the run showed and whom it left unpaid: rows RUN,
//                    SEQ (from 0) and the columns of RunEventColumns. Row 0
//                    (KIND "run") says that the run's events were kept; a
//                    run journaled before the table was there has none.
//                    Then the message boxes and prompts in the order
//                    shown (KIND "message", "stop", "trace"), then the
//                    exceptions in the order met (KIND "exception").
#ifndef QUIRV_DATA_JOURNAL_TABLES_H_
#define QUIRV_DATA_JOURNAL_TABLES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/run_row.h"
#include "platform/drivers/driver.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace zorda {

inline constexpr const char* kRunTable = "QUIRV_RUN";
inline constexpr const char* kRunImageTable = "QUIRV_RUN_IMAGE";
inline constexpr const char* kRunEventTable = "QUIRV_RUN_EVENT";

// A column of a journal table after ID: name and kind (kCText for texts,
// kLong for whole numbers, kReal for reals). The columns of QUIRV_RUN are
// those of RunColumns (data/run_row.h).
struct JournalColumn {
  const char* name;
  quirv::FieldType type;
};
// The columns of QUIRV_RUN_EVENT after ID, in order: RUN, SEQ, then
//   KIND      "run", "message", "stop", "trace" or "exception"
//   WHAT      a message box's icon ("question", "information"); an
//             exception's kind (process/run_exceptions.h)
//   EMPLEADO  the employee it was about; NOMBRE its name (exceptions)
//   PROMPT    the text shown; REASON the database's reason behind it
//   ANSWER    "ok", "all", "continue" or "end"; ASKED 1 when the operator
//             was asked, 0 when the answer was given without asking
//   AMOUNT    an exception's amount as its exact decimal text
//   LINES     an exception's lines deleted; CONCEPTO its novelty's concept
const std::vector<JournalColumn>& RunEventColumns();

// Creates the journal's tables and index where they are missing; adds a
// column that a table lacks. Touches no payroll table.
quirv::Status CreateJournalTables(quirv::Connection& db);

// Writes `row` into QUIRV_RUN, its ID `row.run` and every column of
// RunColumns.
quirv::Status InsertRunRow(quirv::Connection& db, const RunRow& row);

// The select list that reads a row of QUIRV_RUN for ReadRunRow: ID, then
// every column of RunColumns; a column missing from `have` (the columns
// of the table, when a journal of an earlier version lacks those added
// since) is read as its empty value, 0 or an empty text.
std::string RunSelectList(const std::vector<std::string>& have);
// The row read by a statement whose columns are RunSelectList's.
void ReadRunRow(const quirv::ResultRow& st, RunRow* row);

// The row of run `run` into *row; *found is false when there is none. A
// column that the table lacks reads as empty (RunSelectList).
quirv::Status FindRunRow(quirv::Connection& db, int64_t run, RunRow* row, bool* found);

// The runs of the payroll period of `of` (its TIPO_NOM, CLASE_NOM, ANO, MES
// and PERIODO) not undone, into *runs: those numbered after `after` (0:
// every one), and, when `kept`, only those whose journal is not forgotten;
// in the order of their numbers, or newest first.
quirv::Status PeriodRuns(quirv::Connection& db, const RunRow& of, int64_t after, bool kept,
                         bool newest_first, std::vector<int64_t>* runs);

// Marks run `run` undone by `user` at `at`; `reopened`: an approved run
// whose approval the undo takes back, marked reopened by them then too.
quirv::Status MarkRunUndone(quirv::Connection& db, int64_t run, const std::string& user,
                            const std::string& at, bool reopened);

// Whether both journal tables are there; an error only when the catalog
// cannot be read.
quirv::Status JournalTablesPresent(quirv::Connection& db, bool* present);
// The columns of RunColumns that QUIRV_RUN lacks (an older journal, which
// quirv init brings up to date). REQUIRES: QUIRV_RUN is there.
quirv::Status MissingRunColumns(quirv::Connection& db, std::vector<std::string>* missing);
// Whether QUIRV_RUN_EVENT is there (an older journal lacks it).
quirv::Status EventTablePresent(quirv::Connection& db, bool* present);

// The columns of both journal tables that the database lacks, as
// "TABLE.COLUMN" (a journal made by an earlier version: quirv init adds
// them). REQUIRES: both tables are there.
quirv::Status MissingJournalColumns(quirv::Connection& db, std::vector<std::string>* missing);

// Whether QUIRV_RUN_IMAGE has its SHA256 column.
quirv::Status ImageChecksumColumnPresent(quirv::Connection& db, bool* present);

// The checksum kept in SHA256 of the image row `seq` of run `run`: the
// SHA-256, in lowercase hexadecimal, of the run's number and the row's SEQ
// in decimal, each followed by a colon, then the bytes of IMAGE ("1:3:"
// and the image for row 3 of run 1), so that a row moved to another run
// or place no longer checks.
std::string RowChecksum(int64_t run, int64_t seq, std::string_view image);

// The SEQ of every image row of run `run`, in order (a SEQ that two rows
// hold comes twice).
quirv::Status ListImageRows(quirv::Connection& db, int64_t run, std::vector<int64_t>* seqs);

// Reads the image rows of one run by their SEQ, its statement prepared at
// the first read. `db` must outlive it. `checksums`: read SHA256 too
// (REQUIRES: the column is there).
class ImageRowReader {
 public:
  ImageRowReader(quirv::Connection& db, int64_t run, bool checksums = false)
      : db_(db), run_(run), checksums_(checksums) {}
  // *text is row `seq`'s IMAGE and *checksum its SHA256 (empty without
  // `checksums`); *found is false when there is no such row.
  quirv::Status Read(int64_t seq, std::string* text, std::string* checksum, bool* found);

 private:
  quirv::Connection& db_;
  int64_t run_;
  bool checksums_;
  std::unique_ptr<quirv::Statement> image_;
};

}  // namespace zorda

#endif  // QUIRV_DATA_JOURNAL_TABLES_H_
