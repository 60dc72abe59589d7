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

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_CATALOG_H_
