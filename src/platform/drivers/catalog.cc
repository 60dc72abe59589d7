#include "platform/drivers/catalog.h"

#include <memory>

namespace quirv {
namespace {

// Runs the catalog query `sql` for `name` and hands each row to `row`.
template <class OnRow>
Status Ask(Connection& db, const std::string& sql, std::string_view name, OnRow row) {
  std::unique_ptr<Statement> st = db.Prepare(sql);
  if (!st) return db.LastStatus();
  st->BindText(1, db.dialect().CatalogName(name));
  StepResult r;
  while ((r = st->Step()) == StepResult::kRow) row(*st);
  if (r == StepResult::kError) return db.LastStatus();
  return Status::Ok();
}

}  // namespace

Status TableExists(Connection& db, std::string_view table, bool* exists) {
  *exists = false;
  return Ask(db, db.dialect().TableExistsQuery(), table, [&](const ResultRow&) { *exists = true; });
}

Status IsView(Connection& db, std::string_view table, bool* view) {
  *view = false;
  return Ask(db, db.dialect().ViewExistsQuery(), table, [&](const ResultRow&) { *view = true; });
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
