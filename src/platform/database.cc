#include "platform/driver.h"
#include "platform/sqlite_driver.h"

#if defined(QUIRV_WITH_POSTGRES)
#include "platform/postgres_driver.h"
#endif

namespace quirv {

bool IsPostgresTarget(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Connection> OpenDatabase(const std::string& target,
                                         std::string* error, bool create) {
  if (IsPostgresTarget(target)) {
#if defined(QUIRV_WITH_POSTGRES)
    return OpenPostgres(target, error);
#else
    if (error != nullptr) *error = "this build of Quirv has no PostgreSQL driver";
    return nullptr;
#endif
  }
  SqliteOptions options;
  options.create = create;
  return OpenSqlite(target, options, error);
}

}  // namespace quirv
