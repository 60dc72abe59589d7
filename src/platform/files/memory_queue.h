// Memory queues: ordered lists of fixed-layout entries with one buffer of
// that layout.
#ifndef QUIRV_PLATFORM_FILES_MEMORY_QUEUE_H_
#define QUIRV_PLATFORM_FILES_MEMORY_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quirv {

class MemoryQueue {
 public:
  explicit MemoryQueue(size_t entry_size);
  MemoryQueue(const MemoryQueue&) = delete;
  MemoryQueue& operator=(const MemoryQueue&) = delete;

  size_t entry_size() const { return entry_size_; }
  uint8_t* buffer() { return buffer_.data(); }
  const uint8_t* buffer() const { return buffer_.data(); }

  // Number of entries.
  size_t Records() const { return entries_.size() / entry_size_; }
  // Copies the entry at `position` (1 = first) into the buffer. Out of
  // range: kEntryNotFound and the buffer unchanged.
  void Get(size_t position);
  // Appends a copy of the buffer.
  void Add();
  // Removes every entry; the buffer is kept.
  void Free();

 private:
  size_t entry_size_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> entries_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_MEMORY_QUEUE_H_
