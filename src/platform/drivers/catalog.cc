#include "platform/drivers/catalog.h"

#include <memory>
#include <utility>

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

WriteGuard::Kind GuardKind(std::string_view kind) {
  using Kind = WriteGuard::Kind;
  static const std::pair<std::string_view, Kind> kKinds[] = {
      {"trigger", Kind::kTrigger},
      {"trigger elsewhere", Kind::kTriggerElsewhere},
      {"rule", Kind::kRule},
      {"policy", Kind::kPolicy},
      {"check", Kind::kCheck},
      {"unique", Kind::kUnique},
      {"foreign key", Kind::kForeignKey},
      {"referenced by", Kind::kReferencedBy},
      {"exclusion", Kind::kExclusion},
      {"domain", Kind::kDomain},
      {"not null", Kind::kNotNull},
      {"type", Kind::kColumnType},
      {"generated", Kind::kGenerated},
      {"strict", Kind::kStrict},
  };
  for (const auto& [name, k] : kKinds) {
    if (name == kind) return k;
  }
  return Kind::kOther;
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

Status WriteGuards(Connection& db, std::string_view table, std::vector<WriteGuard>* guards) {
  guards->clear();
  return Ask(db, db.dialect().WriteGuardsQuery(), table, [&](const ResultRow& row) {
    WriteGuard g;
    g.kind = GuardKind(row.ColumnText(0));
    g.column.assign(row.ColumnText(1));
    g.detail.assign(row.ColumnText(2));
    guards->push_back(std::move(g));
  });
}

Status SchemaRefusal(Connection& db, std::string* why) {
  why->clear();
  const std::string sql = db.dialect().SchemaRefusalQuery();
  if (sql.empty()) return Status::Ok();
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, &st); !s) return s;
  bool row = false;
  if (Status s = st->Step(&row); !s) return s;
  if (row) why->assign(st->ColumnText(0));
  return Status::Ok();
}

}  // namespace quirv
