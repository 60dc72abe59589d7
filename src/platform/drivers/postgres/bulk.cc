#include "platform/drivers/postgres/internal.h"

namespace quirv::pg {
namespace {

// The SQL element type of a column that holds `type`.
const char* ElementType(FieldType type) {
  switch (type) {
    case FieldType::kCText:
    case FieldType::kText:
      return "text";
    case FieldType::kReal:
      return "float8";
    case FieldType::kLong:
      return "int4";
    case FieldType::kShort:
    case FieldType::kByte:
      return "int2";
    case FieldType::kDate:
      return "date";
    case FieldType::kTime:
      return "time";
    case FieldType::kDecimal:
      return "numeric";
  }
  return "text";
}

}  // namespace

PgBulkStatement::~PgBulkStatement() {
  conn_->Deallocate(name_);
  if (!single_.empty()) conn_->Deallocate(single_);
}

void PgBulkStatement::Encode(std::vector<std::optional<std::string>>& row) {
  for (size_t c = 0; c < row.size(); ++c) {
    std::string& a = arrays_[c];
    if (a.size() > 1) a.push_back(',');
    if (!row[c]) {
      a += "NULL";
      continue;
    }
    // Every element quoted, with its quotes and backslashes escaped.
    const std::string& v = *row[c];
    a.push_back('"');
    size_t from = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '"' || v[i] == '\\') {
        a.append(v, from, i - from);
        a.push_back('\\');
        from = i;
      }
    }
    a.append(v, from, std::string::npos);
    a.push_back('"');
    row[c].reset();
  }
}

void PgBulkStatement::AppendRow() {
  // A batch of one row goes out as that row's values (the journal's image
  // rows, a batch's last row): no array to write and parse.
  if (rows_ == 0 && !single_.empty()) {
    first_.swap(row_);
    for (auto& v : row_) v.reset();
    first_kept_ = true;
  } else {
    if (first_kept_) {
      Encode(first_);
      first_kept_ = false;
    }
    Encode(row_);
  }
  ++rows_;
}

Status PgBulkStatement::Send() {
  if (rows_ == 0) return Status::Ok();
  const Wire w = Finish();
  const int64_t rows = static_cast<int64_t>(rows_);
  PGresult* r = nullptr;
  Status s = conn_->pipeline().Run(w, &r);
  if (s && !conn_->pipeline().WroteAll(r, rows, what_)) s = conn_->errors().status();
  Start();
  PQclear(r);
  return s;
}

Status PgBulkStatement::SendLater() {
  if (rows_ == 0) return Status::Ok();
  const Wire w = Finish();
  Status s = conn_->pipeline().Later(w, static_cast<int64_t>(rows_), what_);
  Start();
  return s;
}

void PgBulkStatement::Start() {
  rows_ = 0;
  for (std::string& a : arrays_) a.assign(1, '{');
  for (auto& v : row_) v.reset();
  for (auto& v : first_) v.reset();
  first_kept_ = false;
}

Wire PgBulkStatement::Finish() {
  values_.clear();
  if (first_kept_) {
    for (const auto& v : first_) values_.push_back(v ? v->c_str() : nullptr);
    Wire w;
    w.name = single_.c_str();
    w.n = static_cast<int>(values_.size());
    w.values = values_.data();
    return w;
  }
  for (std::string& a : arrays_) {
    a.push_back('}');
    values_.push_back(a.c_str());
  }
  Wire w;
  w.name = name_.c_str();
  w.n = static_cast<int>(values_.size());
  w.values = values_.data();
  return w;
}

Status PgConnection::PrepareBulk(BulkKind kind, std::string_view table,
                                 const std::vector<FieldInfo>& fields, std::string_view id_column,
                                 std::unique_ptr<BulkStatement>* statement) {
  statement->reset();
  const std::string t(table);
  const std::string id(id_column);
  std::string sql, single_sql;
  size_t columns = 1;
  if (kind == BulkKind::kDelete) {
    sql = "DELETE FROM " + t + " WHERE " + id + " = ANY($1::int8[])";
  } else {
    const bool update = kind == BulkKind::kUpdate;
    std::string cols;
    std::string sets;
    // The rows: one unnest() per array in a select list, which the
    // server steps in lockstep, row by row, in the arrays' order (unnest(a,
    // b, ...) in FROM would first gather each array's elements apart).
    // The identity's alias is not the name of any field.
    std::string rows = update ? "unnest($1::int8[]) AS quirv_row_id" : "";
    // An add of one row: the same select list of its values, each cast to
    // the arrays' element type, so that each value takes the same way into
    // its column.
    std::string one;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string name(fields[i].name);
      if (i > 0) {
        cols += ", ";
        sets += ", ";
      }
      if (update || i > 0) rows += ", ";
      cols += name;
      sets += name + " = u." + name;
      rows += "unnest($" + std::to_string(i + 1 + (update ? 1 : 0)) +
              "::" + ElementType(fields[i].type) + "[]) AS " + name;
      if (i > 0) one += ", ";
      one += "$" + std::to_string(i + 1) + "::" + ElementType(fields[i].type) + " AS " + name;
    }
    if (update) {
      sql = "UPDATE " + t + " SET " + sets + " FROM (SELECT " + rows + ") AS u WHERE " + t + "." +
            id + " = u.quirv_row_id";
      columns = fields.size() + 1;
    } else {
      sql = "INSERT INTO " + t + " (" + cols + ") SELECT " + rows;
      single_sql = "INSERT INTO " + t + " (" + cols + ") SELECT " + one;
      columns = fields.size();
    }
  }
  const std::string name = "qs" + std::to_string(++next_id_);
  if (Status s = PrepareNamed(name, sql); !s) return s;
  std::string single;
  if (!single_sql.empty()) {
    single = "qs" + std::to_string(++next_id_);
    if (Status s = PrepareNamed(single, single_sql); !s) {
      Deallocate(name);
      return s;
    }
  }
  const char* kinds[] = {"add to ", "rewrite of ", "delete from "};
  *statement = std::make_unique<PgBulkStatement>(this, name, single, columns,
                                                 kinds[static_cast<int>(kind)] + t);
  return Status::Ok();
}

}  // namespace quirv::pg
