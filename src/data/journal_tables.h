// The run journal's tables: Quirv's own, beside the payroll's, which they
// never change.
//
//   QUIRV_RUN        one row per journaled run: its number (ID), what it
//                    ran on, who ran it where and when, its counts and
//                    totals, who undid it or when it was forgotten, and
//                    the standing run of its period that it was asked to
//                    rerun over (RERUN_OF; 0 for none).
//   QUIRV_RUN_IMAGE  the run's images, packed (process/journal_image.h):
//                    rows RUN, SEQ (from 1) and IMAGE, each holding the
//                    records of whole employees in the order the run met
//                    them.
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

// The columns of QUIRV_RUN after ID, in order: name and kind (kCText for
// texts, kLong for whole numbers, kReal for reals).
struct JournalColumn {
  const char* name;
  quirv::FieldType type;
};
const std::vector<JournalColumn>& RunColumns();

// Creates the journal's tables and index where they are missing; adds a
// column that a table lacks. Touches no payroll table.
quirv::Status CreateJournalTables(quirv::Connection& db);

// Fails, naming the column, when QUIRV_RUN lacks a column of RunColumns()
// (a journal made by an earlier version: quirv init adds it).
quirv::Status CheckRunColumns(quirv::Connection& db);

// Whether both journal tables are there; an error only when the catalog
// cannot be read.
quirv::Status JournalTablesPresent(quirv::Connection& db, bool* present);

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
