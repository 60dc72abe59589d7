#include "process/journal_packer.h"

#include <cassert>
#include <utility>

#include "data/journal_tables.h"

namespace quirv::process {
namespace {

// The tags of a batch's events; the records' own tags where they match.
enum : char {
  kEmployee = static_cast<char>(ImageTag::kEmployee),
  kGone = static_cast<char>(ImageTag::kLineDeleted),
  kRescaling = static_cast<char>(ImageTag::kLineRescaled),
  kRescaled = 'r',
  kPurged = static_cast<char>(ImageTag::kNoveltyPurged),
  kNetted = 'x',
  kLineNovelty = 'l',
  kNetNovelty = 'n',
  kTotals = static_cast<char>(ImageTag::kTotalsAdded),
  kKept = static_cast<char>(ImageTag::kKept),
};

// Copies `record` into the next place of `list`, into the record already
// there when there is one (its texts keep their room), and returns the
// place.
template <class R>
uint32_t Keep(std::vector<R>* list, size_t* count, const R& record) {
  // `count` tells how many places are in use, not the list's size: after Reset it is 0 while the
  // old records remain. With 5 records left over, places 0 to 4 are overwritten and the sixth
  // record is appended.
  if (*count < list->size()) {
    (*list)[*count] = record;
  } else {
    list->push_back(record);
  }
  return static_cast<uint32_t>((*count)++);
}

const std::vector<StoredText> kNoneStored;

}  // namespace

void ImagePacker::Start(const RecordDesc* mlq, const RecordDesc* nvn, const RecordDesc* tev,
                        int64_t run) {
  assert(!started());
  run_ = run;
  seq_ = 0;
  mlq_ = mlq;
  nvn_ = nvn;
  tev_ = tev;
  batch_ = std::make_unique<Batch>();
  worker_ = std::thread([this] { Work(); });
}

void ImagePacker::Stop() {
  if (!started()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
  batch_.reset();
  queued_.clear();
  spare_.clear();
  rows_.clear();
  rows_waiting_.store(false, std::memory_order_relaxed);
  last_ = done_ = stop_ = false;
  row_.Clear();
  net_.Clear();
  net_lines_ = 0;
}

ImagePacker::Batch::Event& ImagePacker::Note(char tag) {
  assert(started());
  // A full batch leaves with the next note, not the one that fills it, so NoteStored still finds
  // its event last in batch_. This call may replace batch_, so a place in its lists may be taken
  // only after Note.
  if (batch_->events.size() >= kBatchEvents) Hand();
  Batch::Event& e = batch_->events.emplace_back();
  e.tag = tag;
  return e;
}

void ImagePacker::NoteStored(const std::vector<StoredText>& stored) {
  if (stored.empty()) return;
  // The index is that of the event just noted, so the list ascends by event, as Pack needs.
  batch_->stored.emplace_back(batch_->events.size() - 1, stored);
}

void ImagePacker::Employee(std::string_view code) {
  Batch::Event& e = Note(kEmployee);
  e.at = static_cast<uint32_t>(batch_->codes.size());
  e.len = static_cast<uint32_t>(code.size());
  batch_->codes.append(code);
}

void ImagePacker::LineGone(DeleteReason reason, int64_t id, const zorda::MlqRecord& line,
                           const std::vector<StoredText>& stored) {
  Batch::Event& e = Note(kGone);
  e.c = static_cast<char>(reason);
  e.id = id;
  e.at = Keep(&batch_->lines, &batch_->line_count, line);
  NoteStored(stored);
}

void ImagePacker::LineRescaling(int64_t id, const zorda::MlqRecord& line,
                                const std::vector<StoredText>& stored) {
  Batch::Event& e = Note(kRescaling);
  e.id = id;
  e.at = Keep(&batch_->lines, &batch_->line_count, line);
  NoteStored(stored);
}

void ImagePacker::LineRescaled(double valor, double horas) {
  Batch::Event& e = Note(kRescaled);
  e.a = valor;
  e.b = horas;
}

void ImagePacker::NoveltyPurged(int64_t id, const zorda::NvnRecord& novelty,
                                const std::vector<StoredText>& stored) {
  Batch::Event& e = Note(kPurged);
  e.id = id;
  e.at = Keep(&batch_->novelties, &batch_->novelty_count, novelty);
  NoteStored(stored);
}

void ImagePacker::LineNetted(double rounded, bool earning) {
  Batch::Event& e = Note(kNetted);
  e.a = rounded;
  e.c = earning ? '+' : '-';
}

void ImagePacker::WriteSkipped() { Note(kKept); }

void ImagePacker::LineNoveltyAdded(int64_t line_id, const zorda::NvnRecord& novelty) {
  Batch::Event& e = Note(kLineNovelty);
  e.id = line_id;
  e.at = Keep(&batch_->novelties, &batch_->novelty_count, novelty);
}

void ImagePacker::NetNoveltyAdded(const zorda::NvnRecord& novelty) {
  Batch::Event& e = Note(kNetNovelty);
  e.at = Keep(&batch_->novelties, &batch_->novelty_count, novelty);
}

void ImagePacker::TotalsAdded(const zorda::TevRecord& totals) {
  Batch::Event& e = Note(kTotals);
  e.at = Keep(&batch_->totals, &batch_->totals_count, totals);
}

void ImagePacker::Hand() {
  std::unique_ptr<Batch> next;
  {
    std::unique_lock<std::mutex> lock(mu_);
    // The batch being packed has already left the queue, so three can wait here while a fourth is
    // packed.
    changed_.wait(lock, [this] { return queued_.size() < kQueuedBatches; });
    queued_.push_back(std::move(batch_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  batch_ = next ? std::move(next) : std::make_unique<Batch>();
}

void ImagePacker::TakeRows(std::vector<PackedRow>* rows, bool last) {
  assert(started());
  if (!last && !rows_waiting_.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(mu_);
  if (last) {
    queued_.push_back(std::move(batch_));
    last_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
  }
  for (PackedRow& row : rows_) rows->push_back(std::move(row));
  rows_.clear();
  rows_waiting_.store(false, std::memory_order_relaxed);
}

void ImagePacker::Work() {
  std::vector<PackedRow> finished;
  for (;;) {
    std::unique_ptr<Batch> batch;
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(mu_);
      changed_.wait(lock, [this] { return stop_ || (!done_ && !queued_.empty()); });
      if (stop_) return;
      batch = std::move(queued_.front());
      queued_.pop_front();
      last = last_ && queued_.empty();
    }
    changed_.notify_all();
    finished.clear();
    Pack(*batch, &finished);
    if (last && row_.size() > 0) FinishRow(&finished);
    batch->Reset();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (PackedRow& row : finished) rows_.push_back(std::move(row));
      if (!rows_.empty()) rows_waiting_.store(true, std::memory_order_release);
      spare_.push_back(std::move(batch));
      if (last) done_ = true;
    }
    changed_.notify_all();
  }
}

void ImagePacker::FinishRow(std::vector<PackedRow>* finished) {
  PackedRow& row = finished->emplace_back();
  row.image = row_.text();
  row.checksum = zorda::RowChecksum(run_, ++seq_, row.image);
  row_.Clear();
}

void ImagePacker::Pack(const Batch& batch, std::vector<PackedRow>* finished) {
  auto next_stored = batch.stored.begin();
  for (size_t i = 0; i < batch.events.size(); ++i) {
    const Batch::Event& e = batch.events[i];
    const std::vector<StoredText>* stored = &kNoneStored;
    if (next_stored != batch.stored.end() && next_stored->first == i) {
      stored = &next_stored->second;
      ++next_stored;
    }
    switch (e.tag) {
      case kEmployee:
        if (row_.size() >= kRowBytes) FinishRow(finished);
        net_.Clear();
        net_lines_ = 0;
        row_.Tag(ImageTag::kEmployee);
        row_.Str(std::string_view(batch.codes).substr(e.at, e.len));
        break;
      case kGone:
        row_.Tag(ImageTag::kLineDeleted);
        row_.Str(std::string_view(&e.c, 1));
        row_.Int(e.id);
        row_.Record(kSlotMlq, *mlq_, &batch.lines[e.at], false, *stored);
        break;
      case kRescaling:
        row_.Tag(ImageTag::kLineRescaled);
        row_.Int(e.id);
        row_.Record(kSlotMlq, *mlq_, &batch.lines[e.at], false, *stored);
        break;
      case kRescaled:
        row_.Real(e.a);
        row_.Real(e.b);
        break;
      case kPurged:
        row_.Tag(ImageTag::kNoveltyPurged);
        row_.Int(e.id);
        row_.Record(kSlotNvn, *nvn_, &batch.novelties[e.at], false, *stored);
        break;
      case kNetted:
        net_.Real(e.a);
        net_.Str(std::string_view(&e.c, 1));
        net_lines_ += 1;
        break;
      case kLineNovelty: {
        const zorda::NvnRecord& novelty = batch.novelties[e.at];
        row_.Tag(ImageTag::kNoveltyAdded);
        row_.Str(Letter(NoveltyKind::kLine));
        row_.Int(e.id);
        row_.Int(static_cast<int64_t>(novelty.CONSECUTIVO));
        row_.Hash(*nvn_, &novelty);
        break;
      }
      case kNetNovelty: {
        const zorda::NvnRecord& novelty = batch.novelties[e.at];
        row_.Tag(ImageTag::kNoveltyAdded);
        row_.Str(Letter(NoveltyKind::kNet));
        row_.Int(net_lines_);
        row_.Append(net_);
        row_.Int(static_cast<int64_t>(novelty.CONSECUTIVO));
        row_.Hash(*nvn_, &novelty);
        net_.Clear();
        net_lines_ = 0;
        break;
      }
      case kKept:
        row_.Tag(ImageTag::kKept);
        break;
      case kTotals:
        row_.Tag(ImageTag::kTotalsAdded);
        row_.Record(kSlotTev, *tev_, &batch.totals[e.at], /*as_written=*/true);
        break;
      default:
        assert(false && "a tag the packer does not know");
        break;
    }
  }
}

}  // namespace quirv::process
