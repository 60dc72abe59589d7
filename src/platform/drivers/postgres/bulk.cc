#include <cmath>
#include <cstring>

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

// The OID of the arrays' element type for a column of `type`, when its
// arrays may go in binary form; 0 otherwise.
Oid BinaryElement(FieldType type) {
  switch (type) {
    case FieldType::kCText:
    case FieldType::kText:
      return kTextOid;
    case FieldType::kReal:
      return kFloat8Oid;
    case FieldType::kLong:
      return kInt4Oid;
    case FieldType::kShort:
    case FieldType::kByte:
      return kInt2Oid;
    case FieldType::kDate:
    case FieldType::kTime:
    case FieldType::kDecimal:
      return 0;
  }
  return 0;
}

// An array in binary form: one dimension, no flags, the element type, the
// rows, from 1; then each element as its length and its bytes.
constexpr size_t kArrayHeader = 20;

void PutBig32(uint32_t v, char* at) {
  at[0] = static_cast<char>(v >> 24);
  at[1] = static_cast<char>(v >> 16);
  at[2] = static_cast<char>(v >> 8);
  at[3] = static_cast<char>(v);
}

uint32_t Big32Of(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(u[0]) << 24) | (static_cast<uint32_t>(u[1]) << 16) |
         (static_cast<uint32_t>(u[2]) << 8) | u[3];
}

void AppendBig32(uint32_t v, std::string* out) {
  char b[4];
  PutBig32(v, b);
  out->append(b, 4);
}

void AppendBig64(uint64_t v, std::string* out) {
  AppendBig32(static_cast<uint32_t>(v >> 32), out);
  AppendBig32(static_cast<uint32_t>(v), out);
}

// Appends `v` to a text array, quoted, its quotes and backslashes escaped.
void AppendQuoted(std::string_view v, std::string* a) {
  a->push_back('"');
  size_t from = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '"' || v[i] == '\\') {
      a->append(v, from, i - from);
      a->push_back('\\');
      from = i;
    }
  }
  a->append(v, from, std::string::npos);
  a->push_back('"');
}

}  // namespace

PgBulkStatement::~PgBulkStatement() {
  conn_->Deallocate(name_);
  if (!single_.empty()) conn_->Deallocate(single_);
}

void PgBulkStatement::EncodeText(size_t c, const Bound& v) {
  std::string& a = arrays_[c];
  if (a.size() > 1) a.push_back(',');
  switch (v.kind) {
    case Bound::kNull:
      a += "NULL";
      return;
    case Bound::kInt:
      AppendQuoted(std::to_string(v.integer), &a);
      return;
    case Bound::kReal:
      AppendQuoted(RealText(v.real), &a);
      return;
    case Bound::kText:
      AppendQuoted(v.text, &a);
      return;
  }
}

bool PgBulkStatement::EncodeBinary(size_t c, const Bound& v) {
  std::string& a = arrays_[c];
  const Oid type = elements_[c];
  if (v.kind == Bound::kNull) {
    AppendBig32(0xFFFFFFFFu, &a);
    return true;
  }
  switch (type) {
    case kInt8Oid:
    case kInt4Oid:
    case kInt2Oid: {
      if (v.kind != Bound::kInt) return false;
      const int64_t i = v.integer;
      if (type == kInt8Oid) {
        AppendBig32(8, &a);
        AppendBig64(static_cast<uint64_t>(i), &a);
      } else if (type == kInt4Oid) {
        if (i < INT32_MIN || i > INT32_MAX) return false;
        AppendBig32(4, &a);
        AppendBig32(static_cast<uint32_t>(i), &a);
      } else {
        if (i < INT16_MIN || i > INT16_MAX) return false;
        AppendBig32(2, &a);
        const auto u = static_cast<uint16_t>(i);
        a.push_back(static_cast<char>(u >> 8));
        a.push_back(static_cast<char>(u));
      }
      return true;
    }
    case kFloat8Oid: {
      double d = 0;
      if (v.kind == Bound::kReal && !std::isnan(v.real)) {
        d = v.real;
      } else if (v.kind == Bound::kInt && v.integer >= -(int64_t{1} << 53) &&
                 v.integer <= (int64_t{1} << 53)) {
        d = static_cast<double>(v.integer);
      } else {
        return false;
      }
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      AppendBig32(8, &a);
      AppendBig64(bits, &a);
      return true;
    }
    case kTextOid: {
      std::string text;
      std::string_view bytes;
      if (v.kind == Bound::kText) {
        if (v.text.find('\0') != std::string::npos) return false;
        bytes = v.text;
      } else {
        text = v.kind == Bound::kInt ? std::to_string(v.integer) : RealText(v.real);
        bytes = text;
      }
      AppendBig32(static_cast<uint32_t>(bytes.size()), &a);
      a.append(bytes);
      return true;
    }
    default:
      return false;
  }
}

void PgBulkStatement::ToText(size_t c) {
  assert(binary_[c]);
  const std::string binary = std::move(arrays_[c]);
  const Oid type = elements_[c];
  binary_[c] = 0;
  arrays_[c].assign(1, '{');
  Bound v;
  for (size_t at = kArrayHeader; at < binary.size();) {
    const uint32_t length = Big32Of(binary.data() + at);
    at += 4;
    if (length == 0xFFFFFFFFu) {
      v.kind = Bound::kNull;
    } else if (type == kTextOid) {
      v.kind = Bound::kText;
      v.text.assign(binary, at, length);
    } else if (type == kFloat8Oid) {
      v.kind = Bound::kReal;
      v.real = BinaryFloat8(binary.data() + at, static_cast<int>(length));
    } else {
      v.kind = Bound::kInt;
      v.integer = BinaryInteger(type, binary.data() + at, static_cast<int>(length));
    }
    if (length != 0xFFFFFFFFu) at += length;
    EncodeText(c, v);
  }
}

void PgBulkStatement::Encode(std::vector<Bound>& row) {
  for (size_t c = 0; c < row.size(); ++c) {
    if (binary_[c] && !EncodeBinary(c, row[c])) ToText(c);
    if (!binary_[c]) EncodeText(c, row[c]);
    row[c].kind = Bound::kNull;
  }
}

void PgBulkStatement::AppendRow() {
  // A batch of one row goes out as that row's values (the journal's image
  // rows, a batch's last row): no array to write and parse.
  if (rows_ == 0 && !single_.empty()) {
    first_.swap(row_);
    for (auto& v : row_) v.kind = Bound::kNull;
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
  for (size_t c = 0; c < arrays_.size(); ++c) {
    binary_[c] = elements_[c] != 0 ? 1 : 0;
    if (binary_[c]) {
      arrays_[c].assign(kArrayHeader, '\0');
    } else {
      arrays_[c].assign(1, '{');
    }
  }
  for (auto& v : row_) v.kind = Bound::kNull;
  for (auto& v : first_) v.kind = Bound::kNull;
  first_kept_ = false;
}

Wire PgBulkStatement::Finish() {
  values_.clear();
  lengths_.clear();
  formats_.clear();
  Wire w;
  if (first_kept_) {
    texts_.resize(first_.size());
    for (size_t c = 0; c < first_.size(); ++c) {
      const Bound& v = first_[c];
      std::string& t = texts_[c];
      switch (v.kind) {
        case Bound::kNull:
          break;
        case Bound::kInt:
          t = std::to_string(v.integer);
          break;
        case Bound::kReal:
          t = RealText(v.real);
          break;
        case Bound::kText:
          t = v.text;
          break;
      }
      values_.push_back(v.kind == Bound::kNull ? nullptr : t.c_str());
    }
    w.name = single_.c_str();
    w.n = static_cast<int>(values_.size());
    w.values = values_.data();
    return w;
  }
  for (size_t c = 0; c < arrays_.size(); ++c) {
    std::string& a = arrays_[c];
    if (binary_[c]) {
      PutBig32(1, &a[0]);
      PutBig32(0, &a[4]);
      PutBig32(elements_[c], &a[8]);
      PutBig32(static_cast<uint32_t>(rows_), &a[12]);
      PutBig32(1, &a[16]);
      formats_.push_back(1);
      lengths_.push_back(static_cast<int>(a.size()));
    } else {
      a.push_back('}');
      formats_.push_back(0);
      lengths_.push_back(0);
    }
    values_.push_back(a.c_str());
  }
  w.name = name_.c_str();
  w.n = static_cast<int>(values_.size());
  w.values = values_.data();
  w.lengths = lengths_.data();
  w.formats = formats_.data();
  return w;
}

Status PgConnection::PrepareBulk(BulkKind kind, std::string_view table,
                                 const std::vector<FieldInfo>& fields, std::string_view id_column,
                                 std::unique_ptr<BulkStatement>* statement) {
  statement->reset();
  const std::string t(table);
  const std::string id(id_column);
  std::string sql, single_sql;
  std::vector<Oid> elements{kInt8Oid};  // the identities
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
    } else {
      sql = "INSERT INTO " + t + " (" + cols + ") SELECT " + rows;
      single_sql = "INSERT INTO " + t + " (" + cols + ") SELECT " + one;
      elements.clear();
    }
    for (const FieldInfo& f : fields) elements.push_back(BinaryElement(f.type));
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
  *statement = std::make_unique<PgBulkStatement>(this, name, single, std::move(elements),
                                                 kinds[static_cast<int>(kind)] + t);
  return Status::Ok();
}

}  // namespace quirv::pg
