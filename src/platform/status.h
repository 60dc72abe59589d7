// The outcome of an operation of the drivers, the session, the schema and
// the host: success, or a runtime error code with its text and, when the
// database refused, the database's own code for it.
//
// Every operation below the data files that can fail returns a Status, and
// nothing else tells why it failed; what it yields on success comes back
// through out-parameters, which it leaves as its contract says on failure.
// The steps of the process do not see a Status: they ask for the thread's
// last error (errors.h), which the data files set from one.
//
// A Status that is OK holds nothing but a null pointer: making, moving,
// testing and destroying it allocates nothing, so it costs nothing on a
// path taken once a row. Only a failure allocates its texts.
#ifndef QUIRV_PLATFORM_STATUS_H_
#define QUIRV_PLATFORM_STATUS_H_

#include <cassert>
#include <memory>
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
    assert(code != 0);
    return Status(code, std::move(message), std::string());
  }
  // The database refused: `message` is its text, `detail` its own code
  // for the failure (an SQLSTATE, SQLite's extended result code).
  static Status Database(std::string message, std::string detail) {
    return Status(kDriverError, std::move(message), std::move(detail));
  }

  Status(const Status& other)
      : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) state_ = other.state_ ? std::make_unique<State>(*other.state_) : nullptr;
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;
  ~Status() = default;

  bool ok() const { return state_ == nullptr; }
  explicit operator bool() const { return ok(); }
  // 0 on success.
  int code() const { return state_ ? state_->code : 0; }
  // Empty on success.
  const std::string& message() const { return state_ ? state_->message : Empty(); }
  // The database's code; empty unless the database refused.
  const std::string& detail() const { return state_ ? state_->detail : Empty(); }

 private:
  struct State {
    int code;
    std::string message;
    std::string detail;
  };

  Status(int code, std::string message, std::string detail)
      : state_(std::make_unique<State>(State{code, std::move(message), std::move(detail)})) {}
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<State> state_;  // nullptr: success
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_STATUS_H_
