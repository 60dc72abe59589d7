/*
 * Answers a run of statements that differ in one rising text from rows read ahead in the order of
 * that text. Answers compares each statement with the one before and starts, continues or stops
 * the stream; Rows then collects the rows of asked_ from the batch, calling ReadBatch when it runs
 * out. So Answers must come first for each statement. last_ moves up to asked_ only when the rows
 * are complete, and Writing measures writes against it.
 */
#include "platform/files/repeated_read.h"

#include <memory>

#include "platform/drivers/sql_reader.h"
#include "platform/drivers/text_comparisons.h"
#include "platform/values/text.h"

namespace quirv {

void RepeatedRead::Forget() {
  active_ = false;
  have_before_ = false;
}

bool RepeatedRead::Answers(const TableRead& read, std::string_view sql, uint64_t epoch,
                           bool* started) {
  std::vector<std::string> texts;
  texts.reserve(read.equalities.size());
  for (const TableRead::TextEquality& e : read.equalities) texts.push_back(e.text);
  // The one equality whose text changed since the statement before, if
  // only one did.
  size_t changed = texts.size();
  bool same_shape =
      have_before_ && read.all_columns && read.shape == shape_ && texts.size() == texts_.size();
  for (size_t i = 0; same_shape && i < texts.size(); ++i) {
    if (texts[i] == texts_[i]) continue;
    // changed equal to texts.size() means no difference so far; a second difference rules the
    // statement out.
    if (changed != texts.size()) same_shape = false;
    changed = i;
  }
  const bool comes_after =
      same_shape && changed < texts.size() &&
      Clip(texts[changed]) > (active_ ? std::string_view(last_) : Clip(texts_[changed]));
  // A stream stopped here may start anew in the same call: when only the epoch differs and the
  // text still rises, the old rows are dropped and read again.
  if (active_ && !(comes_after && changed == equality_ && epoch == epoch_)) Stop();
  const bool starts = !active_ && comes_after;
  *started = starts;
  if (starts) {
    // Taken while texts_ still holds the statement before, so that Writing has a bound before Rows
    // has answered anything.
    last_ = Clip(texts_[changed]);
    active_ = true;
    equality_ = changed;
    field_ = read.equalities[changed].field;
    epoch_ = epoch;
    conditions_.clear();
    for (size_t t = 0; t < read.terms.size(); ++t) {
      if (t == read.equalities[changed].term) continue;
      if (!conditions_.empty()) conditions_ += " AND ";
      conditions_.append(sql.substr(read.terms[t].begin, read.terms[t].end - read.terms[t].begin));
    }
    batch_.clear();
    pos_ = 0;
    first_batch_ = true;
    exhausted_ = false;
    batch_rows_ = kBatchRows;
  }
  have_before_ = true;
  shape_ = read.shape;
  texts_ = std::move(texts);
  if (!active_) return false;
  asked_ = Clip(texts_[equality_]);
  return true;
}

bool RepeatedRead::KeyOf(const HeldRow& row, std::string_view* key) const {
  const HeldValue& v = row[field_ + 1];
  if (v.kind != HeldValue::kText) return false;
  *key = Clip(v.s);
  return true;
}

bool RepeatedRead::Rows(Connection& db, const TableStatements& sql, const RecordDesc& desc,
                        std::string_view table, std::vector<HeldRow>* rows) {
  rows->clear();
  for (;;) {
    for (; pos_ < batch_.size(); ++pos_) {
      std::string_view key;
      if (!KeyOf(batch_[pos_], &key)) {
        Stop();
        return false;
      }
      const int order = key.compare(asked_);
      if (order < 0) continue;  // a text that no statement asked for
      // The row stays at pos_ for a later statement: asked for B, a batch of B, B, D gives two
      // rows and D waits.
      if (order > 0) {
        last_ = asked_;
        return true;
      }
      rows->push_back(batch_[pos_]);
    }
    if (exhausted_) {
      last_ = asked_;
      return true;
    }
    if (!ReadBatch(db, sql, desc, table)) {
      Stop();
      return false;
    }
  }
}

// The next batch: the first from the text asked on, every later one after
// the last text of the batch before.
bool RepeatedRead::ReadBatch(Connection& db, const TableStatements& sql, const RecordDesc& desc,
                             std::string_view table) {
  const Dialect& dialect = db.dialect();
  std::vector<HeldRow> rows;
  for (;;) {
    const std::string text =
        sql.RowsAfterText(dialect, conditions_, static_cast<int>(field_),
                          QuoteText(first_batch_ ? asked_ : after_), first_batch_, batch_rows_);
    // Run as the operator's statements run, so that a failure leaves the
    // transaction as it was.
    std::unique_ptr<Statement> st;
    if (!db.Prepare(CompareTextsByKeyRule(text, desc, table, dialect), StatementKind::kPassThrough,
                    &st)) {
      return false;
    }
    rows.clear();
    for (;;) {
      bool row = false;
      if (!st->Step(&row)) return false;
      if (!row) break;
      rows.emplace_back();
      HoldRow(*st, &rows.back());
    }
    // Fewer rows than the limit means that none follow, so the last text is complete and the batch
    // is kept whole, even when empty.
    if (rows.size() < batch_rows_) {
      exhausted_ = true;
      break;
    }
    // A full batch may end inside the rows of its last text.
    std::string_view last;
    if (!KeyOf(rows.back(), &last)) return false;
    // A copy, because last may point into a row that the loop removes.
    const std::string cut(last);
    // With a limit of 4 and texts A, B, C, C, both C rows go and after_ becomes B; the next batch
    // reads C again from its first row.
    while (!rows.empty()) {
      std::string_view key;
      if (!KeyOf(rows.back(), &key)) return false;
      if (key != cut) break;
      rows.pop_back();
    }
    if (!rows.empty()) {
      std::string_view key;
      KeyOf(rows.back(), &key);
      after_ = key;
      break;
    }
    // All the rows had one text, so nothing was kept. The same start is read again with twice the
    // limit, 1024 after 512, until the text fits.
    batch_rows_ *= 2;
  }
  batch_ = std::move(rows);
  pos_ = 0;
  first_batch_ = false;
  return true;
}

void RepeatedRead::Writing(std::string_view text) {
  // Later statements ask only for texts after last_: with last_ at M, a write of K leaves the
  // stream running and one of P stops it.
  if (active_ && Clip(text) > std::string_view(last_)) Stop();
}

}  // namespace quirv
