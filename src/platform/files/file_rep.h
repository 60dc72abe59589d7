// The state of a data file (file.h): the record and its keys, what lasts
// while it is open, for one sequence and for one transaction, the cursors
// that Next reads, the record buffer's reads and binds (record_io.h), and
// the one owner of everything it defers (deferrals.h). Only the files of
// this folder include it.
#ifndef QUIRV_PLATFORM_FILES_FILE_REP_H_
#define QUIRV_PLATFORM_FILES_FILE_REP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/drivers/statement.h"
#include "platform/errors.h"
#include "platform/files/deferrals.h"
#include "platform/files/file.h"
#include "platform/files/held_row.h"
#include "platform/files/record_io.h"
#include "platform/files/rewrite_statements.h"
#include "platform/files/row_cursor.h"
#include "platform/files/table_statements.h"
#include "platform/records/field.h"
#include "platform/session/session.h"

namespace quirv {

class File::Rep {
 public:
  Rep(File* self, const RecordDesc& desc, void* record, std::string table)
      : self_(self),
        desc_(desc),
        record_(record),
        table_(std::move(table)),
        io_(desc, record, table_),
        sql_(desc, table_),
        deferrals_(desc, table_, sql_),
        key_cursor_(&deferrals_),
        file_order_cursor_(&deferrals_) {}

  int AddKey(Key* key) {
    keys_.push_back(key);
    deferrals_.AddKey();
    open_state_.get_by_key.emplace_back();
    return static_cast<int>(keys_.size()) - 1;
  }

  void Open(int mode);
  void Close();
  void Stream();
  void Flush();
  void Get(const Key& key);
  void Set(const Key& key);
  void Set();
  void Next();
  void Add();
  void Put();
  void Delete();
  int32_t Records();
  int64_t current_id() const { return seq_.current_id; }
  std::vector<StoredText> TextsAsStored() const { return io_.TextsAsStored(); }
  void Send(std::string_view sql);
  Status FlushPending();
  void DiscardPending() { (void)deferrals_.On<Event::kRollback>(); }
  void ReleaseSession();

  File* self_;
  const RecordDesc& desc_;
  void* record_;
  std::string table_;
  std::vector<Key*> keys_;
  bool open_ = false;
  // The last operation was a write sent at once that wrote no row.
  bool write_skipped_ = false;

 private:
  bool Ready();  // open, with a session; sets an error otherwise
  Session& session() const { return *open_state_.session; }
  Connection& db() const { return open_state_.session->connection(); }
  // True when `status` is OK; otherwise it becomes the thread's last
  // error.
  static bool Succeeded(const Status& status) {
    if (status.ok()) return true;
    SetError(status);
    return false;
  }
  // The statement in `slot`, prepared first from the text that `sql()`
  // builds when the slot is empty; nullptr, with the error set, when it
  // does not prepare.
  template <class BuildSql>
  Statement* Prepared(std::unique_ptr<Statement>& slot, BuildSql sql);
  bool KeysAsRead();
  bool RunWrite(Statement& st);
  // Ends the sequence under way: Next reads nothing until another starts.
  void EndSequence() {
    if (seq_.cursor != nullptr) seq_.cursor->End();
    seq_.cursor = nullptr;
    seq_.started = true;
  }
  // The sequence `cursor` begins; no record is current.
  void StartSequence(RowCursor* cursor) {
    seq_.cursor = cursor;
    seq_.started = true;
    seq_.current_id = 0;
  }

  // The record buffer as parameters, and rows read into it.
  RecordIo io_;
  TableStatements sql_;

  // While the file is open on a session: the session, the mode, whether
  // writes are streamed, and the statements prepared on its connection.
  struct PerOpen {
    Session* session = nullptr;
    int mode = 0;
    bool streamed = false;
    std::vector<std::unique_ptr<Statement>> get_by_key;
    std::unique_ptr<Statement> insert;
    RewriteStatements rewrites;
    std::unique_ptr<Statement> remove;
    std::unique_ptr<Statement> count;
    void Reset() {
      session = nullptr;
      mode = 0;
      streamed = false;
      for (auto& s : get_by_key) s.reset();
      insert.reset();
      rewrites.Reset();
      remove.reset();
      count.reset();
    }
  } open_state_;

  // For one sequence, from the Set or Send that starts it: the cursor that
  // Next reads (nullptr: none; before any sequence started, Next starts a
  // walk in file order), the record last read (its row identity, 0 when
  // there is none), and the row that the walk took last while the buffer
  // may still hold it as read (its identity, 0: none, and the session's
  // epoch then).
  struct PerSequence {
    RowCursor* cursor = nullptr;
    bool started = false;
    int64_t current_id = 0;
    int64_t as_read_id = 0;
    uint64_t as_read_epoch = 0;
    void Reset() { *this = PerSequence(); }
  } seq_;

  // For the transaction under way: the session's epoch when the file took
  // the table's write lock (nothing else writes to the table until it
  // ends).
  struct PerTransaction {
    std::optional<uint64_t> locked_at;
    void Reset() { locked_at.reset(); }
  } txn_;

  // A walk's position made from the buffer, kept for its storage.
  HeldRow position_;
  // The fields that are in none of the file's keys (made once).
  std::vector<bool> unkeyed_;
  // The fields that a rewrite changes, kept for their storage.
  std::vector<bool> changed_;

  Deferrals deferrals_;
  // One cursor per kind of walk: which of them is the sequence tells a
  // walk by key from one in file order.
  WalkCursor key_cursor_;
  WalkCursor file_order_cursor_;
  PassThroughCursor pass_cursor_;
  AnsweredCursor answered_cursor_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_FILE_REP_H_
