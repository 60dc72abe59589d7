// The one reader of a run's journal: undo, trace and the check read the
// images of a run through it, and trust none of them before the journal
// is checked whole against the run's row in QUIRV_RUN:
//
//   - the run's FORMAT is one this version reads (journal_image.h);
//   - its image rows are numbered 1 to IMAGES (at least one: a run that
//     changed nothing keeps no journal), each present once, and no row of
//     the run lies outside them;
//   - the rows' bytes add up to IMAGE_BYTES;
//   - from format 2 on, each row's SHA256 is its checksum (RowChecksum,
//     data/journal_tables.h). A journal of format 1 has none: a row
//     changed within its length goes unseen by this check, and only the
//     records' own checks below can find it.
//
// Then each row is read again and checked again as its records are given,
// and each record is checked as it is read: well formed, of a kind this
// version knows, in an employee, the IDs it names positive, and every
// value it would put back one that a run could have read
// (FieldTextHeld). Whatever is wrong is named, with the row and the
// record, and nothing of the journal is given after it.
//
// The checks find damage and forgery by someone who does not also rewrite
// the checksums; they are no signature: whoever may write the journal's
// tables can write a journal that checks, and only the records' own checks
// stand in the way of the values it holds.
#ifndef QUIRV_PROCESS_JOURNAL_READER_H_
#define QUIRV_PROCESS_JOURNAL_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/journal_tables.h"
#include "platform/drivers/driver.h"
#include "platform/status.h"
#include "process/journal_image.h"

namespace quirv::process {

// A record of the journal with the code of the employee whose records it
// is among.
struct JournalRecord {
  ImageEntry e;
  std::string employee;
};

class JournalReader {
 public:
  // `db` must outlive the reader.
  JournalReader(Connection& db, int64_t run) : db_(db), run_(run) {}

  // Reads the run's row and every image row of the run, and checks them
  // (above). Fails only when the database does; *damage is empty when the
  // journal checks, and says what is wrong otherwise (never empty then).
  // A run whose journal was forgotten has no rows, and no damage.
  Status Open(std::string* damage);
  int64_t format() const { return format_; }
  // The run's image rows. REQUIRES: Open found no damage.
  size_t rows() const { return seqs_.size(); }

  // The records of the run's image row `row` (from 0, in order), the row
  // read again and checked again, each record checked. On damage, *damage
  // says what is wrong and *records holds those before it.
  // REQUIRES: Open found no damage; row < rows().
  Status Records(size_t row, std::vector<JournalRecord>* records, std::string* damage);

  // "the journal of run N cannot be trusted: " and `damage`.
  std::string Refusal(const std::string& damage) const;

 private:
  Status ReadRow(size_t row, std::string* text, std::string* damage);

  Connection& db_;
  int64_t run_;
  int64_t format_ = 0;
  bool checksums_ = false;
  std::vector<int64_t> seqs_;
  std::vector<int64_t> sizes_;  // of each row as Open read it (-1: not yet)
  std::unique_ptr<zorda::ImageRowReader> images_;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_READER_H_
