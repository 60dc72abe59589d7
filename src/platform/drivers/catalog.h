// What the database's catalog says about the payroll tables, asked through
// the connection in the queries of its dialect.
#ifndef QUIRV_PLATFORM_DRIVERS_CATALOG_H_
#define QUIRV_PLATFORM_DRIVERS_CATALOG_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/driver.h"

namespace quirv {

// Whether `table` exists, in *exists.
Status TableExists(Connection& db, std::string_view table, bool* exists);
// Whether `table` names a view rather than a table, in *view.
Status IsView(Connection& db, std::string_view table, bool* view);
// The names of the columns of `table`, upper-cased, in *columns.
Status TableColumns(Connection& db, std::string_view table, std::vector<std::string>* columns);
// The database's own text of the definition of index `index` (of the
// current schema) in *definition: empty when there is no such index.
Status IndexDefinition(Connection& db, std::string_view index, std::string* definition);

// Why the database cannot hold the payroll schema (the dialect's
// SchemaRefusalQuery), in *why; empty when it can.
Status SchemaRefusal(Connection& db, std::string* why);

// One thing for which the database could refuse a write to a table,
// besides a row identity already taken.
struct WriteGuard {
  enum class Kind {
    kTrigger,           // a trigger on the table (any event)
    kTriggerElsewhere,  // a trigger or rule on another table or view, which
                        // may write this one: its text in detail where the
                        // database keeps one of SQL alone (SQLite), empty
                        // where it may run any code (PostgreSQL)
    kRule,              // a rewrite rule
    kPolicy,            // row-level security
    kCheck,             // a CHECK constraint
    kUnique,            // a unique index or constraint, a primary key not on ID
    kForeignKey,        // the table references another
    kReferencedBy,      // another table references this one
    kExclusion,         // an exclusion constraint
    kDomain,            // a column of a domain type
    kNotNull,           // a NOT NULL column; detail "default" when it has one
    kColumnType,        // a column, of the type named in detail
    kGenerated,         // a column that may not be written
    kStrict,            // every column refuses a value not of its type
    kOther,             // anything else the catalog shows: never judged safe
  };
  Kind kind = Kind::kOther;
  std::string column;  // upper-cased; empty for the whole table
  std::string detail;
};

// What could make the database refuse a write to `table`, in *guards, as
// far as its catalog tells.
Status WriteGuards(Connection& db, std::string_view table, std::vector<WriteGuard>* guards);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_CATALOG_H_
