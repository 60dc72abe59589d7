#include "data/schema.h"

#include <algorithm>
#include <optional>

#include "data/dictionary.h"
#include "platform/stored_value.h"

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

namespace {

// One employee code, one employee: EMP.EMPLEADO is unique under the key's
// text rules, so that "E1" and "E1 " collide. An index cannot be made over
// rows that already share a code; those codes are named instead.
bool UniqueEmployeeCodes(quirv::Connection& db, const quirv::File& emp, std::string* error) {
  const quirv::FieldInfo& f =
      emp.desc().fields()[static_cast<size_t>(emp.desc().Find("EMPLEADO"))];
  const std::string expr = db.KeyExpr(f, f.name);
  auto st = db.Prepare("SELECT MIN(EMPLEADO), COUNT(*) FROM EMP GROUP BY " + expr +
                       " HAVING COUNT(*) > 1 ORDER BY MIN(EMPLEADO)");
  if (!st) {
    if (error != nullptr) *error = db.LastError();
    return false;
  }
  constexpr int kNamed = 20;
  std::string codes;
  int shared = 0;
  quirv::StepResult r;
  while ((r = st->Step()) == quirv::StepResult::kRow) {
    if (++shared > kNamed) continue;
    if (!codes.empty()) codes += ", ";
    codes += quirv::ShowStoredValue(quirv::StoredValue::Text(st->ColumnText(0))) + " (" +
             std::to_string(st->ColumnInt(1)) + " rows)";
  }
  if (r == quirv::StepResult::kError) {
    if (error != nullptr) *error = db.LastError();
    return false;
  }
  if (shared > 0) {
    if (shared > kNamed) codes += " and " + std::to_string(shared - kNamed) + " more";
    if (error != nullptr) {
      *error = "EMP holds employee codes on more than one row (trailing spaces do not count): " +
               codes + "; give each employee a code of its own, then run quirv init again";
    }
    return false;
  }
  st.reset();
  const std::string column = expr == f.name ? expr : "(" + expr + ")";
  if (!db.Execute("CREATE UNIQUE INDEX IF NOT EXISTS EMP_EMPLEADO_UNICO ON EMP (" + column + ")")) {
    if (error != nullptr) *error = db.LastError();
    return false;
  }
  return true;
}

}  // namespace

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
    if (file == &::EMP && !UniqueEmployeeCodes(db, *file, error)) return false;
    // Where the key order needs expressions, the purge's statement compares
    // the employee, type and class under the key expression (the runtime
    // writes its comparisons so) and the joined year, month and period as
    // they are stored: it gets an index of its own on exactly those. An
    // index of that name made before on the plain columns is made anew.
    if (file == &::NVN) {
      auto key = [&](const char* name) {
        const quirv::FieldInfo& f =
            file->desc().fields()[static_cast<size_t>(file->desc().Find(name))];
        return db.KeyExpr(f, f.name);
      };
      const std::string employee = key("EMPLEADO");
      if (employee != "EMPLEADO") {
        const std::optional<std::string> had = db.IndexDefinition("NVN_PURGE");
        if (!had) return fail();
        const std::string pegar(db.ConcatOperator());
        const std::string columns = "(" + employee + "), (" + key("TIPO_NOM") + "), (" +
                                    key("CLASE_NOM") + "), (ANO " + pegar + " MES " + pegar +
                                    " PERIODO)";
        if (!had->empty() && had->find(pegar) == std::string::npos &&
            !db.Execute("DROP INDEX NVN_PURGE")) {
          return fail();
        }
        if (!db.Execute("CREATE INDEX IF NOT EXISTS NVN_PURGE ON NVN (" + columns + ")")) {
          return fail();
        }
      }
    }
  }
  return true;
}

}  // namespace zorda
