// Data files of the runtime.
//
// A File is a table of the payroll database seen through one record buffer.
// Every operation reports its outcome through the calling thread's last
// error (errors.h): zero on success. Each table has, besides the fields of
// its record, a row identity column ID; every key ends with it, so key order
// is total.
//
// Key order: text fields compare with trailing spaces not significant and
// case-sensitively, byte by byte.
//
// Reading a row (get, next, a pass-through result) stores each column into
// its field only when the field holds the value exactly (stored_value.h).
// A value it cannot hold is never cut or read as zero: the read sets the
// last error kInvalidStoredValue, "Invalid Stored Value (TABLE.COLUMN, ID
// n: 'value')", shows that text in a stop prompt that offers no way on
// (FinalStopPrompt) and ends the program whatever the answer, so that no step
// can take the row for one that is not there. A checker that wants every
// problem reads with stored_value.h itself.
//
// Reading on in key order stays correct while the record just read is
// deleted or rewritten (without changing its key fields): a sequence moves
// from the last record read, never from a remembered position in a result
// (key_walk.h).
//
// Where the driver sends writes in batches, an add, a rewrite or a delete
// may wait in the file (write_queue.h) until the file is read again, a
// pass-through statement runs, the file is flushed or closed, or the
// session commits; a failure of such a write is reported by that later
// operation, and the transaction can then only be rolled back. Where it
// sends each at once, the deletes of rows that a walk by key takes one
// after another in a transaction wait in the file (delete_run.h) until it
// does anything else but take the next row and delete it, and go out as one
// statement; the operation that sends them reports a failure, as above.
// A kind of write waits only where the table's catalog, read when the file
// is opened, shows nothing that could refuse it besides the run itself
// (write_deferral.h); elsewhere each is sent at its own call, which reports
// its failure. A file that lets go of its session (closed, opened on another
// session, destroyed) sends what waits in it first; a failure is that
// operation's error, and the session's commit rolls back and reports it.
#ifndef QUIRV_PLATFORM_FILES_FILE_H_
#define QUIRV_PLATFORM_FILES_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/stored_value.h"
#include "platform/records/field.h"
#include "platform/session/session.h"

namespace quirv {

class File;

// Access modes of Open: one of the access codes plus one of the sharing
// codes. 0x22 is read-write with writing denied to others.
enum AccessMode : int {
  kReadOnly = 0x00,
  kWriteOnly = 0x01,
  kReadWrite = 0x02,
  kDenyAll = 0x10,
  kDenyWrite = 0x20,
  kDenyRead = 0x30,
  kDenyNone = 0x40,
};

// A key of a file: an ordered list of the record's fields.
class Key {
 public:
  // `fields` name fields of the file's record.
  Key(File* file, std::string name, std::vector<std::string_view> fields);
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  const std::string& name() const { return name_; }
  File& file() const { return *file_; }
  const std::vector<int>& fields() const { return fields_; }
  // Position of this key among its file's keys.
  int index() const { return index_; }

 private:
  File* file_;
  std::string name_;
  std::vector<int> fields_;
  int index_;
};

class File : public SessionMember {
 public:
  // `record` is the buffer that the file reads into and writes from; it
  // must be laid out as `desc` says and outlive the file.
  File(const RecordDesc& desc, void* record, std::string table);
  ~File() override;

  const RecordDesc& desc() const;
  const std::string& table() const;
  void* record() const;
  const std::vector<Key*>& keys() const;
  bool is_open() const;

  // Opens the file on the calling thread's session. Checks that the table
  // and every column of the record exist, and judges which writes may wait
  // (write_deferral.h). A mode that denies writing to others takes the
  // database's write lock. Open on another session first sends what waits
  // for the old one; should that fail, the file is left closed with the
  // failure as the error.
  void Open(int mode = kReadWrite | kDenyNone);
  // Closes the file; the writes that wait in it are sent first. Close
  // clears the last error: a failure of theirs leaves the transaction
  // failed, and the session's commit reports it. Closing a file that is
  // not open does nothing.
  void Close();
  // Streamed (buffered) writing until Flush or Close.
  void Stream();
  // Makes every write that waits in the file reach the table.
  void Flush();

  // The record buffer: every field cleared (texts empty, numbers zero),
  // or set to the lowest or highest value of its type.
  void Clear();
  void ClearToLowest();
  void ClearToHighest();

  // Reads the first record whose key fields equal those of the buffer.
  // Not found: kRecordNotFound and the buffer unchanged.
  void Get(const Key& key);
  // Sets the sequence to start at the first record whose key fields are not
  // below those of the buffer, in key order.
  void Set(const Key& key);
  // Sets the sequence to file order (row identity).
  void Set();
  // Reads the next record of the sequence, or the next row of the last
  // pass-through statement. At the end: kRecordNotAvailable.
  void Next();
  // Adds the buffer as a new record. May wait in the file when streamed.
  void Add();
  // Rewrites the record last read with the buffer. May wait in the file.
  // A field that still holds what the read gave for a NULL or a blob is
  // written as the row stores it (record_io.h), so that the rewrite keeps
  // it. Of the row that a walk by key took last, its key fields as read, the
  // columns that hold what was read may be left as they are (none but the
  // key columns unless the table allows it: write_deferral.h,
  // JudgeNarrowRewrites); a rewrite that changes nothing may then send
  // nothing.
  void Put();
  // Deletes the record last read. May wait in the file.
  void Delete();
  // True when the file's last operation was an add, a rewrite or a
  // delete sent at its own call that the database reports as writing no
  // row (Statement::Changes): a trigger of the site's skipped it (SQLite's
  // RAISE(IGNORE), a PostgreSQL BEFORE trigger that returns NULL), or a
  // row-level policy hid the row. The table is then as it was. A
  // write waits (write_deferral.h) only where nothing that the catalog
  // shows could skip it, and a batch that writes fewer rows than it sent
  // fails as a failed write does. False after any other operation.
  bool WriteSkipped() const;
  // The number of records in the file; -1 with an error set on failure.
  int32_t Records();
  // The row identity of the record last read (by a get, a walk or a
  // pass-through result that has the ID column); 0 when there is none.
  int64_t CurrentId() const;
  // The fields of the record last read that its row stores otherwise
  // than the buffer holds them (stored_value.h): a text longer than its
  // field by trailing spaces beyond the field's width, a NULL (of any
  // field but a date or time, whose zero is stored as NULL) or a blob,
  // each with its value as stored, while the buffer still holds the field
  // as read and until the file writes (an add, a rewrite, a delete).
  // Empty for almost every row: the buffer then is the row as stored.
  std::vector<StoredText> TextsAsStored() const;
  // SQL pass-through: runs `sql` on the file's database, after the writes
  // that wait in every file of the session. A statement that plainly reads
  // only this file's table (statement_reads.h) runs after the writes to
  // that table alone, and this file's own adds may go on waiting when it
  // cannot find any of them; one that repeats the statement before for a
  // later text may be answered from rows read ahead (repeated_read.h). The rows of its result are
  // then read by Next into the buffer, columns matched to fields by name.
  void Send(std::string_view sql);

  // SessionMember.
  Status FlushPending() override;
  bool WorksOn(std::string_view table) const override;
  void DiscardPending() override;
  void ReleaseSession() override;

 private:
  friend class Key;
  class Rep;
  std::unique_ptr<Rep> rep_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_FILE_H_
