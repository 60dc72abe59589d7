// The run journal's tables: Quirv's own, beside the payroll's, which they
// never change.
//
//   QUIRV_RUN        one row per journaled run: its number (ID), what it
//                    ran on, who ran it where and when, its counts and
//                    totals, and who undid it or when it was forgotten.
//   QUIRV_RUN_IMAGE  the run's images, packed (process/journal_image.h):
//                    rows RUN, SEQ (from 1) and IMAGE, each holding the
//                    records of whole employees in the order the run met
//                    them.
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
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace zorda {

inline constexpr const char* kRunTable = "QUIRV_RUN";
inline constexpr const char* kRunImageTable = "QUIRV_RUN_IMAGE";
inline constexpr const char* kRunEventTable = "QUIRV_RUN_EVENT";

// The columns of QUIRV_RUN after ID, in order: name and kind (kCText for
// texts, kLong for whole numbers, kReal for reals).
struct JournalColumn {
  const char* name;
  quirv::FieldType type;
};
const std::vector<JournalColumn>& RunColumns();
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

// Whether both journal tables are there; an error only when the catalog
// cannot be read.
quirv::Status JournalTablesPresent(quirv::Connection& db, bool* present);
// The columns of RunColumns that QUIRV_RUN lacks (an older journal, which
// quirv init brings up to date). REQUIRES: QUIRV_RUN is there.
quirv::Status MissingRunColumns(quirv::Connection& db, std::vector<std::string>* missing);
// Whether QUIRV_RUN_EVENT is there (an older journal lacks it).
quirv::Status EventTablePresent(quirv::Connection& db, bool* present);

// The SEQ of every image row of run `run`, in order.
quirv::Status ListImageRows(quirv::Connection& db, int64_t run, std::vector<int64_t>* seqs);

// Reads the image rows of one run by their SEQ, its statement prepared at
// the first read. `db` must outlive it.
class ImageRowReader {
 public:
  ImageRowReader(quirv::Connection& db, int64_t run) : db_(db), run_(run) {}
  // *text is row `seq`'s IMAGE; *found is false when there is no such row.
  quirv::Status Read(int64_t seq, std::string* text, bool* found);

 private:
  quirv::Connection& db_;
  int64_t run_;
  std::unique_ptr<quirv::Statement> image_;
};

}  // namespace zorda

#endif  // QUIRV_DATA_JOURNAL_TABLES_H_
