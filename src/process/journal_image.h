// The packed form of the run journal's images (the records of formats 1
// and 2 alike; format 2 keeps a checksum of each row beside it,
// data/journal_tables.h).
//
// An image row (QUIRV_RUN_IMAGE.IMAGE) is a text of tokens. A tag is one
// letter; every other token is "<length>:<bytes>", its length the number
// of bytes in decimal, or "=": the same field as in the previous record of
// the same table in this row. A record is its fields in the order of the
// record description, each as its field text, or as "~" for a NULL that
// the row stores (in any field but a date or time, whose zero is stored as
// NULL) or "!<length>:<bytes>" for a blob (in a text field), so that
// either goes back as it was:
//
//   ctext, text   the bytes as stored, trailing spaces included
//   real          a decimal that reads back to the same double: a whole
//                 number of hundredths as that decimal ("1234.5"), any
//                 other value in its shortest such form ("-0" for negative
//                 zero); "x" and 16 hexadecimal digits of its bits when it
//                 is not finite
//   long, short, byte   decimal
//   date          its day number (0: the zero date, stored as NULL)
//   time          its raw value (0: the zero time, stored as NULL); the
//                 files store a time to the second
//   decimal       its text ("1234.50")
//
// What follows a tag:
//
//   E code                        the employee whose records follow
//   D reason id MLQ               a line deleted: reason "u" unknown concept,
//                                 "n" value not positive, "x" netted
//   R id MLQ valor horas          a line rescaled: its image before, then
//                                 the value and hours written
//   P id NVN                      a novelty purged
//   A l id c h                    a line's own novelty added: the MLQ ID
//                                 of its line (whose concept and value it
//                                 carries), its CONSECUTIVO c and the
//                                 hash h of its fields as written
//                                 (RecordHash, 16 hexadecimal digits)
//   A n k (rounded sign)*k c h    an employee's net added: its k lines are
//                                 the employee's k netted lines (D x) in
//                                 the order above, each with its value as
//                                 the net took it (rounded) and its sign,
//                                 "+" (an earning) or "-"
//   T TEV                         the dispatch totals record added
//   K                             right after a D, R or P record: the
//                                 database wrote no row for it (a trigger
//                                 of the site's skipped the write), so the
//                                 row was kept as it was
//
// Each row starts with an E; rows never split an employee. A version that
// does not know "~", "!" or K refuses the row as unreadable.
#ifndef QUIRV_PROCESS_JOURNAL_IMAGE_H_
#define QUIRV_PROCESS_JOURNAL_IMAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drivers/statement.h"
#include "platform/files/stored_value.h"
#include "platform/records/field.h"

namespace quirv::process {

// The format that this version writes (QUIRV_RUN.FORMAT), and those it
// reads: format 1 is read with the checks it allows, without checksums.
inline constexpr int kJournalFormat = 2;
inline constexpr int kOldestJournalFormat = 1;
// The first format whose image rows carry a checksum.
inline constexpr int kChecksumFormat = 2;

// The tag of a record of an image row (the list above).
enum class ImageTag : char {
  kEmployee = 'E',
  kLineDeleted = 'D',
  kLineRescaled = 'R',
  kNoveltyPurged = 'P',
  kNoveltyAdded = 'A',
  kTotalsAdded = 'T',
  kKept = 'K',
};
// Why a line was deleted (D).
enum class DeleteReason : char { kUnknownConcept = 'u', kNotPositive = 'n', kNetted = 'x' };
// What a novelty added (A) was: a line's own novelty, or an employee's net.
enum class NoveltyKind : char { kLine = 'l', kNet = 'n' };
// The letter of a reason or a kind as the image holds it.
template <class Code>
std::string Letter(Code code) {
  return std::string(1, static_cast<char>(code));
}

// The tables whose records the journal holds, each with the previous
// record that "=" refers to.
enum ImageSlot { kSlotMlq = 0, kSlotNvn = 1, kSlotTev = 2, kSlotCount = 3 };

// The field text of field `index` of `record`. `as_written`: of the value
// that the runtime's files store for it when they add the record (a
// negative zero as zero, a time to the second), for the images of rows
// added.
void FieldText(const RecordDesc& desc, const void* record, size_t index, std::string* out,
               bool as_written = false);
// Every field text of `record`.
void RecordTexts(const RecordDesc& desc, const void* record, std::vector<std::string>* out);

// A 64-bit hash of every field of `record` as the runtime's files
// write it (a negative zero as zero, a time to the second): names a row
// added without holding its image.
uint64_t RecordHash(const RecordDesc& desc, const void* record);
std::string HashText(uint64_t hash);

// Binds a field text as the runtime's files write the value. False for a
// text that is no value of the field's type.
bool BindFieldText(Parameters& p, int index, const FieldInfo& field, std::string_view text);
// Binds a field of an image as the row stored it: a NULL as NULL, a blob
// as a blob, anything else as BindFieldText does. False as it is.
bool BindImageValue(Parameters& p, int index, const FieldInfo& field, std::string_view text,
                    StoredValue::Kind kind);

class ImageWriter {
 public:
  ImageWriter();
  // Empties the text; the next record of every table is written whole.
  void Clear();
  const std::string& text() const { return out_; }
  size_t size() const { return out_.size(); }

  void Tag(ImageTag tag) { out_.push_back(static_cast<char>(tag)); }
  void Str(std::string_view s);
  void Int(int64_t v);
  void Real(double v);
  // `stored`: text fields whose row stores them longer than `record`
  // holds them (File::TextsAsStored), written as stored.
  void Record(ImageSlot slot, const RecordDesc& desc, const void* record, bool as_written = false,
              const std::vector<StoredText>& stored = {});
  // The hash of `record` as written (RecordHash).
  void Hash(const RecordDesc& desc, const void* record) { Str(HashText(RecordHash(desc, record))); }
  // Appends the tokens of another writer as they are.
  void Append(const ImageWriter& other) { out_ += other.out_; }

 private:
  std::string out_;
  std::string field_;
  // The previous record of each slot as its fields' bytes in memory (a
  // text's characters, a number's representation), with the kind stored
  // (a NULL, a blob, or the field's value): a field whose bytes and kind
  // are the same has the same field text.
  std::vector<std::string> previous_[kSlotCount];
  std::vector<StoredValue::Kind> previous_kinds_[kSlotCount];
};

// One record of an image row as ImageReader::Next reads it; which members
// it sets follows its tag (the list above).
struct ImageEntry {
  // A tag this version does not know keeps its letter.
  ImageTag tag = ImageTag{};
  // E: the employee's code; D: the reason; A: the kind, "l" or "n".
  std::string text;
  // D, R, P: the row's ID; A l: the MLQ ID of its line.
  int64_t id = 0;
  // D, R: the MLQ record; P: the NVN record; T: the TEV record. A NULL
  // as the field reads it (empty, zero), a blob as its bytes.
  std::vector<std::string> fields;
  // Of each field: kNull, kBlob, or kText for its field text.
  std::vector<StoredValue::Kind> kinds;
  // D, R, P: followed by K, the row kept as it was.
  bool kept = false;
  // R: the value and hours written.
  double valor = 0, horas = 0;
  // A n: each netted line's value as the net took it, and its sign.
  std::vector<std::pair<double, char>> links;
  // A: CONSECUTIVO and the hash of the novelty as written.
  int64_t consecutivo = 0;
  std::string hash;

  // D: whether its reason is `r`; A: whether its kind is `k`.
  bool Is(DeleteReason r) const { return text == Letter(r); }
  bool Is(NoveltyKind k) const { return text == Letter(k); }
};

// Reads a row that ImageWriter wrote. Every read returns false at a token
// that is not there or not well formed; error() then says where.
class ImageReader {
 public:
  explicit ImageReader(std::string_view text);
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool Tag(ImageTag* tag);
  bool Str(std::string* s);
  bool Int(int64_t* v);
  bool Real(double* v);
  // The record's field texts, "=" resolved, and their kinds.
  bool Record(ImageSlot slot, const RecordDesc& desc, std::vector<std::string>* fields,
              std::vector<StoredValue::Kind>* kinds);
  // The next whole record, its tag first. A tag that this version does not
  // know is returned with nothing after it read (the caller refuses it).
  // REQUIRES: !AtEnd().
  bool Next(ImageEntry* entry);
  const std::string& error() const { return error_; }

 private:
  bool Token(std::string_view* token, bool* same);
  // A K that follows a record: *kept tells whether there is one.
  bool Kept(bool* kept);
  bool Fail(const char* what);

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
  std::vector<std::string> previous_[kSlotCount];
  std::vector<StoredValue::Kind> previous_kinds_[kSlotCount];
};

// The field text of `field` as the runtime's files read it into the
// field: a text stored longer than its field by trailing spaces, as the
// field holds it; any other text as it is.
void TextAsRead(const FieldInfo& field, std::string* text);
// Every field text of a record of `desc` (as ImageReader gives them) so.
void TextsAsRead(const RecordDesc& desc, std::vector<std::string>* texts);
// True when TextsAsRead leaves every one of `texts` as it is.
bool ReadAsTheyAre(const RecordDesc& desc, const std::vector<std::string>& texts);

// A real read from a field text; false when it is none.
bool ParseReal(std::string_view text, double* v);

// Whether a field text is a value that a run could have read into
// `field`, as the runtime's files hold values (files/stored_value.h): a
// text within the field's characters (beyond them only spaces) and
// without NUL, a whole number within the field's range, a finite real, a
// decimal(14,2) of whole cents within its range, the zero date or a day
// from 1801 to 9999, the zero time or a time of the day. False with the
// reason in *reason otherwise.
bool FieldTextHeld(const FieldInfo& field, std::string_view text, std::string* reason);

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_IMAGE_H_
