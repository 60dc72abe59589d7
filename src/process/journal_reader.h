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
// Then the records are given in order, as a cursor gives rows (Next): each
// row is read again and checked again as its records are given,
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
#include <optional>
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
  // Open, its damage a failure (kInvalidValue, Refusal).
  Status Open();
  int64_t format() const { return format_; }

  // The next record of the journal, its image row read again and checked
  // again at its first record, the record checked; *found tells whether
  // there was one. At the end, on damage (*damage says what is wrong,
  // *found is false) and on a failure, the reader has ended: Next gives
  // nothing more. REQUIRES: Open found no damage.
  Status Next(JournalRecord* record, bool* found, std::string* damage);
  // Next, its damage a failure (kInvalidValue, Refusal).
  Status Next(JournalRecord* record, bool* found);
  // Starts again at the first record (a second reading, as undo's check
  // and then its writes make). REQUIRES: Open found no damage.
  void Rewind();
  // True when the record that Next gave last is the last of its image row.
  bool RowEnded() const { return !image_ || image_->AtEnd(); }

  // "the journal of run N cannot be trusted: " and `damage`.
  std::string Refusal(const std::string& damage) const;

 private:
  Status ReadRow(size_t row, std::string* text, std::string* damage);
  void End();

  Connection& db_;
  int64_t run_;
  int64_t format_ = 0;
  bool checksums_ = false;
  bool opened_ = false;  // Open found no damage
  std::vector<int64_t> seqs_;
  std::vector<int64_t> sizes_;  // of each row as Open read it (-1: not yet)
  std::unique_ptr<zorda::ImageRowReader> images_;
  // Where Next stands: the next row to read, the row being given (its
  // text, its records, the employee they are among, the employee's netted
  // lines since its last net, the records given of it).
  size_t next_row_ = 0;
  std::string text_;
  std::optional<ImageReader> image_;
  std::string employee_;
  int64_t netted_ = 0;
  size_t given_ = 0;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_READER_H_
