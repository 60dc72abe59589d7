/*
 * Keeps the entries back to back in one byte vector and moves them only through the one-entry
 * buffer.
 */
#include "platform/files/memory_queue.h"

#include <cstring>

#include "platform/errors.h"

namespace quirv {

MemoryQueue::MemoryQueue(size_t entry_size) : entry_size_(entry_size), buffer_(entry_size, 0) {}

void MemoryQueue::Get(size_t position) {
  if (position < 1 || position > Records()) {
    SetError(kEntryNotFound);
    return;
  }
  // Position 3 with 8-byte entries copies from byte 16.
  std::memcpy(buffer_.data(), entries_.data() + (position - 1) * entry_size_, entry_size_);
  ClearError();
}

void MemoryQueue::Add() {
  entries_.insert(entries_.end(), buffer_.begin(), buffer_.end());
  ClearError();
}

void MemoryQueue::Free() {
  entries_.clear();
  // clear alone keeps the capacity.
  entries_.shrink_to_fit();
  ClearError();
}

}  // namespace quirv
