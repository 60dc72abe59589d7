// A data file's record buffer as statement parameters, and rows read into
// it: the rows of the file's own statements, held rows (read ahead by a
// walk, cached gets, rows answered from a read ahead) and the rows of a
// pass-through statement. A value read that a field cannot hold exactly
// (stored_value.h) is refused: the read sets kInvalidStoredValue and ends
// the program (FinalStopPrompt), since the steps of the process take any
// error of a read for "not found" or for the end of a walk, and going on
// would change data on a wrong reading.
#ifndef QUIRV_PLATFORM_FILES_RECORD_IO_H_
#define QUIRV_PLATFORM_FILES_RECORD_IO_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drivers/statement.h"
#include "platform/files/held_row.h"
#include "platform/files/held_rows.h"
#include "platform/files/row_cursor.h"
#include "platform/files/stored_value.h"
#include "platform/records/field.h"
#include "platform/status.h"

namespace quirv {

class RecordIo final : public RecordReader {
 public:
  // The buffer `record` of `desc`, the file's rows of `table` (named in
  // errors). `desc`, `record` and `table` must outlive this object.
  RecordIo(const RecordDesc& desc, void* record, const std::string& table)
      : desc_(desc), record_(record), table_(table) {}
  RecordIo(const RecordIo&) = delete;
  RecordIo& operator=(const RecordIo&) = delete;

  // Binds field `field` as parameter `index`; `in_place` binds a text
  // without a copy (the statement must run before the buffer changes).
  // Fails with kInvalidValue for a real that is not finite; a zero is
  // bound without its sign, a zero date or time as NULL.
  // REQUIRES: field < the record's number of fields.
  Status BindField(Parameters& p, int index, size_t field, bool in_place) const;
  // Every field, in place, as parameters first, first + 1, ... Fails at
  // the first field that does not bind. A field that the row read last
  // stores as NULL or as a blob, and that still binds as it did when read,
  // binds as stored: a rewrite keeps the value (none is known after
  // ForgetStoredTexts, before an add).
  Status BindFields(Parameters& p, int first);
  // The fields where `which` is true, in place, as parameters first, ...;
  // *next is the index after the last one bound. Binds as BindFields, and
  // fails as it does.
  // REQUIRES: which.size() is the record's number of fields.
  Status BindFieldsWhere(Parameters& p, int first, const std::vector<bool>& which, int* next);
  // Fields `fields` (a key's), as parameters first, first + 1, ...
  void BindKeyFields(Parameters& p, const std::vector<int>& fields, int first, bool in_place);
  // The buffer's `fields` as a walk's position into *row: a row of the
  // record's shape (the identity, then every field), the identity below
  // every other, every other field NULL.
  void KeyPosition(const std::vector<int>& fields, HeldRow* row);
  // True when every field where `skip` is false binds (as BindFields
  // does) as exactly what `held` (a row of the record's shape) holds: the
  // same kind and value, so that a rewrite would store it unchanged.
  // REQUIRES: skip.size() is the record's number of fields, and held has
  // one more column.
  bool SameAsHeld(const std::vector<bool>& skip, HeldRowView held);
  // Into *changed (resized to the record's number of fields): true for
  // each field where `which` is true that does not bind as exactly what
  // `held` holds (SameAsHeld), false for every other. A field that does
  // not bind counts as changed, so that a rewrite of the changed fields
  // reports it as a rewrite of every field would.
  // REQUIRES: as SameAsHeld.
  void ChangedFromHeld(const std::vector<bool>& which, HeldRowView held,
                       std::vector<bool>* changed);

  // A row of the file's own statements (its ID, then every field) into the
  // buffer. Refuses a value a field cannot hold exactly.
  void ReadRow(const ResultRow& row);
  // RecordReader: a held row of the same shape, and a pass-through row
  // (the buffer cleared first, then the columns matched to fields).
  void ReadHeld(const HeldRow& row) override;
  void ReadHeld(HeldRowView row) override;
  void ReadColumns(const ResultRow& row, const std::vector<int>& fields, int id_column) override;
  // The row identity of the row read last (0: none, or a pass-through row
  // without an ID column).
  int64_t read_id() const { return read_id_; }
  // The fields of the row read last that the table stores otherwise than
  // the fields hold them (StoredText: a text stored longer, a NULL, a
  // blob), each while the buffer still holds the field as the read left
  // it, in the order of the fields; none once ForgetStoredTexts has been
  // called, and no text stored longer once RewriteStarts has. Empty for
  // almost every row.
  std::vector<StoredText> TextsAsStored() const;
  // The buffer is to be written as a new row, or the row is deleted: the
  // row as stored is then what it holds.
  void ForgetStoredTexts() {
    if (!cut_.empty()) cut_.clear();
    if (!kept_.empty()) kept_.clear();
  }
  // The row read last is to be rewritten: a text stored longer is written
  // as its field holds it, and a NULL or a blob that its field still holds
  // as read is written as stored (BindFields), so that it stays.
  void RewriteStarts() {
    if (!cut_.empty()) cut_.clear();
  }

 private:
  void ReadField(size_t field, const StoredValue& value) {
    const FieldInfo& info = desc_.fields()[field];
    if (StoreValue(info, Address(field), value)) {
      if (value.kind == StoredValue::Kind::kNull || value.kind == StoredValue::Kind::kBlob)
          [[unlikely]] {
        NoteStoredKind(field, value);
      }
      // Only a text of the field's width or more can be held cut (a text(n)
      // field pads every shorter one); the rest is looked at out of line.
      if (value.bytes.size() >= static_cast<size_t>(info.width) || info.type == FieldType::kText)
          [[unlikely]] {
        NoteStoredText(field, value);
      }
      return;
    }
    Refuse(info, value);
  }
  // Keeps the text of `value` when text field `field` holds it otherwise.
  void NoteStoredText(size_t field, const StoredValue& value);
  // Keeps a NULL or a blob that field `field` holds as empty, zero or
  // bytes, with the field as it binds after the read.
  void NoteStoredKind(size_t field, const StoredValue& value);
  // Binds field `field` as a write of the row read last does (BindFields).
  Status BindWritten(Parameters& p, int index, size_t field, bool in_place);
  // The field bound as BindField binds it, into *out.
  void BoundNow(size_t field, HeldValue* out) const;
  // Where field `field` lies in the buffer, found once for every field.
  void* Address(size_t field) {
    if (addresses_.empty()) Locate();
    return addresses_[field];
  }
  void Locate();
  [[noreturn]] void Refuse(const FieldInfo& field, const StoredValue& value);

  const RecordDesc& desc_;
  void* record_;
  const std::string& table_;
  int64_t read_id_ = 0;
  // Bound key fields, kept for their storage.
  HeldRow bound_;
  // The text fields of the row read last that hold their stored text
  // otherwise: the stored text, and the field's text as the read left it.
  struct Cut {
    size_t field;
    std::string stored, read;
  };
  std::vector<Cut> cut_;
  // The fields of the row read last that it stores as NULL or as a blob:
  // the value as stored, and the field as it bound after the read.
  struct Kept {
    size_t field;
    StoredValue::Kind kind;
    std::string bytes;
    HeldValue read;
  };
  std::vector<Kept> kept_;
  // Where each field lies in the buffer; empty until a first read.
  std::vector<void*> addresses_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_RECORD_IO_H_
