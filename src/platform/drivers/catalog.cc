#include "platform/drivers/catalog.h"

#include <memory>

namespace quirv {
namespace {

// Runs the catalog query `sql` for `name` and hands each row to `row`.
template <class OnRow>
Status Ask(Connection& db, const std::string& sql, std::string_view name, OnRow row) {
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, &st); !s) return s;
  st->BindText(1, db.dialect().CatalogName(name));
  for (;;) {
    bool has_row = false;
    if (Status s = st->Step(&has_row); !s) return s;
    if (!has_row) return Status::Ok();
    row(*st);
  }
}

}  // namespace

Status TableExists(Connection& db, std::string_view table, bool* exists) {
  *exists = false;
  return Ask(db, db.dialect().TableExistsQuery(), table, [&](const ResultRow&) { *exists = true; });
}

Status TableColumns(Connection& db, std::string_view table, std::vector<std::string>* columns) {
  columns->clear();
  return Ask(db, db.dialect().TableColumnsQuery(), table,
             [&](const ResultRow& row) { columns->emplace_back(row.ColumnText(0)); });
}

Status IndexDefinition(Connection& db, std::string_view index, std::string* definition) {
  definition->clear();
  return Ask(db, db.dialect().IndexDefinitionQuery(), index,
             [&](const ResultRow& row) { definition->assign(row.ColumnText(0)); });
}

}  // namespace quirv
