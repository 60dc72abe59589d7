// SQLite URI file names ("file:payroll.db?mode=ro"): which of their query
// parameters the SQLite driver accepts. A payroll is money, and a run relies
// on the database's file locks and its journal: a parameter that turns off
// locking or change detection (nolock, immutable), picks another
// operating-system layer (vfs, which may lock otherwise or not at all),
// changes what SQLite assumes of a power loss (psow), keeps the database in
// memory (mode=memory) or shares a cache with locks of its own
// (cache=shared) is refused, as is any parameter not known to be safe.
// Accepted: mode=ro, mode=rw, mode=rwc and cache=private.
#ifndef QUIRV_PLATFORM_DRIVERS_SQLITE_URI_H_
#define QUIRV_PLATFORM_DRIVERS_SQLITE_URI_H_

#include <string>

namespace quirv {

// True when SQLite reads `name` as a URI: it starts with "file:".
bool IsSqliteUri(const std::string& name);

// Empty when every query parameter of `name` is accepted (a name that is
// not a URI has none); otherwise why the first one that is not is refused,
// a sentence that names it. Parameter names and values are compared after
// their %HH escapes are decoded, as SQLite decodes them.
std::string RefusedSqliteUriParameter(const std::string& name);

// True when SQLite opens `name` as a database that vanishes when its
// connection closes: ":memory:" and the empty name (a private temporary
// file), and a URI whose path, its %HH escapes decoded, is one of them
// ("file::memory:", "file:?mode=rw", "file://localhost?cache=private").
bool IsVanishingSqliteDatabase(const std::string& name);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_SQLITE_URI_H_
