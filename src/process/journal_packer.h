// Packs the run journal's image rows (journal_image.h) beside the run.
//
// The run's thread only notes what happened: each capture copies the
// record buffer as it stands, with the few numbers that go with it, into
// a batch. A worker thread of its own turns the batches, in the order
// they were noted, into image rows with ImageWriter. The rows are the same
// texts, split at the same employees, as packing each record where it was
// noted would give: the worker keeps the one writer and starts a row at an
// employee once the row before holds kRowBytes.
//
// The worker also computes each row's checksum (RowChecksum,
// data/journal_tables.h), numbering the rows from 1 as they are written.
// The run thread takes the finished rows back (TakeRows) and writes them
// itself, so that only it ever uses the connection. At most a few batches
// wait for the worker; a run that notes faster than the worker packs
// waits for it. Batches are used again once packed, their records with
// them, so that copying a record into one reuses the texts' room.
#ifndef QUIRV_PROCESS_JOURNAL_PACKER_H_
#define QUIRV_PROCESS_JOURNAL_PACKER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "data/records.h"
#include "platform/files/stored_value.h"
#include "platform/records/field.h"
#include "process/journal_image.h"

namespace quirv::process {

// A row of the image table is started at an employee once the row before
// holds this many bytes: a few hundred statements for a payroll of
// millions of lines, and little memory.
inline constexpr size_t kRowBytes = 256 * 1024;

// A finished image row: its IMAGE and its SHA256.
struct PackedRow {
  std::string image;
  std::string checksum;
};

class ImagePacker {
 public:
  ImagePacker() = default;
  ImagePacker(const ImagePacker&) = delete;
  ImagePacker& operator=(const ImagePacker&) = delete;
  ~ImagePacker() { Stop(); }

  // Starts packing for run number `run`, whose records are described by
  // `mlq`, `nvn` and `tev`. REQUIRES: not started.
  void Start(const RecordDesc* mlq, const RecordDesc* nvn, const RecordDesc* tev, int64_t run = 0);
  // Forgets everything noted and packed, and stops the worker. Does
  // nothing when not started.
  void Stop();
  bool started() const { return worker_.joinable(); }

  // What the run noted, in order (journal.h names each). REQUIRES of
  // each: started(). Employee starts the records of `code`; the caller
  // notes it only when the employee changes.
  void Employee(std::string_view code);
  void LineGone(DeleteReason reason, int64_t id, const zorda::MlqRecord& line,
                const std::vector<StoredText>& stored);
  void LineRescaling(int64_t id, const zorda::MlqRecord& line,
                     const std::vector<StoredText>& stored);
  void LineRescaled(double valor, double horas);
  void NoveltyPurged(int64_t id, const zorda::NvnRecord& novelty,
                     const std::vector<StoredText>& stored);
  void LineNetted(double rounded, bool earning);
  void WriteSkipped();
  void LineNoveltyAdded(int64_t line_id, const zorda::NvnRecord& novelty);
  void NetNoveltyAdded(const zorda::NvnRecord& novelty);
  void TotalsAdded(const zorda::TevRecord& totals);

  // Appends the rows packed so far to *rows, in order, and forgets them.
  // `last`: packs everything noted first, the last row included; nothing
  // may be noted after. REQUIRES: started().
  void TakeRows(std::vector<PackedRow>* rows, bool last);

 private:
  // What the run noted, in order. A record noted is kept in the batch's
  // list of its table, the event naming it by its place there.
  struct Batch {
    struct Event {
      char tag;
      char c;        // D: the reason; a netted line: its sign
      int64_t id;    // D, R, P: the row's ID; a line's novelty: its line's
      double a, b;   // R after the rewrite: valor, horas; netted: a
      uint32_t at;   // the record's place, or the code's offset in `codes`
      uint32_t len;  // E: the code's length
    };
    std::vector<Event> events;
    std::vector<zorda::MlqRecord> lines;
    std::vector<zorda::NvnRecord> novelties;
    std::vector<zorda::TevRecord> totals;
    size_t line_count = 0, novelty_count = 0, totals_count = 0;
    std::string codes;
    // The texts as stored of the records that have any, by event.
    std::vector<std::pair<size_t, std::vector<StoredText>>> stored;

    void Reset() {
      events.clear();
      line_count = novelty_count = totals_count = 0;
      codes.clear();
      stored.clear();
    }
  };

  // Hands the batch being noted to the worker once it holds this many
  // events.
  static constexpr size_t kBatchEvents = 1024;
  // The worker's queue holds at most this many batches.
  static constexpr size_t kQueuedBatches = 3;

  Batch::Event& Note(char tag);
  void NoteStored(const std::vector<StoredText>& stored);
  // Hands the batch to the worker, and takes a packed one to note into.
  void Hand();
  void Work();
  // Packs the records of `batch`, appending the rows it finishes to
  // *finished.
  void Pack(const Batch& batch, std::vector<PackedRow>* finished);
  // Appends the row being packed, with its checksum, to *finished.
  void FinishRow(std::vector<PackedRow>* finished);

  const RecordDesc* mlq_ = nullptr;
  const RecordDesc* nvn_ = nullptr;
  const RecordDesc* tev_ = nullptr;
  std::unique_ptr<Batch> batch_;

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Batch>> queued_;  // for the worker
  std::vector<std::unique_ptr<Batch>> spare_;  // packed, to be used again
  std::vector<PackedRow> rows_;                // packed, for the run thread
  // Whether rows_ holds any: the run thread asks at every employee, and
  // takes the lock only when there are rows to take.
  std::atomic<bool> rows_waiting_{false};
  bool last_ = false;                          // the last batch is queued
  bool done_ = false;                          // the worker packed it
  bool stop_ = false;
  std::thread worker_;

  // The worker's: the row being packed, and the netted lines of the
  // employee since its last net novelty.
  ImageWriter row_;
  int64_t run_ = 0;
  int64_t seq_ = 0;  // of the last row finished
  ImageWriter net_;
  int64_t net_lines_ = 0;
};

}  // namespace quirv::process

#endif  // QUIRV_PROCESS_JOURNAL_PACKER_H_
