#include "platform/driver.h"
#include "platform/sqlite_driver.h"

namespace quirv {

std::unique_ptr<Connection> OpenDatabase(const std::string& target,
                                         std::string* error) {
  if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) {
    if (error != nullptr) {
      *error = "this build of Quirv has no PostgreSQL driver";
    }
    return nullptr;
  }
  return OpenSqlite(target, SqliteOptions{}, error);
}

}  // namespace quirv
