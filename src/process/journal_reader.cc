#include "process/journal_reader.h"

#include <cassert>
#include <cmath>
#include <string_view>

#include "data/records.h"
#include "platform/errors.h"

namespace quirv::process {
namespace {

std::string Row(int64_t seq) {
  return std::string(zorda::kRunImageTable) + " row SEQ " + std::to_string(seq);
}

// The record as the refusal names it.
std::string Named(const JournalRecord& r) {
  const ImageEntry& e = r.e;
  const std::string of = " of employee " + r.employee;
  switch (e.tag) {
    case ImageTag::kLineDeleted:
      return "line MLQ ID " + std::to_string(e.id) + of + ", deleted by the run";
    case ImageTag::kLineRescaled:
      return "line MLQ ID " + std::to_string(e.id) + of + ", rescaled by the run";
    case ImageTag::kNoveltyPurged:
      return "novelty NVN ID " + std::to_string(e.id) + of + ", purged by the run";
    case ImageTag::kNoveltyAdded:
      return "novelty " + std::to_string(e.consecutivo) + of + ", written by the run";
    case ImageTag::kTotalsAdded:
      return "the dispatch totals record (TEV) written by the run";
    case ImageTag::kEmployee:
      return "employee " + e.text;
    default:
      return "a record after employee " + r.employee;
  }
}

// Why the values of `fields` are not all ones that a run could have read
// into the fields of `desc`; empty when they are. A NULL or a blob, which
// a site's own table may hold where the run read the row, is kept as the
// row stored it and put back so: it is no field's text to judge.
std::string FieldsProblem(const RecordDesc& desc, const std::vector<std::string>& fields,
                          const std::vector<StoredValue::Kind>& kinds) {
  std::string reason;
  for (size_t i = 0; i < desc.size() && i < fields.size(); ++i) {
    if (i < kinds.size() && kinds[i] != StoredValue::Kind::kText) continue;
    const FieldInfo& f = desc.fields()[i];
    if (!FieldTextHeld(f, fields[i], &reason)) {
      return "its " + std::string(f.name) + " holds " + reason;
    }
  }
  return {};
}

// Why record `r` is not one a run writes; empty when it is. `netted`: the
// employee's netted lines since its last net.
std::string RecordProblem(const JournalRecord& r, int64_t* netted) {
  const ImageEntry& e = r.e;
  switch (e.tag) {
    case ImageTag::kEmployee:
      *netted = 0;
      if (e.text.empty()) return "an employee without a code";
      return {};
    case ImageTag::kLineDeleted:
    case ImageTag::kLineRescaled:
    case ImageTag::kNoveltyPurged: {
      if (e.id <= 0) return "its ID is not positive";
      if (e.tag == ImageTag::kLineDeleted) {
        if (!e.Is(DeleteReason::kUnknownConcept) && !e.Is(DeleteReason::kNotPositive) &&
            !e.Is(DeleteReason::kNetted)) {
          return "the reason of its delete is '" + e.text + "', which is none of u, n, x";
        }
        if (e.Is(DeleteReason::kNetted)) *netted += 1;
      }
      if (e.tag == ImageTag::kLineRescaled &&
          (!std::isfinite(e.valor) || !std::isfinite(e.horas))) {
        return "the value or hours it was rescaled to is not a finite number";
      }
      return FieldsProblem(
          e.tag == ImageTag::kNoveltyPurged ? zorda::NvnRecord::Desc() : zorda::MlqRecord::Desc(),
          e.fields, e.kinds);
    }
    case ImageTag::kNoveltyAdded:
      if (e.Is(NoveltyKind::kLine)) {
        if (e.id <= 0) return "the ID of its line is not positive";
        return {};
      }
      if (static_cast<int64_t>(e.links.size()) != *netted) {
        return "it names " + std::to_string(e.links.size()) + " netted lines, and the journal " +
               "holds " + std::to_string(*netted) + " before it";
      }
      for (const auto& [rounded, sign] : e.links) {
        if (!std::isfinite(rounded)) return "a netted line's value is not a finite number";
        if (sign != '+' && sign != '-') return "a netted line's sign is neither + nor -";
      }
      *netted = 0;
      return {};
    case ImageTag::kTotalsAdded:
      return FieldsProblem(zorda::TevRecord::Desc(), e.fields, e.kinds);
    default:
      return "a record of a kind this version does not know ('" +
             std::string(1, static_cast<char>(e.tag)) + "')";
  }
}

}  // namespace

std::string JournalReader::Refusal(const std::string& damage) const {
  return "the journal of run " + std::to_string(run_) + " cannot be trusted: " + damage;
}

Status JournalReader::Open() {
  std::string damage;
  if (Status s = Open(&damage); !s) return s;
  if (!damage.empty()) return Status::Error(kInvalidValue, Refusal(damage));
  return Status::Ok();
}

Status JournalReader::Open(std::string* damage) {
  damage->clear();
  seqs_.clear();
  sizes_.clear();
  images_.reset();
  opened_ = false;
  next_row_ = 0;
  image_.reset();
  const Dialect& d = db_.dialect();
  std::unique_ptr<Statement> st;
  if (Status s = db_.Prepare("SELECT FORMAT, IMAGES, IMAGE_BYTES, FORGOTTEN_AT FROM " +
                                 std::string(zorda::kRunTable) + " WHERE ID = " + d.Placeholder(1),
                             &st);
      !s) {
    return s;
  }
  st->BindInt(1, run_);
  bool row = false;
  if (Status s = st->Step(&row); !s) return s;
  if (!row) {
    *damage = "there is no run " + std::to_string(run_) + " in " + zorda::kRunTable;
    return Status::Ok();
  }
  format_ = st->ColumnInt(0);
  const int64_t images = st->ColumnInt(1);
  const double image_bytes = st->ColumnReal(2);
  const bool forgotten = !st->ColumnText(3).empty();
  st.reset();
  // Forgotten, the journal holds no rows: there is nothing to give.
  if (forgotten) {
    opened_ = true;
    return Status::Ok();
  }
  if (format_ < kOldestJournalFormat || format_ > kJournalFormat) {
    *damage = "it is of format " + std::to_string(format_) + ", which this version of Quirv " +
              "(format " + std::to_string(kJournalFormat) + ") cannot read";
    return Status::Ok();
  }
  checksums_ = format_ >= kChecksumFormat;
  if (checksums_) {
    bool present = false;
    if (Status s = zorda::ImageChecksumColumnPresent(db_, &present); !s) return s;
    if (!present) {
      *damage = std::string(zorda::kRunImageTable) + " has no column SHA256, which a journal " +
                "of format " + std::to_string(format_) + " keeps";
      return Status::Ok();
    }
  }
  const std::string rows_named =
      std::string(zorda::kRunTable) + ".IMAGES (" + std::to_string(images) + ")";
  if (images < 1) {
    *damage = rows_named + " names no image row, and a journaled run keeps one at least";
    return Status::Ok();
  }
  std::vector<int64_t> listed;
  if (Status s = zorda::ListImageRows(db_, run_, &listed); !s) return s;
  int64_t expected = 1;
  for (int64_t seq : listed) {
    if (seq == expected - 1 && seq >= 1) {
      *damage = "two rows of " + std::string(zorda::kRunImageTable) + " are its row SEQ " +
                std::to_string(seq);
      return Status::Ok();
    }
    if (seq < 1 || seq > images) {
      *damage = Row(seq) + " lies outside the rows 1 to " + std::to_string(images) + " that " +
                rows_named + " names";
      return Status::Ok();
    }
    if (seq > expected) break;
    ++expected;
  }
  if (expected <= images) {
    *damage = Row(expected) + " is missing (" + rows_named + " names rows 1 to " +
              std::to_string(images) + ")";
    return Status::Ok();
  }
  seqs_ = std::move(listed);
  images_ = std::make_unique<zorda::ImageRowReader>(db_, run_, checksums_);
  double total = 0;
  std::string text;
  for (size_t i = 0; i < seqs_.size(); ++i) {
    sizes_.push_back(-1);
    if (Status s = ReadRow(i, &text, damage); !s || !damage->empty()) {
      seqs_.clear();
      return s;
    }
    if (text.empty()) {
      *damage = Row(seqs_[i]) + " is empty";
      seqs_.clear();
      return Status::Ok();
    }
    sizes_[i] = static_cast<int64_t>(text.size());
    total += static_cast<double>(text.size());
  }
  if (total != image_bytes) {
    *damage = "its image rows hold " + std::to_string(static_cast<int64_t>(total)) +
              " bytes, and " + zorda::kRunTable + ".IMAGE_BYTES says " +
              std::to_string(image_bytes);
    while (damage->back() == '0') damage->pop_back();
    if (damage->back() == '.') damage->pop_back();
    seqs_.clear();
    return Status::Ok();
  }
  opened_ = true;
  return Status::Ok();
}

Status JournalReader::ReadRow(size_t row, std::string* text, std::string* damage) {
  const int64_t seq = seqs_[row];
  std::string checksum;
  bool found = false;
  if (Status s = images_->Read(seq, text, &checksum, &found); !s) return s;
  if (!found) {
    *damage = Row(seq) + " is gone";
    return Status::Ok();
  }
  // Read again after Open: the same bytes.
  if (sizes_[row] >= 0 && static_cast<int64_t>(text->size()) != sizes_[row]) {
    *damage = Row(seq) + " has changed since it was checked";
    return Status::Ok();
  }
  if (checksums_) {
    if (checksum.empty()) {
      *damage = Row(seq) + " has no checksum (SHA256)";
      return Status::Ok();
    }
    if (zorda::RowChecksum(run_, seq, *text) != checksum) {
      *damage = Row(seq) + " does not match its checksum (SHA256): its bytes, its RUN or its " +
                "SEQ changed after the run wrote it";
      return Status::Ok();
    }
  }
  return Status::Ok();
}

void JournalReader::Rewind() {
  assert(opened_);
  next_row_ = 0;
  image_.reset();
}

void JournalReader::End() {
  next_row_ = seqs_.size();
  image_.reset();
}

Status JournalReader::Next(JournalRecord* record, bool* found) {
  std::string damage;
  if (Status s = Next(record, found, &damage); !s) return s;
  if (!damage.empty()) return Status::Error(kInvalidValue, Refusal(damage));
  return Status::Ok();
}

Status JournalReader::Next(JournalRecord* record, bool* found, std::string* damage) {
  assert(opened_);
  *found = false;
  damage->clear();
  while (!image_ || image_->AtEnd()) {
    image_.reset();
    if (next_row_ >= seqs_.size()) return Status::Ok();
    const size_t row = next_row_++;
    if (Status s = ReadRow(row, &text_, damage); !s || !damage->empty()) {
      End();
      return s;
    }
    image_.emplace(text_);
    employee_.clear();
    netted_ = 0;
    given_ = 0;
  }
  // Named only when something is wrong.
  const auto row = [&] { return Row(seqs_[next_row_ - 1]); };
  if (!image_->Next(&record->e)) {
    *damage = row() + ": a record is not well formed (" +
              (image_->error().empty() ? std::string("it ends early") : image_->error()) + ")";
    End();
    return Status::Ok();
  }
  if (record->e.tag == ImageTag::kEmployee) {
    employee_ = record->e.text;
  } else if (given_ == 0) {
    *damage = row() + " does not start with an employee";
    End();
    return Status::Ok();
  }
  record->employee = employee_;
  if (const std::string problem = RecordProblem(*record, &netted_); !problem.empty()) {
    *damage =
        row() + ", record " + std::to_string(given_ + 1) + " (" + Named(*record) + "): " + problem;
    End();
    return Status::Ok();
  }
  ++given_;
  *found = true;
  return Status::Ok();
}

}  // namespace quirv::process
