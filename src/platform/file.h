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
// n: 'value')", shows that text in a stop prompt and then ends the program
// (Halt(kHaltedAtPrompt)) whatever the operator answers, so that no step
// can take the row for one that is not there. A checker that wants every
// problem reads with stored_value.h itself.
//
// Reading on in key order stays correct while the record just read is
// deleted or rewritten (without changing its key fields): a sequence moves
// from the last record read, never from a remembered position in a result.
#ifndef QUIRV_PLATFORM_FILE_H_
#define QUIRV_PLATFORM_FILE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/driver.h"
#include "platform/field.h"

namespace quirv {

class File;
class Session;
struct StoredValueProblem;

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

// A column value held in memory: rows read ahead, cached gets, streamed
// adds.
struct HeldValue {
  enum Kind { kNull, kInt, kReal, kText, kBlob } kind = kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

class File {
 public:
  // `record` is the buffer that the file reads into and writes from; it
  // must be laid out as `desc` says and outlive the file.
  File(const RecordDesc& desc, void* record, std::string table);
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const RecordDesc& desc() const { return desc_; }
  const std::string& table() const { return table_; }
  void* record() const { return record_; }
  const std::vector<Key*>& keys() const { return keys_; }
  bool is_open() const { return open_; }

  // Opens the file on the calling thread's session. Checks that the table
  // and every column of the record exist. A mode that denies writing to
  // others takes the database's write lock.
  void Open(int mode = kReadWrite | kDenyNone);
  // Closes the file; buffered writes reach the table first. Closing a file
  // that is not open does nothing.
  void Close();
  // Streamed (buffered) writing until Flush or Close.
  void Stream();
  // Makes every buffered write reach the table.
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
  // Adds the buffer as a new record.
  void Add();
  // Rewrites the record last read with the buffer.
  void Put();
  // Deletes the record last read.
  void Delete();
  // The number of records in the file; -1 with an error set on failure.
  int32_t Records();
  // SQL pass-through: runs `sql` on the file's database. The rows of its
  // result are then read by Next into the buffer, columns matched to fields
  // by name.
  void Send(std::string_view sql);

  // Used by Session when it closes.
  void ReleaseSession();
  // Used by Session: sends the writes that wait in the file (false when the
  // driver failed), or forgets them when the transaction is rolled back.
  bool FlushPending();
  void DiscardPending();

 private:
  friend class Key;
  int AddKey(Key* key);

  bool Ready();  // open, with a session; sets an error otherwise
  Statement* Prepared(std::unique_ptr<Statement>& slot, const std::string& sql,
                      StatementKind kind = StatementKind::kBounded);
  bool BindFields(Statement& st, int first);
  void BindKeyFields(Statement& st, const Key& key, int first, bool in_place);
  void ReadRow(Statement& st, int first_column);
  void ReadMappedRow(Statement& st);
  bool BindField(Statement& st, int index, size_t field, bool in_place);
  void ReadField(Statement& st, int column, size_t field);
  [[noreturn]] void RefuseRow(const FieldInfo& field, const StoredValueProblem& problem);
  void ResetSequence();
  void DriverFailed();
  std::string ColumnList() const;
  std::string KeyOrder(const Key& key) const;
  std::string KeyField(int field, std::string_view expr) const;
  bool FlushStream();
  bool RunWrite(Statement& st);

  const RecordDesc& desc_;
  void* record_;
  std::string table_;
  std::vector<Key*> keys_;

  Session* session_ = nullptr;
  bool open_ = false;
  bool streamed_ = false;
  int mode_ = 0;

  // The record last read: its row identity, 0 when there is none.
  int64_t current_id_ = 0;

  // The sequence that Next reads.
  enum class Sequence { kNone, kKey, kFileOrder, kPassThrough, kEnded };
  Sequence sequence_ = Sequence::kNone;
  Statement* active_ = nullptr;

  // A key or file-order sequence reads rows a batch at a time, so that no
  // statement stays open on the table while its rows are deleted or
  // rewritten. Each batch starts after the last row of the one before.
  using Row = std::vector<HeldValue>;
  bool FillBatch();
  void BindPosition(Statement& st, const Row& row);
  const Key* seq_key_ = nullptr;  // nullptr: file order
  std::vector<Row> batch_;
  Row start_;                     // where the sequence was set, as a row
  size_t batch_len_ = 0;
  size_t batch_pos_ = 0;
  size_t batch_size_ = 32;
  // Rows read from the file's last sequence: walks over the lines of one
  // employee after another read about as many each time.
  size_t consumed_ = 0;
  size_t last_consumed_ = 30;
  bool batch_exhausted_ = false;
  uint64_t batch_epoch_ = 0;
  // A write since the batch was read may have changed rows ahead in it.
  bool batch_dirty_ = false;
  // Rows of the batch below this one were rewritten or deleted after they
  // were read: they are not read from the batch again.
  size_t redeliver_from_ = 0;
  bool resumed_ = false;  // the last walk went on from the one before it
  void StartRow(const Key& key, Row* row);
  std::optional<int> CompareInKeyOrder(const Key& key, const Row& a, const Row& b) const;
  bool Resume(const Key& key);
  void WritingCurrent(bool rewrite);
  std::vector<int> pass_columns_;  // field per result column; -1 none, -2 ID
  int pass_id_column_ = -1;
  bool pass_pending_row_ = false;

  // Prepared statements, reused for the whole time the file is open.
  std::vector<std::unique_ptr<Statement>> get_by_key_;
  std::vector<std::unique_ptr<Statement>> scan_by_key_;
  std::unique_ptr<Statement> scan_file_order_;
  std::unique_ptr<Statement> insert_;
  std::unique_ptr<Statement> update_;
  std::unique_ptr<Statement> delete_;
  std::unique_ptr<Statement> count_;
  std::unique_ptr<Statement> pass_through_;
  // The driver's statements for many adds, rewrites or deletes at once.
  struct Bulked {
    bool asked = false;
    std::unique_ptr<BulkStatement> statement;
  };
  Bulked bulk_insert_;
  Bulked bulk_update_;
  Bulked bulk_delete_;
  BulkStatement* Bulk(Connection::BulkKind kind);
  bool SendBulk(BulkStatement* bulk);
  // Rewrites not yet sent: the row identities, their values (a row of
  // fields each), and where each identity's values are.
  std::vector<int64_t> pending_update_ids_;
  std::vector<HeldValue> pending_updates_;
  std::unordered_map<int64_t, size_t> pending_update_at_;
  bool FlushUpdates();

  // Streamed adds waiting to be sent, as bound values, when the driver
  // sends them in batches.
  std::vector<HeldValue> pending_;
  size_t pending_rows_ = 0;
  // Rows deleted but not yet sent, when the driver sends deletes in batches.
  std::vector<int64_t> pending_deletes_;
  bool FlushDeletes();

  // Gets answered from memory. While the run's transaction holds the write
  // lock nobody else changes the table, so a key read once reads the same
  // again until this file writes or a pass-through statement runs.
  struct CachedGet {
    bool found = false;
    std::vector<HeldValue> row;  // ID, then the fields
  };
  bool CacheUsable();
  std::string CacheKey(const Key& key) const;
  void ForgetCache();
  std::vector<std::unordered_map<std::string, CachedGet>> get_cache_;
  uint64_t cache_epoch_ = 0;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILE_H_
