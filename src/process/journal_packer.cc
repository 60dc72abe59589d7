#include "process/journal_packer.h"

#include <cassert>
#include <cstring>
#include <type_traits>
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

// The bytes of a field other than a text, as Flatten keeps them.
size_t RawSize(FieldType type) {
  static_assert(std::is_trivially_copyable_v<Date> && std::is_trivially_copyable_v<Time> &&
                std::is_trivially_copyable_v<Decimal14_2>);
  switch (type) {
    case FieldType::kReal:
      return sizeof(double);
    case FieldType::kLong:
      return sizeof(int32_t);
    case FieldType::kShort:
      return sizeof(int16_t);
    case FieldType::kByte:
      return sizeof(uint8_t);
    case FieldType::kDate:
      return sizeof(Date);
    case FieldType::kTime:
      return sizeof(Time);
    case FieldType::kDecimal:
      return sizeof(Decimal14_2);
    case FieldType::kCText:
    case FieldType::kText:
      break;
  }
  assert(false && "a text has no fixed size");
  return 0;
}

const std::vector<StoredText> kNoneStored;

}  // namespace

void ImagePacker::Start(const RecordDesc* mlq, const RecordDesc* nvn, const RecordDesc* tev,
                        int64_t run) {
  assert(!started());
  assert(mlq == &zorda::MlqRecord::Desc() && nvn == &zorda::NvnRecord::Desc() &&
         tev == &zorda::TevRecord::Desc());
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
  if (batch_->events.size() >= kBatchEvents) Hand();
  Batch::Event& e = batch_->events.emplace_back();
  e.tag = tag;
  return e;
}

void ImagePacker::NoteStored(const std::vector<StoredText>& stored) {
  if (stored.empty()) return;
  batch_->stored.emplace_back(batch_->events.size() - 1, stored);
}

uint32_t ImagePacker::Flatten(const RecordDesc& desc, const void* record) {
  std::string& out = batch_->records;
  const size_t at = out.size();
  assert(at <= UINT32_MAX);
  for (const FieldInfo& f : desc.fields()) {
    const void* p = f.locate(const_cast<void*>(record));
    if (f.is_text()) {
      const std::string_view text = f.get_text(p);
      assert(text.size() <= 0xFFFF);
      const char len[2] = {static_cast<char>(text.size() & 0xFF),
                           static_cast<char>(text.size() >> 8)};
      out.append(len, 2);
      out.append(text);
    } else {
      out.append(static_cast<const char*>(p), RawSize(f.type));
    }
  }
  return static_cast<uint32_t>(at);
}

void ImagePacker::Unflatten(const RecordDesc& desc, const Batch& batch, uint32_t at,
                            void* record) {
  const char* in = batch.records.data() + at;
  for (const FieldInfo& f : desc.fields()) {
    void* p = f.locate(record);
    if (f.is_text()) {
      const size_t len = static_cast<unsigned char>(in[0]) |
                         (static_cast<size_t>(static_cast<unsigned char>(in[1])) << 8);
      f.set_text(p, std::string_view(in + 2, len));
      in += 2 + len;
    } else {
      const size_t size = RawSize(f.type);
      std::memcpy(p, in, size);
      in += size;
    }
  }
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
  e.at = Flatten(*mlq_, &line);
  NoteStored(stored);
}

void ImagePacker::LineRescaling(int64_t id, const zorda::MlqRecord& line,
                                const std::vector<StoredText>& stored) {
  Batch::Event& e = Note(kRescaling);
  e.id = id;
  e.at = Flatten(*mlq_, &line);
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
  e.at = Flatten(*nvn_, &novelty);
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
  e.at = Flatten(*nvn_, &novelty);
}

void ImagePacker::NetNoveltyAdded(const zorda::NvnRecord& novelty) {
  Batch::Event& e = Note(kNetNovelty);
  e.at = Flatten(*nvn_, &novelty);
}

void ImagePacker::TotalsAdded(const zorda::TevRecord& totals) {
  Batch::Event& e = Note(kTotals);
  e.at = Flatten(*tev_, &totals);
}

void ImagePacker::Hand() {
  std::unique_ptr<Batch> next;
  {
    std::unique_lock<std::mutex> lock(mu_);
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
        Unflatten(*mlq_, batch, e.at, &line_);
        row_.Tag(ImageTag::kLineDeleted);
        row_.Str(std::string_view(&e.c, 1));
        row_.Int(e.id);
        row_.Record(kSlotMlq, *mlq_, &line_, false, *stored);
        break;
      case kRescaling:
        Unflatten(*mlq_, batch, e.at, &line_);
        row_.Tag(ImageTag::kLineRescaled);
        row_.Int(e.id);
        row_.Record(kSlotMlq, *mlq_, &line_, false, *stored);
        break;
      case kRescaled:
        row_.Real(e.a);
        row_.Real(e.b);
        break;
      case kPurged:
        Unflatten(*nvn_, batch, e.at, &novelty_);
        row_.Tag(ImageTag::kNoveltyPurged);
        row_.Int(e.id);
        row_.Record(kSlotNvn, *nvn_, &novelty_, false, *stored);
        break;
      case kNetted:
        net_.Real(e.a);
        net_.Str(std::string_view(&e.c, 1));
        net_lines_ += 1;
        break;
      case kLineNovelty: {
        Unflatten(*nvn_, batch, e.at, &novelty_);
        const zorda::NvnRecord& novelty = novelty_;
        row_.Tag(ImageTag::kNoveltyAdded);
        row_.Str(Letter(NoveltyKind::kLine));
        row_.Int(e.id);
        row_.Int(static_cast<int64_t>(novelty.CONSECUTIVO));
        row_.Hash(*nvn_, &novelty);
        break;
      }
      case kNetNovelty: {
        Unflatten(*nvn_, batch, e.at, &novelty_);
        const zorda::NvnRecord& novelty = novelty_;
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
        Unflatten(*tev_, batch, e.at, &totals_);
        row_.Tag(ImageTag::kTotalsAdded);
        row_.Record(kSlotTev, *tev_, &totals_, /*as_written=*/true);
        break;
      default:
        assert(false && "a tag the packer does not know");
        break;
    }
  }
}

}  // namespace quirv::process
