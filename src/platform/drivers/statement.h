// Statements of a database driver, as two roles: what takes parameters
// (Parameters) and what yields the columns of a row (ResultRow). A prepared
// Statement plays both; a BulkStatement only takes parameters, as do the
// rows that the runtime holds in memory while they are bound
// (files/held_row.h).
#ifndef QUIRV_PLATFORM_DRIVERS_STATEMENT_H_
#define QUIRV_PLATFORM_DRIVERS_STATEMENT_H_

#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace quirv {

// What a statement's result is expected to be: a few rows at most, or a
// scan that may run through a large part of a table and is read a little
// at a time.
// A pass-through statement is the operator's SQL: when it fails, the
// transaction goes on as if it had not been sent.
enum class StatementKind { kBounded, kScan, kPassThrough };

// The kind of value in a result column. A blob's bytes are read with
// ColumnText.
enum class ColumnKind { kNull, kInteger, kReal, kText, kBlob };

// Takes values for parameters numbered from 1.
class Parameters {
 public:
  Parameters() = default;
  Parameters(const Parameters&) = delete;
  Parameters& operator=(const Parameters&) = delete;
  virtual ~Parameters() = default;

  virtual void BindNull(int index) = 0;
  virtual void BindInt(int index, int64_t value) = 0;
  virtual void BindReal(int index, double value) = 0;
  // The text is copied; `value` may go away after the call.
  virtual void BindText(int index, std::string_view value) = 0;
  // The text is not copied: it must stay as it is until the statement has
  // been stepped to its end or reset.
  virtual void BindTextInPlace(int index, std::string_view value) { BindText(index, value); }
  // Bytes that are no text (a blob), copied; where the database keeps no
  // blob in a column of text (PostgreSQL), as a text of those bytes.
  virtual void BindBlob(int index, std::string_view value) { BindText(index, value); }
};

// One column of a result row as ResultRow's calls give it: its kind, and
// its number or its bytes. The bytes stay valid as long as the row does.
// Left uninitialized: a row's columns are set by the driver, a few at a
// time in an array on the stack.
struct ColumnData {
  ColumnKind kind;
  int64_t integer;         // kInteger
  double real;             // kReal
  std::string_view bytes;  // kText, kBlob
};

// The columns of one row, numbered from 0.
class ResultRow {
 public:
  ResultRow() = default;
  ResultRow(const ResultRow&) = delete;
  ResultRow& operator=(const ResultRow&) = delete;
  virtual ~ResultRow() = default;

  virtual int ColumnCount() const = 0;
  virtual std::string_view ColumnName(int column) const = 0;
  virtual bool IsNull(int column) const = 0;
  virtual ColumnKind KindOf(int column) const = 0;
  virtual int64_t ColumnInt(int column) const = 0;
  virtual double ColumnReal(int column) const = 0;
  // Valid until the row changes (for a statement: the next Step, Reset or
  // destruction).
  virtual std::string_view ColumnText(int column) const = 0;
  // Columns first to first + count - 1 into out[0] to out[count - 1],
  // each exactly as KindOf and then ColumnInt, ColumnReal or ColumnText
  // give it, in one call; only the member of its kind is set.
  // REQUIRES: 0 <= first, 0 <= count, first + count <= ColumnCount().
  virtual void Columns(int first, int count, ColumnData* out) const {
    for (int k = 0; k < count; ++k) {
      const int c = first + k;
      ColumnData& d = out[k];
      d.kind = KindOf(c);
      switch (d.kind) {
        case ColumnKind::kNull:
          break;
        case ColumnKind::kInteger:
          d.integer = ColumnInt(c);
          break;
        case ColumnKind::kReal:
          d.real = ColumnReal(c);
          break;
        case ColumnKind::kText:
        case ColumnKind::kBlob:
          d.bytes = ColumnText(c);
          break;
      }
    }
  }
};

// A prepared statement: its parameters, then its result rows one at a
// time. A statement belongs to the connection that prepared it and must not
// outlive it.
class Statement : public Parameters, public ResultRow {
 public:
  // Runs the statement or moves to its next result row: *row tells
  // whether there is one, and the columns are those of that row. On
  // failure *row is false.
  virtual Status Step(bool* row) = 0;
  // Makes the statement ready to run again; bindings are kept. A
  // statement sent ahead is forgotten.
  virtual void Reset() = 0;
  // True when running the statement cannot change the database.
  virtual bool ReadOnly() const { return false; }
  // The rows that the statement added, changed or deleted when it last
  // ran to its end, as the database reports them: a row that a trigger
  // of the table skipped (SQLite's RAISE(IGNORE), a PostgreSQL BEFORE
  // trigger that returns NULL) is not one of them. -1 where it is not
  // known: a statement that reads, or
  // one not run since its last Reset. REQUIRES: read before the next
  // statement of the connection runs.
  virtual int64_t Changes() const { return -1; }
  // Sends the query now, with the values bound now, and goes on without
  // waiting for it; the next Step takes its rows, as the database gave
  // them when it ran the query, after the statements sent before it and
  // before those sent after it. *sent is false where the driver does not
  // (the query then runs at the next Step, as always). Fails when sending
  // failed. REQUIRES: not stepped since the last Reset.
  virtual Status SendAhead(bool* sent) {
    *sent = false;
    return Status::Ok();
  }
};

// A statement that writes many rows at once: the values of each row are
// bound as for any statement, then AppendRow makes them one row; Send or
// SendLater sends every row appended since the last time, in one go.
class BulkStatement : public Parameters {
 public:
  // The values bound since the last row make the next row; a value not
  // bound is NULL.
  virtual void AppendRow() = 0;
  // Sends the rows and waits for the outcome.
  virtual Status Send() = 0;
  // Sends the rows without waiting for the outcome: the driver may send
  // them together with the connection's next statement. A failure is then
  // reported by that statement, and every later one of the transaction
  // fails with it. Fails when sending failed at once. Rows may be appended
  // again right after the call, and a text bound in place may go away: a
  // driver that sends later keeps its own copy of what it sends.
  virtual Status SendLater() = 0;
  // Forgets the rows appended and not sent.
  virtual void Reset() = 0;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_STATEMENT_H_
