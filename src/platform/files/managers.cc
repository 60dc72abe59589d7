/*
 * Counts the uses of a file around its open and close, and turns the outcome of a read into a
 * returned code.
 */
#include "platform/files/managers.h"

#include "platform/errors.h"

namespace quirv {

void RelationManager::Open() {
  if (!file_->is_open()) {
    uses_ = 0;
    file_->Open(kReadWrite | kDenyNone);
    // A failed open leaves uses_ at 0.
    if (ErrorCode() != 0) return;
  } else {
    ClearError();
  }
  ++uses_;
}

void RelationManager::Close() {
  if (uses_ > 0) --uses_;
  if (uses_ == 0) {
    file_->Close();
  } else {
    ClearError();
  }
}

int FileManager::Next() {
  file_->Next();
  return ErrorCode();
}

}  // namespace quirv
