#include "platform/drivers/driver.h"
#include "platform/drivers/sqlite_driver.h"
#include "platform/errors.h"

#if defined(QUIRV_WITH_POSTGRES)
#include "platform/drivers/postgres/postgres_driver.h"
#endif

#include <cctype>
#include <string_view>

namespace quirv {
namespace {

bool IsUri(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

// The connection keywords of libpq.
constexpr std::string_view kKeywords[] = {"host",
                                          "hostaddr",
                                          "port",
                                          "dbname",
                                          "user",
                                          "password",
                                          "passfile",
                                          "channel_binding",
                                          "connect_timeout",
                                          "client_encoding",
                                          "options",
                                          "application_name",
                                          "fallback_application_name",
                                          "keepalives",
                                          "keepalives_idle",
                                          "keepalives_interval",
                                          "keepalives_count",
                                          "tcp_user_timeout",
                                          "replication",
                                          "gssencmode",
                                          "sslmode",
                                          "requiressl",
                                          "sslcompression",
                                          "sslcert",
                                          "sslkey",
                                          "sslpassword",
                                          "sslrootcert",
                                          "sslcrl",
                                          "sslcrldir",
                                          "sslsni",
                                          "requirepeer",
                                          "ssl_min_protocol_version",
                                          "ssl_max_protocol_version",
                                          "krbsrvname",
                                          "gsslib",
                                          "service",
                                          "target_session_attrs",
                                          "load_balance_hosts"};

// One keyword = value pair of a libpq keyword string, as written.
struct KeywordPair {
  std::string_view keyword;
  size_t begin = 0, end = 0;  // the whole pair in the string
};

// Reads the pair that starts at or after `at`; false at the end or when
// what follows is not a pair.
bool NextPair(std::string_view s, size_t at, KeywordPair* pair) {
  auto space = [&](size_t i) {
    return i < s.size() && std::isspace(static_cast<unsigned char>(s[i]));
  };
  while (space(at)) ++at;
  if (at >= s.size()) return false;
  const size_t begin = at;
  while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_')) ++at;
  const std::string_view keyword = s.substr(begin, at - begin);
  while (space(at)) ++at;
  if (keyword.empty() || at >= s.size() || s[at] != '=') return false;
  ++at;
  while (space(at)) ++at;
  if (at < s.size() && s[at] == '\'') {
    for (++at; at < s.size() && s[at] != '\''; ++at) {
      if (s[at] == '\\') ++at;
    }
    if (at < s.size()) ++at;
  } else {
    while (at < s.size() && !space(at)) {
      if (s[at] == '\\') ++at;
      ++at;
    }
  }
  *pair = {keyword, begin, at > s.size() ? s.size() : at};
  return true;
}

// A libpq keyword string: it starts with one of libpq's keywords and an
// equals sign ("host=db.example.com dbname=payroll").
bool IsKeywordString(const std::string& target) {
  KeywordPair first;
  if (!NextPair(target, 0, &first)) return false;
  for (std::string_view k : kKeywords) {
    if (first.keyword == k) return true;
  }
  return false;
}

}  // namespace

bool IsPostgresTarget(const std::string& target) {
  return IsUri(target) || IsKeywordString(target);
}

std::string ShownTarget(const std::string& target) {
  if (!IsPostgresTarget(target)) return target;
  if (!IsUri(target)) {
    // host=... password=... dbname=...: every pair but the password.
    std::string out;
    KeywordPair pair;
    for (size_t at = 0; NextPair(target, at, &pair); at = pair.end) {
      if (pair.keyword == "password") continue;
      if (!out.empty()) out += ' ';
      out += target.substr(pair.begin, pair.end - pair.begin);
    }
    return out;
  }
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

std::string DriverVersions() {
  std::string out = "SQLite " + SqliteLibraryVersion();
#if defined(QUIRV_WITH_POSTGRES)
  out += "\nlibpq " + LibpqVersion();
#else
  out += "\nno PostgreSQL driver";
#endif
  return out;
}

}  // namespace quirv
