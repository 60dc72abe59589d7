// The PostgreSQL driver, on libpq.
#ifndef QUIRV_PLATFORM_POSTGRES_DRIVER_H_
#define QUIRV_PLATFORM_POSTGRES_DRIVER_H_

#include <memory>
#include <string>

#include "platform/driver.h"

namespace quirv {

// How long a run waits for another run or writer before it gives up.
constexpr int kPostgresLockWaitMs = 10000;

// Connects to the PostgreSQL database named by the URI `uri`
// ("postgresql://user:password@host:port/database"). Texts of errors name
// the host and the database, never the password. The connection goes
// into *connection.
Status OpenPostgres(const std::string& uri, std::unique_ptr<Connection>* connection);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_POSTGRES_DRIVER_H_
