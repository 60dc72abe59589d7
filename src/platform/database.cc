#include "platform/driver.h"
#include "platform/errors.h"
#include "platform/sqlite_driver.h"

#if defined(QUIRV_WITH_POSTGRES)
#include "platform/postgres_driver.h"
#endif

namespace quirv {

bool IsPostgresTarget(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string ShownTarget(const std::string& target) {
  if (!IsPostgresTarget(target)) return target;
  std::string out = target;
  // postgresql://user:password@host/...: the user stays, the password goes.
  const size_t scheme = out.find("://") + 3;
  const size_t at = out.find('@', scheme);
  const size_t slash = out.find('/', scheme);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
    const size_t colon = out.find(':', scheme);
    if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
  }
  // ...?password=... among the parameters.
  for (size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p)) {
    const size_t end = out.find('&', p);
    out.erase(p, (end == std::string::npos ? out.size() : end + 1) - p);
  }
  while (!out.empty() && (out.back() == '?' || out.back() == '&')) out.pop_back();
  return out;
}

Status OpenDatabase(const std::string& target, std::unique_ptr<Connection>* connection,
                    bool create) {
  connection->reset();
  if (IsPostgresTarget(target)) {
#if defined(QUIRV_WITH_POSTGRES)
    return OpenPostgres(target, connection);
#else
    return Status::Error(kDriverError, "this build of Quirv has no PostgreSQL driver");
#endif
  }
  SqliteOptions options;
  options.create = create;
  return OpenSqlite(target, options, connection);
}

}  // namespace quirv
