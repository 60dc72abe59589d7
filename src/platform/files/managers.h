// The class library's managers over the runtime's files.
#ifndef QUIRV_PLATFORM_FILES_MANAGERS_H_
#define QUIRV_PLATFORM_FILES_MANAGERS_H_

#include "platform/files/file.h"

namespace quirv {

// Opens and closes a file on behalf of the procedures that use it. Opens are
// counted: the file closes when the last user closes it.
class RelationManager {
 public:
  explicit RelationManager(File* file) : file_(file) {}
  RelationManager(const RelationManager&) = delete;
  RelationManager& operator=(const RelationManager&) = delete;

  // Opens the file for reading and writing, shared with others, unless it
  // is open already. The outcome is in the last error.
  void Open();
  // Ends one use; the file closes when no use is left.
  void Close();
  File& file() const { return *file_; }

 private:
  File* file_;
  int uses_ = 0;
};

// Record-level access to a file for the procedures that use it.
class FileManager {
 public:
  explicit FileManager(File* file) : file_(file) {}
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // Reads the next record of the file's sequence (or of its pass-through
  // result) into the buffer: 0 when a record was read, the error code when
  // there is none or the read failed.
  int Next();
  File& file() const { return *file_; }

 private:
  File* file_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_MANAGERS_H_
