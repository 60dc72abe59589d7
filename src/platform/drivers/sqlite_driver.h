// The SQLite driver.
#ifndef QUIRV_PLATFORM_DRIVERS_SQLITE_DRIVER_H_
#define QUIRV_PLATFORM_DRIVERS_SQLITE_DRIVER_H_

#include <memory>
#include <string>

#include "platform/drivers/driver.h"
#include "platform/drivers/lock_wait.h"

namespace quirv {

struct SqliteOptions {
  bool create = true;                  // create the file when it is missing
  int busy_timeout_ms = LockWaitMs();  // how long to wait for another writer
};

// Opens the SQLite database at `path` (":memory:" for a private one) into
// *connection.
Status OpenSqlite(const std::string& path, const SqliteOptions& options,
                  std::unique_ptr<Connection>* connection);

// The version of the SQLite library linked, such as "3.40.1".
std::string SqliteLibraryVersion();

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_SQLITE_DRIVER_H_
