/*
 * Keeps one error record per thread and turns codes and statuses into it. Each setter replaces all
 * four parts of the record, so details of an earlier driver error never stay beside a newer error.
 * The readers return what the calling thread's last setter left.
 */
#include "platform/errors.h"

#include "platform/status.h"

namespace quirv {
namespace {

struct ErrorState {
  int code = 0;
  std::string text;
  std::string file_code;
  std::string file_text;
};

// The record is built at a thread's first call, with code 0 and empty texts. The string readers
// hand out references into it, so a later setter on that thread changes what they show.
ErrorState& State() {
  thread_local ErrorState state;
  return state;
}

}  // namespace

int ErrorCode() { return State().code; }
const std::string& Error() { return State().text; }
const std::string& FileErrorCode() { return State().file_code; }
const std::string& FileError() { return State().file_text; }

std::string_view ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "";
    case kFileNotFound:
      return "File Not Found";
    case kAccessDenied:
      return "Access Denied";
    case kEntryNotFound:
      return "Entry Not Found";
    case kRecordNotAvailable:
      return "Record Not Available";
    case kRecordNotFound:
      return "Record Not Found";
    case kFileNotOpen:
      return "File Not Open";
    case kInvalidValue:
      return "Invalid Field Value";
    case kInvalidStoredValue:
      return "Invalid Stored Value";
    case kDriverError:
      return "File System Error";
    default:
      return "Unknown Error";
  }
}

void ClearError() {
  ErrorState& s = State();
  s.code = 0;
  s.text.clear();
  s.file_code.clear();
  s.file_text.clear();
}

// With kNoError the text is empty, which leaves the same state as ClearError.
void SetError(int code) { SetError(code, ErrorText(code)); }

void SetError(int code, std::string_view text) {
  ErrorState& s = State();
  s.code = code;
  s.text.assign(text);
  s.file_code.clear();
  s.file_text.clear();
}

void SetDriverError(std::string_view driver_code, std::string_view driver_text) {
  ErrorState& s = State();
  s.code = kDriverError;
  s.text.assign(ErrorText(kDriverError));
  s.file_code.assign(driver_code);
  s.file_text.assign(driver_text);
}

void SetError(const Status& status) {
  if (status.ok()) {
    // The status's detail becomes the database's code and its message the database's text; Error()
    // then gives only the standard text for code 90.
    ClearError();
  } else if (status.code() == kDriverError) {
    SetDriverError(status.detail(), status.message());
  } else {
    SetError(status.code(), status.message());
  }
}

}  // namespace quirv
