// The runtime's last error. Every file operation sets it, to zero on
// success; the caller asks for it right after the operation. The last error
// belongs to the calling thread.
#ifndef QUIRV_PLATFORM_ERRORS_H_
#define QUIRV_PLATFORM_ERRORS_H_

#include <string>
#include <string_view>

namespace quirv {

class Status;

enum ErrorCodes : int {
  kNoError = 0,
  kFileNotFound = 2,         // the table does not exist
  kAccessDenied = 5,         // the file is held by another writer
  kEntryNotFound = 30,       // no queue entry at that position
  kRecordNotAvailable = 33,  // no current record, or the end of a sequence
  kRecordNotFound = 35,      // a get found no record with that key
  kFileNotOpen = 37,
  kInvalidValue = 75,        // a value that the field cannot store
  kInvalidStoredValue = 76,  // a stored value that the record cannot hold exactly
  kDriverError = 90,         // the database driver reported an error
};

// The last error code of the calling thread; 0 when the last operation
// succeeded.
int ErrorCode();
// Its text: empty when there is no error.
const std::string& Error();
// The database's own code (an SQLSTATE, SQLite's extended result code)
// and text for the last driver error (code 90), empty otherwise.
const std::string& FileErrorCode();
const std::string& FileError();

// The standard text of a runtime error code.
std::string_view ErrorText(int code);

// Used by the runtime's operations.
void ClearError();
void SetError(int code);
void SetError(int code, std::string_view text);
// The database refused: code 90, with the database's code and text.
void SetDriverError(std::string_view driver_code, std::string_view driver_text);
// The last error as `status` says: a refusal of the database as
// SetDriverError, any other failure as SetError, success as ClearError.
void SetError(const Status& status);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_ERRORS_H_
