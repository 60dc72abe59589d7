// A pass-through statement sent on a file again and again, each time with
// the quoted text of one comparison COLUMN = 'text' changed to a text that
// comes after the one before in key order, and the rest of the statement
// the same: the earlier novelties of one employee after another, in the
// employees' order. Instead of a statement each (a round trip to a server,
// a search of the table's index on SQLite), the rows of the statements to
// come are read ahead, a batch at a time in the key order of that column,
// and each statement is answered from them with exactly the rows it finds.
//
// The rows read ahead hold while the table changes only through the file,
// and only in rows that no later statement of the stream can find (those
// whose text comes no later than the last statement's): the file tells the
// stream of its writes and stops it for anything else. Rows are held as a
// walk holds them (key_walk.h): the row identity, then the fields of the
// record in record order.
#ifndef QUIRV_PLATFORM_FILES_REPEATED_READ_H_
#define QUIRV_PLATFORM_FILES_REPEATED_READ_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/driver.h"
#include "platform/files/deferral_events.h"
#include "platform/files/held_row.h"
#include "platform/files/statement_reads.h"
#include "platform/files/table_statements.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

class RepeatedRead {
 public:
  RepeatedRead() = default;
  RepeatedRead(const RepeatedRead&) = delete;
  RepeatedRead& operator=(const RepeatedRead&) = delete;

  // Stops the stream; the statement before is still the one before.
  void Stop() { active_ = false; }
  // Stops the stream and forgets the statement before.
  void Forget();
  bool active() const { return active_; }
  // The field whose text changes from one statement to the next (a text
  // field). REQUIRES: active().
  size_t field() const {
    assert(active());
    return field_;
  }

  // `read` is the statement `sql` just sent, at `epoch` of the session.
  // True when the stream answers it: it has the shape of the statement
  // before (with SELECT *), and only the text of one of its equalities
  // differs, coming after the text before (trailing spaces not
  // significant); a stream under way goes on only within one epoch, for
  // the same equality. Otherwise the stream stops. Either way `read`
  // becomes the statement before. *started tells whether the stream starts
  // with `read`: the writes that wait in the file must then reach the
  // table before Rows.
  bool Answers(const TableRead& read, std::string_view sql, uint64_t epoch, bool* started);

  // The rows that the statement Answers took finds, into *rows, read ahead
  // through `db` as needed. False when reading them failed: the stream
  // has stopped and the statement is to run as it is written.
  bool Rows(Connection& db, const TableStatements& sql, const RecordDesc& desc,
            std::string_view table, std::vector<HeldRow>* rows);

  // A row whose compared field holds `text` is about to be added or
  // changed: when a later statement of the stream could find it, the
  // stream stops.
  void Writing(std::string_view text);

  // What the stream does at the events of its file (deferral_events.h): it
  // holds nothing to send; it stops; it hears an add (Writing its text) and
  // a delete (it stops unless the row is one it answered with).
  Status SendDeferred() { return Status::Ok(); }
  void ForgetDeferred() { Stop(); }
  Status Hear(Event e, const Happening& what) {
    if (e == Event::kAdd) {
      if (active_) Writing(what.text);
    } else if (e == Event::kDelete) {
      if (!what.answered) Stop();
    } else {
      Forget();
    }
    return Status::Ok();
  }

 private:
  bool ReadBatch(Connection& db, const TableStatements& sql, const RecordDesc& desc,
                 std::string_view table);
  // The compared field's text of a held row, trailing spaces left out;
  // false when it holds no text.
  bool KeyOf(const HeldRow& row, std::string_view* key) const;

  // The statement before.
  bool have_before_ = false;
  std::string shape_;
  std::vector<std::string> texts_;

  // The stream.
  bool active_ = false;
  size_t equality_ = 0;
  size_t field_ = 0;
  std::string conditions_;  // the other terms of the statement, as written
  uint64_t epoch_ = 0;
  std::string last_;   // the text of the statement answered last
  std::string asked_;  // the text of the statement being answered
  std::vector<HeldRow> batch_;
  size_t pos_ = 0;
  bool first_batch_ = true;
  bool exhausted_ = false;
  std::string after_;  // where the next batch starts (after this text)
  // A batch holds every row of each text in it: the rows of the last text
  // of a full batch are read again with the next one, and a text with more
  // rows than a batch doubles it.
  static constexpr size_t kBatchRows = 512;
  size_t batch_rows_ = kBatchRows;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_REPEATED_READ_H_
