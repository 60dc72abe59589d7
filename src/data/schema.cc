#include "data/schema.h"

#include <algorithm>
#include <optional>

#include "data/dictionary.h"

namespace zorda {

std::string TableDefinition(const quirv::Connection& db, const quirv::File& file) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + file.table() + " (\n  " +
                    db.IdColumnDefinition("ID");
  for (const quirv::FieldInfo& f : file.desc().fields()) {
    sql += ",\n  " + std::string(f.name) + " " + db.ColumnType(f);
  }
  sql += "\n)";
  return sql;
}

bool CreateSchema(quirv::Connection& db, std::string* error) {
  auto fail = [&]() {
    if (error != nullptr) *error = db.LastError();
    return false;
  };
  for (quirv::File* file : AllFiles()) {
    const std::optional<bool> exists = db.TableExists(file->table());
    if (!exists) return fail();
    if (!*exists) {
      if (!db.Execute(TableDefinition(db, *file))) return fail();
    } else {
      const std::vector<std::string> have = db.TableColumns(file->table());
      for (const quirv::FieldInfo& f : file->desc().fields()) {
        if (std::find(have.begin(), have.end(), f.name) != have.end()) continue;
        if (!db.Execute("ALTER TABLE " + file->table() + " ADD COLUMN " +
                        std::string(f.name) + " " + db.ColumnType(f))) {
          return fail();
        }
      }
    }
    for (const quirv::Key* key : file->keys()) {
      std::string name = key->name();
      std::replace(name.begin(), name.end(), ':', '_');
      std::string cols;
      for (int i : key->fields()) {
        if (!cols.empty()) cols += ", ";
        const quirv::FieldInfo& f = file->desc().fields()[static_cast<size_t>(i)];
        const std::string expr = db.KeyExpr(f, f.name);
        cols += expr == f.name ? expr : "(" + expr + ")";
      }
      // Keys end with the row identity: the index then gives key order
      // whole, ties included, without a sort.
      if (!db.IndexesEndWithRowIdentity()) cols += ", ID";
      if (!db.Execute("CREATE INDEX IF NOT EXISTS " + name + " ON " +
                      file->table() + " (" + cols + ")")) {
        return fail();
      }
    }
    // The purge's statement compares NVN's columns as they are stored; where
    // the key order needs expressions, the statement gets an index of its
    // own on the plain columns.
    if (file == &::NVN) {
      const quirv::FieldInfo& f = file->desc().fields()[static_cast<size_t>(
          file->desc().Find("EMPLEADO"))];
      if (db.KeyExpr(f, f.name) != f.name &&
          !db.Execute("CREATE INDEX IF NOT EXISTS NVN_PURGE ON NVN (EMPLEADO, TIPO_NOM, "
                      "CLASE_NOM, ANO, MES, PERIODO)")) {
        return fail();
      }
    }
  }
  return true;
}

}  // namespace zorda
