// The PostgreSQL driver, on libpq.
#ifndef QUIRV_PLATFORM_DRIVERS_POSTGRES_POSTGRES_DRIVER_H_
#define QUIRV_PLATFORM_DRIVERS_POSTGRES_POSTGRES_DRIVER_H_

#include <memory>
#include <string>

#include "platform/drivers/driver.h"

namespace quirv {

// Connects to the PostgreSQL database named by `uri`, a connection URI
// ("postgresql://user:password@host:port/database") or a libpq keyword
// string ("host=... dbname=..."), into *connection. Its statements wait
// LockWaitMs() for a lock that another session holds (lock_timeout). Refuses a connection
// whose search_path names no schema that exists. Texts of errors name the
// host and the database, never the password; errors from the server carry
// its message and SQLSTATE.
Status OpenPostgres(const std::string& uri, std::unique_ptr<Connection>* connection);

// The version of the libpq library linked, such as "15.10".
std::string LibpqVersion();

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_POSTGRES_POSTGRES_DRIVER_H_
