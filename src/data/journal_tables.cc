#include "data/journal_tables.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/drivers/catalog.h"
#include "platform/values/sha256.h"

namespace zorda {
namespace {

using quirv::FieldType;

// Dresses a journal column as a field description, just so that the dialect can choose its SQL
// type. No record buffer lies behind it, and a text gets the same 4 as a long, which says nothing
// about its length.
quirv::FieldInfo Info(const JournalColumn& c) {
  return quirv::FieldInfo{c.name,  c.type,  c.type == FieldType::kReal ? 8 : 4,
                          nullptr, nullptr, nullptr};
}

const std::vector<JournalColumn>& ImageColumns() {
  static const std::vector<JournalColumn> columns = {{"RUN", FieldType::kLong},
                                                     {"SEQ", FieldType::kLong},
                                                     {"IMAGE", FieldType::kCText},
                                                     {"SHA256", FieldType::kCText}};
  return columns;
}

// Creates the table whole, or adds to an existing one the columns it lacks: a table with ID, RUN
// and SEQ gains IMAGE alone. Columns are matched by name only, so one that exists with another
// type stays as it is.
quirv::Status CreateTable(quirv::Connection& db, const std::string& table,
                          const std::vector<JournalColumn>& columns) {
  const quirv::Dialect& d = db.dialect();
  bool exists = false;
  if (quirv::Status s = quirv::TableExists(db, table, &exists); !s) return s;
  if (!exists) {
    std::string sql = "CREATE TABLE " + table + " (\n  " + d.IdColumnDefinition("ID");
    for (const JournalColumn& c : columns) {
      sql += ",\n  " + std::string(c.name) + " " + d.ColumnType(Info(c));
    }
    return db.Execute(sql + "\n)");
  }
  // Added columns land at the end of the table, so an upgraded table can differ in order from the
  // list; statements should name their columns.
  std::vector<std::string> have;
  if (quirv::Status s = quirv::TableColumns(db, table, &have); !s) return s;
  for (const JournalColumn& c : columns) {
    if (std::find(have.begin(), have.end(), c.name) != have.end()) continue;
    if (quirv::Status s = db.Execute("ALTER TABLE " + table + " ADD COLUMN " + c.name + " " +
                                     d.ColumnType(Info(c)));
        !s) {
      return s;
    }
  }
  return quirv::Status::Ok();
}

const std::vector<JournalColumn>& RunTableColumns() {
  static const std::vector<JournalColumn> columns = [] {
    std::vector<JournalColumn> c;
    for (const RunColumn& r : RunColumns()) c.push_back({r.name, r.type()});
    return c;
  }();
  return columns;
}

}  // namespace

const std::vector<JournalColumn>& RunEventColumns() {
  static const std::vector<JournalColumn> columns = {
      {"RUN", FieldType::kLong},       {"SEQ", FieldType::kLong},
      {"KIND", FieldType::kCText},     {"WHAT", FieldType::kCText},
      {"EMPLEADO", FieldType::kCText}, {"NOMBRE", FieldType::kCText},
      {"PROMPT", FieldType::kCText},   {"REASON", FieldType::kCText},
      {"ANSWER", FieldType::kCText},   {"ASKED", FieldType::kLong},
      {"AMOUNT", FieldType::kCText},   {"LINES", FieldType::kLong},
      {"CONCEPTO", FieldType::kCText},
  };
  return columns;
}

quirv::Status CreateJournalTables(quirv::Connection& db) {
  if (quirv::Status s = CreateTable(db, kRunTable, RunTableColumns()); !s) return s;
  if (quirv::Status s = CreateTable(db, kRunImageTable, ImageColumns()); !s) return s;
  if (quirv::Status s = CreateTable(db, kRunEventTable, RunEventColumns()); !s) return s;
  if (quirv::Status s = db.Execute("CREATE INDEX IF NOT EXISTS QUIRV_RUN_EVENT_RUN ON " +
                                   std::string(kRunEventTable) + " (RUN, SEQ)");
      !s) {
    return s;
  }
  // The images are written by every run and read by undo and trace alone;
  // compressing them would cost the server more than the run's own writes.
  if (const std::string sql = db.dialect().StoreTextUncompressed(kRunImageTable, "IMAGE");
      !sql.empty()) {
    if (quirv::Status s = db.Execute(sql); !s) return s;
  }
  return db.Execute("CREATE INDEX IF NOT EXISTS QUIRV_RUN_IMAGE_RUN ON " +
                    std::string(kRunImageTable) + " (RUN, SEQ)");
}

quirv::Status InsertRunRow(quirv::Connection& db, const RunRow& row) {
  const auto& columns = RunColumns();
  const quirv::Dialect& d = db.dialect();
  std::string names = "ID", values = d.Placeholder(1);
  for (size_t i = 0; i < columns.size(); ++i) {
    names += std::string(", ") + columns[i].name;
    values += ", " + d.Placeholder(static_cast<int>(i) + 2);
  }
  std::unique_ptr<quirv::Statement> st;
  if (quirv::Status s = db.Prepare(
          "INSERT INTO " + std::string(kRunTable) + " (" + names + ") VALUES (" + values + ")",
          &st);
      !s) {
    return s;
  }
  st->BindInt(1, row.run);
  int i = 2;
  for (const RunColumn& c : columns) {
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(row.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            st->BindText(i, row.*member);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            st->BindInt(i, row.*member);
          } else {
            st->BindReal(i, row.*member);
          }
        },
        c.member);
    ++i;
  }
  bool stepped = false;
  return st->Step(&stepped);
}

std::string RunSelectList(const std::vector<std::string>& have) {
  std::string list = "ID";
  for (const RunColumn& c : RunColumns()) {
    const bool there = std::find(have.begin(), have.end(), c.name) != have.end();
    const FieldType t = c.type();
    list += std::string(", ") + (there                    ? c.name
                                 : t == FieldType::kCText ? "''"
                                 : t == FieldType::kReal  ? "0.0"
                                                          : "0");
  }
  return list;
}

void ReadRunRow(const quirv::ResultRow& st, RunRow* row) {
  row->run = st.ColumnInt(0);
  int i = 1;
  for (const RunColumn& c : RunColumns()) {
    // A column added to the table after a run was journaled holds NULL in
    // that run's row: as a run that had none.
    if (st.IsNull(i)) {
      ++i;
      continue;
    }
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(row->*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            (row->*member).assign(st.ColumnText(i));
          } else if constexpr (std::is_same_v<T, int64_t>) {
            row->*member = st.ColumnInt(i);
          } else {
            row->*member = st.ColumnReal(i);
          }
        },
        c.member);
    ++i;
  }
}

quirv::Status FindRunRow(quirv::Connection& db, int64_t run, RunRow* row, bool* found) {
  *found = false;
  std::vector<std::string> have;
  if (quirv::Status s = quirv::TableColumns(db, kRunTable, &have); !s) return s;
  std::unique_ptr<quirv::Statement> st;
  if (quirv::Status s = db.Prepare("SELECT " + RunSelectList(have) + " FROM " + kRunTable +
                                       " WHERE ID = " + db.dialect().Placeholder(1),
                                   &st);
      !s) {
    return s;
  }
  st->BindInt(1, run);
  if (quirv::Status s = st->Step(found); !s) return s;
  if (*found) ReadRunRow(*st, row);
  return quirv::Status::Ok();
}

quirv::Status PeriodRuns(quirv::Connection& db, const RunRow& of, int64_t after, bool kept,
                         bool newest_first, std::vector<int64_t>* runs) {
  runs->clear();
  const quirv::Dialect& d = db.dialect();
  std::string sql = "SELECT ID FROM " + std::string(kRunTable) + " WHERE ";
  int n = 0;
  if (after != 0) sql += "ID > " + d.Placeholder(++n) + " AND ";
  const std::pair<const char*, const std::string*> keys[] = {{"TIPO_NOM", &of.type},
                                                             {"CLASE_NOM", &of.klass},
                                                             {"ANO", &of.year},
                                                             {"MES", &of.month},
                                                             {"PERIODO", &of.period}};
  for (const auto& [column, value] : keys) {
    sql += std::string(column) + " = " + d.Placeholder(++n) + " AND ";
  }
  sql += "UNDONE_AT = ''";
  if (kept) sql += " AND FORGOTTEN_AT = ''";
  sql += newest_first ? " ORDER BY ID DESC" : " ORDER BY ID";
  std::unique_ptr<quirv::Statement> st;
  if (quirv::Status s = db.Prepare(sql, &st); !s) return s;
  n = 0;
  if (after != 0) st->BindInt(++n, after);
  for (const auto& [column, value] : keys) st->BindText(++n, *value);
  bool row = false;
  quirv::Status s;
  while ((s = st->Step(&row)) && row) runs->push_back(st->ColumnInt(0));
  return s;
}

quirv::Status MarkRunUndone(quirv::Connection& db, int64_t run, const std::string& user,
                            const std::string& at, bool reopened) {
  const quirv::Dialect& d = db.dialect();
  std::unique_ptr<quirv::Statement> st;
  // An approved run's record keeps its approval, and who reopened it.
  if (quirv::Status s = db.Prepare(
          "UPDATE " + std::string(kRunTable) + " SET UNDONE_BY = " + d.Placeholder(1) +
              ", UNDONE_AT = " + d.Placeholder(2) +
              (reopened ? ", REOPENED_BY = " + d.Placeholder(1) +
                              ", REOPENED_AT = " + d.Placeholder(2)
                        : std::string()) +
              " WHERE ID = " + d.Placeholder(3),
          &st);
      !s) {
    return s;
  }
  st->BindText(1, user);
  st->BindText(2, at);
  st->BindInt(3, run);
  bool row = false;
  return st->Step(&row);
}

quirv::Status JournalTablesPresent(quirv::Connection& db, bool* present) {
  *present = false;
  for (const char* table : {kRunTable, kRunImageTable}) {
    bool exists = false;
    if (quirv::Status s = quirv::TableExists(db, table, &exists); !s) return s;
    // One missing table is enough to answer false, and that is a success, not an error.
    if (!exists) return quirv::Status::Ok();
  }
  *present = true;
  return quirv::Status::Ok();
}

quirv::Status MissingRunColumns(quirv::Connection& db, std::vector<std::string>* missing) {
  missing->clear();
  std::vector<std::string> have;
  if (quirv::Status s = quirv::TableColumns(db, kRunTable, &have); !s) return s;
  for (const RunColumn& c : RunColumns()) {
    if (std::find(have.begin(), have.end(), c.name) == have.end()) missing->push_back(c.name);
  }
  return quirv::Status::Ok();
}

quirv::Status EventTablePresent(quirv::Connection& db, bool* present) {
  *present = false;
  return quirv::TableExists(db, kRunEventTable, present);
}

quirv::Status MissingJournalColumns(quirv::Connection& db, std::vector<std::string>* missing) {
  missing->clear();
  const std::pair<const char*, const std::vector<JournalColumn>*> tables[] = {
      {kRunTable, &RunTableColumns()}, {kRunImageTable, &ImageColumns()}};
  for (const auto& [table, columns] : tables) {
    std::vector<std::string> have;
    if (quirv::Status s = quirv::TableColumns(db, table, &have); !s) return s;
    for (const JournalColumn& c : *columns) {
      if (std::find(have.begin(), have.end(), c.name) == have.end()) {
        missing->push_back(std::string(table) + "." + c.name);
      }
    }
  }
  return quirv::Status::Ok();
}

quirv::Status ImageChecksumColumnPresent(quirv::Connection& db, bool* present) {
  std::vector<std::string> have;
  if (quirv::Status s = quirv::TableColumns(db, kRunImageTable, &have); !s) return s;
  *present = std::find(have.begin(), have.end(), "SHA256") != have.end();
  return quirv::Status::Ok();
}

std::string RowChecksum(int64_t run, int64_t seq, std::string_view image) {
  quirv::Sha256 h;
  h.Add(std::to_string(run) + ":" + std::to_string(seq) + ":");
  h.Add(image);
  return h.Hex();
}

quirv::Status ListImageRows(quirv::Connection& db, int64_t run, std::vector<int64_t>* seqs) {
  seqs->clear();
  std::unique_ptr<quirv::Statement> st;
  if (quirv::Status s =
          db.Prepare("SELECT SEQ FROM " + std::string(kRunImageTable) +
                         " WHERE RUN = " + db.dialect().Placeholder(1) + " ORDER BY SEQ",
                     &st);
      !s) {
    return s;
  }
  st->BindInt(1, run);
  bool row = false;
  // The loop stops on a failed step or after the last row, and s tells which. With rows 1, 2 and
  // 3, a fourth step gives Ok and no row; after a failure, seqs keeps what was read so far.
  quirv::Status s;
  while ((s = st->Step(&row)) && row) seqs->push_back(st->ColumnInt(0));
  return s;
}

quirv::Status ImageRowReader::Read(int64_t seq, std::string* text, std::string* checksum,
                                   bool* found) {
  *found = false;
  checksum->clear();
  if (!image_) {
    const quirv::Dialect& d = db_.dialect();
    if (quirv::Status s =
            db_.Prepare(std::string(checksums_ ? "SELECT IMAGE, SHA256" : "SELECT IMAGE") +
                            " FROM " + kRunImageTable + " WHERE RUN = " + d.Placeholder(1) +
                            " AND SEQ = " + d.Placeholder(2),
                        &image_);
        !s) {
      return s;
    }
  }
  image_->Reset();
  image_->BindInt(1, run_);
  image_->BindInt(2, seq);
  if (quirv::Status s = image_->Step(found); !s) return s;
  if (*found) {
    text->assign(image_->ColumnText(0));
    if (checksums_) checksum->assign(image_->ColumnText(1));
  }
  image_->Reset();
  return quirv::Status::Ok();
}

}  // namespace zorda
