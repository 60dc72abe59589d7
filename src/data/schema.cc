#include "data/schema.h"

#include <algorithm>

#include "data/dictionary.h"
#include "data/journal_tables.h"
#include "platform/drivers/catalog.h"
#include "platform/errors.h"
#include "platform/files/stored_value.h"
#include "platform/session/session.h"

namespace zorda {

std::string TableDefinition(const quirv::Dialect& db, const quirv::File& file,
                            ColumnChecks checks) {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS " + file.table() + " (\n  " + db.IdColumnDefinition("ID");
  for (const quirv::FieldInfo& f : file.desc().fields()) {
    sql += ",\n  " + std::string(f.name) + " " + db.ColumnType(f);
    const std::string check =
        checks == ColumnChecks::kWritten ? db.ColumnCheck(file.table(), f) : "";
    if (!check.empty()) sql += " " + check;
  }
  sql += "\n)";
  return sql;
}

namespace {

// A view where a payroll table belongs: the runtime writes, indexes and
// locks its tables, which a view cannot stand for.
quirv::Status NoViews(quirv::Connection& db) {
  for (quirv::File* f : AllFiles()) {
    bool view = false;
    if (quirv::Status s = quirv::IsView(db, f->table(), &view); !s) return s;
    if (view) {
      return quirv::Status::Error(quirv::kFileNotFound,
                                  f->table() +
                                      " is a view, not a table: the payroll's tables "
                                      "must be tables");
    }
  }
  return quirv::Status::Ok();
}

}  // namespace

quirv::Status CheckSchemaPresent() {
  if (quirv::Session* session = quirv::Session::Current()) {
    if (quirv::Status s = NoViews(session->connection()); !s) return s;
  }
  for (quirv::File* f : AllFiles()) {
    if (f->is_open()) continue;
    f->Open();
    if (quirv::ErrorCode() == quirv::kFileNotFound) {
      return quirv::Status::Error(
          quirv::ErrorCode(),
          "the database lacks the payroll schema: " + quirv::Error() + " (run quirv init first)");
    }
    // Any other failure is not a missing table: it is named as it is.
    if (quirv::ErrorCode() != 0) {
      return quirv::Status::Error(quirv::ErrorCode(),
                                  "cannot open " + f->table() + ": " + quirv::Error());
    }
    f->Close();
  }
  return quirv::Status::Ok();
}

namespace {

// One employee code, one employee: EMP.EMPLEADO is unique under the key's
// text rules, so that "E1" and "E1 " collide. An index cannot be made over
// rows that already share a code; those codes are named instead.
quirv::Status UniqueEmployeeCodes(quirv::Connection& db, const quirv::File& emp) {
  const quirv::FieldInfo& f = emp.desc().fields()[static_cast<size_t>(emp.desc().Find("EMPLEADO"))];
  const std::string expr = db.dialect().KeyExpr(f, f.name);
  std::unique_ptr<quirv::Statement> st;
  if (quirv::Status s = db.Prepare("SELECT MIN(EMPLEADO), COUNT(*) FROM EMP GROUP BY " + expr +
                                       " HAVING COUNT(*) > 1 ORDER BY MIN(EMPLEADO)",
                                   &st);
      !s) {
    return s;
  }
  // Codes named in the message; the rest are counted.
  constexpr int kNamed = 20;
  std::string codes;
  int shared = 0;
  for (;;) {
    bool row = false;
    if (quirv::Status s = st->Step(&row); !s) return s;
    if (!row) break;
    if (++shared > kNamed) continue;
    if (!codes.empty()) codes += ", ";
    codes += quirv::ShowStoredValue(quirv::StoredValue::Text(st->ColumnText(0))) + " (" +
             std::to_string(st->ColumnInt(1)) + " rows)";
  }
  if (shared > 0) {
    if (shared > kNamed) codes += " and " + std::to_string(shared - kNamed) + " more";
    return quirv::Status::Error(
        quirv::kInvalidValue,
        "EMP holds employee codes on more than one row (trailing spaces do not count): " + codes +
            "; give each employee a code of its own, then run quirv init again");
  }
  st.reset();
  const std::string column = expr == f.name ? expr : "(" + expr + ")";
  return db.Execute("CREATE UNIQUE INDEX IF NOT EXISTS EMP_EMPLEADO_UNICO ON EMP (" + column + ")");
}

// How full the pages of a new MLQ are filled when its lines are stored,
// chosen by measurement on PostgreSQL (bench/README.md, "Room for the
// rewrites"): nine in ten rewrites of a distribution run stay in their
// page.
constexpr int kLineFillPercent = 70;

}  // namespace

quirv::Status CreateSchema(quirv::Connection& connection) {
  std::string refusal;
  if (quirv::Status s = quirv::SchemaRefusal(connection, &refusal); !s) return s;
  if (!refusal.empty()) return quirv::Status::Error(quirv::kInvalidValue, refusal);
  if (quirv::Status s = NoViews(connection); !s) return s;
  const quirv::Dialect& db = connection.dialect();
  for (quirv::File* file : AllFiles()) {
    bool exists = false;
    if (quirv::Status s = quirv::TableExists(connection, file->table(), &exists); !s) return s;
    if (!exists) {
      if (quirv::Status s = connection.Execute(TableDefinition(db, *file)); !s) return s;
      // Distribution mode rewrites the value and hours of every grouped
      // line of the period, no key column among them: with room in the
      // line's page the database keeps the new version there and adds
      // nothing to the keys' indexes. Only a table made here gets it.
      if (file == &::MLQ) {
        if (const std::string room = db.RoomForRewrites(file->table(), kLineFillPercent);
            !room.empty()) {
          if (quirv::Status s = connection.Execute(room); !s) return s;
        }
      }
    } else {
      std::vector<std::string> have;
      if (quirv::Status s = quirv::TableColumns(connection, file->table(), &have); !s) return s;
      for (const quirv::FieldInfo& f : file->desc().fields()) {
        if (std::find(have.begin(), have.end(), f.name) != have.end()) continue;
        if (quirv::Status s = connection.Execute("ALTER TABLE " + file->table() + " ADD COLUMN " +
                                                 std::string(f.name) + " " + db.ColumnType(f));
            !s) {
          return s;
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
      if (quirv::Status s = connection.Execute("CREATE INDEX IF NOT EXISTS " + name + " ON " +
                                               file->table() + " (" + cols + ")");
          !s) {
        return s;
      }
    }
    if (file == &::EMP) {
      if (quirv::Status s = UniqueEmployeeCodes(connection, *file); !s) return s;
    }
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
        std::string had;
        if (quirv::Status s = quirv::IndexDefinition(connection, "NVN_PURGE", &had); !s) return s;
        const std::string pegar(db.ConcatOperator());
        const std::string columns = "(" + employee + "), (" + key("TIPO_NOM") + "), (" +
                                    key("CLASE_NOM") + "), (ANO " + pegar + " MES " + pegar +
                                    " PERIODO)";
        if (!had.empty() && had.find(pegar) == std::string::npos) {
          if (quirv::Status s = connection.Execute("DROP INDEX NVN_PURGE"); !s) return s;
        }
        if (quirv::Status s =
                connection.Execute("CREATE INDEX IF NOT EXISTS NVN_PURGE ON NVN (" + columns + ")");
            !s) {
          return s;
        }
      }
    }
  }
  // The run journal's own tables, beside the payroll's.
  return CreateJournalTables(connection);
}

quirv::Status FilesWithoutColumnChecks(quirv::Connection& connection,
                                       std::vector<const quirv::File*>* files) {
  files->clear();
  const quirv::Dialect& db = connection.dialect();
  for (const quirv::File* file : AllFiles()) {
    std::vector<quirv::WriteGuard> guards;
    if (quirv::Status s = quirv::WriteGuards(connection, file->table(), &guards); !s) return s;
    for (const quirv::FieldInfo& f : file->desc().fields()) {
      // A table made by an earlier schema holds the check of its format.
      const std::vector<std::string> checks = db.ColumnChecksEverWritten(file->table(), f);
      if (checks.empty()) continue;
      const bool found = std::any_of(guards.begin(), guards.end(), [&](const quirv::WriteGuard& g) {
        return g.kind == quirv::WriteGuard::Kind::kCheck &&
               std::any_of(checks.begin(), checks.end(), [&](const std::string& check) {
                 return g.detail.find(check) != std::string::npos;
               });
      });
      if (!found) {
        files->push_back(file);
        break;
      }
    }
  }
  return quirv::Status::Ok();
}

}  // namespace zorda
