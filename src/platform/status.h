// The outcome of an operation of the drivers, the session and the schema:
// success, or a runtime error code with its text and, when the database
// refused, the database's own code for it.
//
// The steps of the process do not see a Status: they ask for the thread's
// last error (errors.h), which the data files set from one.
#ifndef QUIRV_PLATFORM_STATUS_H_
#define QUIRV_PLATFORM_STATUS_H_

#include <string>
#include <utility>

#include "platform/errors.h"

namespace quirv {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  static Status Ok() { return Status(); }
  // A runtime error: `code` is one of errors.h's codes, never 0.
  static Status Error(int code, std::string message) {
    return Status(code, std::move(message), std::string());
  }
  // The database refused: `message` is its text, `detail` its own code
  // for the failure (an SQLSTATE, SQLite's extended result code).
  static Status Database(std::string message, std::string detail) {
    return Status(kDriverError, std::move(message), std::move(detail));
  }

  bool ok() const { return code_ == 0; }
  explicit operator bool() const { return ok(); }
  // 0 on success.
  int code() const { return code_; }
  // Empty on success.
  const std::string& message() const { return message_; }
  // The database's code; empty unless the database refused.
  const std::string& detail() const { return detail_; }

 private:
  Status(int code, std::string message, std::string detail)
      : code_(code), message_(std::move(message)), detail_(std::move(detail)) {}

  int code_ = 0;
  std::string message_;
  std::string detail_;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_STATUS_H_
