#include "platform/files/table_statements.h"

#include <cassert>

namespace quirv {

// SelectColumn counts on ID standing first: field i is then result column i + 1. The two must
// change together.
std::string TableStatements::Select() const {
  std::string s = "SELECT ";
  s += kIdColumn;
  for (const FieldInfo& f : desc_.fields()) {
    s += ", ";
    s += f.name;
  }
  s += " FROM " + table_;
  return s;
}

// Takes a column name, a placeholder or a literal alike. Both sides of a comparison must go
// through here, or the dialect's key form would apply to one side only. `field` indexes the record
// unchecked.
std::string TableStatements::KeyField(const Dialect& d, int field, const std::string& expr) const {
  return d.KeyExpr(desc_.fields()[static_cast<size_t>(field)], expr);
}

// Each field brings its own trailing comma, since ID always follows; an empty key gives plain ID
// order.
std::string TableStatements::KeyOrder(const Dialect& d, const std::vector<int>& key) const {
  std::string s;
  for (int i : key) {
    s += KeyField(d, i, std::string(desc_.fields()[static_cast<size_t>(i)].name));
    s += ", ";
  }
  s += kIdColumn;
  return s;
}

std::string TableStatements::RowsAfterText(const Dialect& d, std::string_view conditions, int field,
                                           std::string_view after, bool inclusive,
                                           size_t rows) const {
  std::string sql = Select() + " WHERE ";
  if (!conditions.empty()) {
    sql += conditions;
    sql += " AND ";
  }
  const std::string key =
      KeyField(d, field, std::string(desc_.fields()[static_cast<size_t>(field)].name));
  // The text of `after` becomes part of the statement, so it must arrive already quoted as a
  // literal. The row count below is likewise written as a number, which keeps the statement free
  // of parameters of its own.
  sql += key + (inclusive ? " >= " : " > ") + KeyField(d, field, std::string(after));
  return d.Limit(sql + " ORDER BY " + key, std::to_string(rows));
}

// Parameters follow the order of `key`, not of the record: for key {2, 0}, parameter 1 is field 2
// and parameter 2 is field 0. The key needs at least one field, or WHERE would have no condition.
// Where several rows match, the ID at the end of the order makes the lowest one win.
std::string TableStatements::GetByKey(const Dialect& d, const std::vector<int>& key) const {
  std::string sql = Select() + " WHERE ";
  int n = 1;
  for (int i : key) {
    if (n > 1) sql += " AND ";
    sql += KeyField(d, i, std::string(desc_.fields()[static_cast<size_t>(i)].name));
    sql += " = " + KeyField(d, i, d.Placeholder(n++));
  }
  return d.Limit(sql + " ORDER BY " + KeyOrder(d, key), "1");
}

// Compares whole rows, so the position must list its parts exactly as KeyOrder lists the columns,
// ID last. The ID lets a walk resume among rows with equal key fields without skipping or
// repeating one.
std::string TableStatements::WalkByKey(const Dialect& d, const std::vector<int>& key) const {
  const std::string order = KeyOrder(d, key);
  std::string position = "(";
  int n = 1;
  for (int i : key) {
    position += KeyField(d, i, d.Placeholder(n++));
    position += ", ";
  }
  // The loop leaves n at the ID's number: with two key fields, 1 and 2 are the fields, 3 is the ID
  // and 4 the row limit.
  position += d.Placeholder(n) + ")";
  return d.Limit(
      Select() + " WHERE " + d.RowAfter("(" + order + ")", position) + " ORDER BY " + order,
      d.Placeholder(n + 1));
}

std::string TableStatements::WalkFileOrder(const Dialect& d) const {
  return d.Limit(
      Select() + " WHERE " + kIdColumn + " > " + d.Placeholder(1) + " ORDER BY " + kIdColumn,
      d.Placeholder(2));
}

// ID is not among the columns, so the table itself has to supply it. Fields count from 0 but
// placeholders from 1.
std::string TableStatements::Insert(const Dialect& d) const {
  std::string cols;
  std::string vals;
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (i > 0) {
      cols += ", ";
      vals += ", ";
    }
    cols += desc_.fields()[i].name;
    vals += d.Placeholder(static_cast<int>(i) + 1);
  }
  return "INSERT INTO " + table_ + " (" + cols + ") VALUES (" + vals + ")";
}

std::string TableStatements::Update(const Dialect& d) const {
  std::string sets;
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (i > 0) sets += ", ";
    sets += std::string(desc_.fields()[i].name) + " = " + d.Placeholder(static_cast<int>(i) + 1);
  }
  return "UPDATE " + table_ + " SET " + sets + " WHERE " + kIdColumn + " = " +
         d.Placeholder(static_cast<int>(desc_.size()) + 1);
}

// Numbers only the chosen fields, without gaps: for {true, false, true}, field 0 takes parameter
// 1, field 2 takes 2 and the ID takes 3. `set` needs an entry for each field of the record and at
// least one that holds, or the SET list would be empty.
std::string TableStatements::Update(const Dialect& d, const std::vector<bool>& set) const {
  std::string sets;
  int n = 0;
  for (size_t i = 0; i < desc_.size(); ++i) {
    if (!set[i]) continue;
    if (n > 0) sets += ", ";
    sets += std::string(desc_.fields()[i].name) + " = " + d.Placeholder(++n);
  }
  return "UPDATE " + table_ + " SET " + sets + " WHERE " + kIdColumn + " = " + d.Placeholder(n + 1);
}

std::string TableStatements::Delete(const Dialect& d) const {
  return "DELETE FROM " + table_ + " WHERE " + kIdColumn + " = " + d.Placeholder(1);
}

std::string Placeholders(const Dialect& d, int first, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i > 0) s += ", ";
    s += d.Placeholder(first + i);
  }
  return s;
}

std::string TableStatements::InsertRows(const Dialect& d, size_t rows) const {
  assert(rows >= 1);
  const int width = static_cast<int>(desc_.size()) + 1;
  std::string sql = "INSERT INTO " + table_ + " (" + kIdColumn;
  for (const FieldInfo& f : desc_.fields()) sql += ", " + std::string(f.name);
  sql += ") VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) sql += ", ";
    sql += "(" + Placeholders(d, static_cast<int>(r) * width + 1, width) + ")";
  }
  return sql;
}

std::string TableStatements::UpdateByIds(const Dialect& d, const std::vector<int>& fields,
                                         size_t rows) const {
  assert(rows >= 1 && !fields.empty());
  const int width = static_cast<int>(fields.size()) + 1;
  std::string sets;
  for (size_t k = 0; k < fields.size(); ++k) {
    const FieldInfo& f = desc_.fields()[static_cast<size_t>(fields[k])];
    sets += (k > 0 ? ", " : "") + std::string(f.name) + " = ";
    if (rows == 1) {
      sets += d.Placeholder(static_cast<int>(k) + 2);
      continue;
    }
    sets += std::string("CASE ") + kIdColumn;
    for (size_t r = 0; r < rows; ++r) {
      const int p = static_cast<int>(r) * width;
      const std::string value = d.Placeholder(p + static_cast<int>(k) + 2);
      sets += " WHEN " + d.Placeholder(p + 1) + " THEN " +
              (f.type == FieldType::kReal ? "CAST(" + value + " AS DOUBLE PRECISION)" : value);
    }
    sets += " END";
  }
  std::string ids;
  for (size_t r = 0; r < rows; ++r) {
    ids += (r > 0 ? ", " : "") + d.Placeholder(static_cast<int>(r) * width + 1);
  }
  return "UPDATE " + table_ + " SET " + sets + " WHERE " + kIdColumn +
         (rows == 1 ? " = " + ids : " IN (" + ids + ")");
}

std::string TableStatements::DeleteByIds(const Dialect& d, size_t rows) const {
  assert(rows >= 1);
  if (rows == 1) return Delete(d);
  return "DELETE FROM " + table_ + " WHERE " + kIdColumn + " IN (" +
         Placeholders(d, 1, static_cast<int>(rows)) + ")";
}

std::string TableStatements::RowsByIds(const Dialect& d, size_t rows, bool id_only) const {
  assert(rows >= 1);
  return (id_only ? std::string("SELECT ") + kIdColumn + " FROM " + table_ : Select()) + " WHERE " +
         kIdColumn + " IN (" + Placeholders(d, 1, static_cast<int>(rows)) + ")";
}

std::string TableStatements::RowsEqualNewestFirst(const Dialect& d,
                                                  const std::vector<int>& fields) const {
  std::string sql = Select();
  for (size_t k = 0; k < fields.size(); ++k) {
    sql += (k == 0 ? " WHERE " : " AND ") +
           std::string(desc_.fields()[static_cast<size_t>(fields[k])].name) + " = " +
           d.Placeholder(static_cast<int>(k) + 1);
  }
  return sql + " ORDER BY " + kIdColumn + " DESC";
}

std::string TableStatements::RowsOfValues(const Dialect& d, int field, size_t count,
                                          const std::vector<int>& equal) const {
  const FieldInfo& f = desc_.fields()[static_cast<size_t>(field)];
  const std::string column = table_ + "." + std::string(f.name);
  std::string which, keys, values, columns, where;
  for (size_t k = 0; k < count; ++k) {
    const std::string p = d.Placeholder(static_cast<int>(k) + 1);
    which += " WHEN " + column + " = " + p + " THEN " + std::to_string(k);
    keys += (k > 0 ? ", " : "") + d.KeyExpr(f, p);
    values += (k > 0 ? ", " : "") + p;
  }
  for (const FieldInfo& c : desc_.fields()) columns += ", " + table_ + "." + std::string(c.name);
  int p = static_cast<int>(count);
  for (int e : equal) {
    where += " AND " + table_ + "." + std::string(desc_.fields()[static_cast<size_t>(e)].name) +
             " = " + d.Placeholder(++p);
  }
  return "SELECT CASE" + which + " END, " + table_ + "." + kIdColumn + columns + " FROM " + table_ +
         " WHERE " + d.KeyExpr(f, column) + " IN (" + keys + ") AND " + column + " IN (" + values +
         ")" + where + " ORDER BY 1, " + table_ + "." + kIdColumn + " DESC";
}

std::string TableStatements::DeleteKeyRange(const Dialect& d, const std::vector<int>& key,
                                            size_t equal) const {
  std::string sql = "DELETE FROM " + table_ + " WHERE ";
  int n = 1;
  // The closing AND is never left dangling, because the row comparison below always follows, if
  // only on ID.
  for (size_t k = 0; k < equal; ++k) {
    const int i = key[k];
    sql += KeyField(d, i, std::string(desc_.fields()[static_cast<size_t>(i)].name));
    sql += " = " + KeyField(d, i, d.Placeholder(n++)) + " AND ";
  }
  // The rest of the key and the row identity, as rows compare.
  std::string columns;
  for (size_t k = equal; k < key.size(); ++k) {
    const int i = key[k];
    columns += KeyField(d, i, std::string(desc_.fields()[static_cast<size_t>(i)].name)) + ", ";
  }
  columns += kIdColumn;
  // Advances the shared n on each call, so the call for the first position must come before the
  // one for the last. With three key fields and `equal` 1, parameter 1 is the shared value, 2 to 4
  // are the first position and 5 to 7 the last. Separate statements fix that order; operands of
  // one + expression could be evaluated in either.
  auto position = [&] {
    std::string p;
    for (size_t k = equal; k < key.size(); ++k) p += KeyField(d, key[k], d.Placeholder(n++)) + ", ";
    return p + d.Placeholder(n++);
  };
  const std::string first = position();
  const std::string last = position();
  return sql + "(" + columns + ") >= (" + first + ") AND (" + columns + ") <= (" + last + ")";
}

std::string TableStatements::Rows(std::string_view conditions, bool file_order) const {
  std::string sql = Select();
  if (!conditions.empty()) {
    sql += " WHERE ";
    sql += conditions;
  }
  if (file_order) {
    sql += " ORDER BY ";
    sql += kIdColumn;
  }
  return sql;
}

// ID and the later key fields stay out of the comparison, so the whole group of rows that equal
// the prefix is passed over. With key (a, b), prefix 1 and the value 5, no row with a = 5
// qualifies, whatever its b. The order still uses the full key, to pick the first row of the next
// group.
std::string TableStatements::FirstAfterKeyPrefix(const Dialect& d, const std::vector<int>& key,
                                                 size_t prefix) const {
  assert(prefix > 0 && prefix <= key.size());
  std::string columns = "(";
  std::string position = "(";
  for (size_t k = 0; k < prefix; ++k) {
    if (k > 0) {
      columns += ", ";
      position += ", ";
    }
    columns += KeyColumn(d, key[k]);
    position += KeyField(d, key[k], d.Placeholder(static_cast<int>(k) + 1));
  }
  return d.Limit(Select() + " WHERE " + d.RowAfter(columns + ")", position + ")") + " ORDER BY " +
                     KeyOrder(d, key),
                 "1");
}

// Starting at `first` lets the condition follow others that have used the lower numbers: two
// fields from 3 take 3 and 4. No fields give an empty text, which Rows and KeyValues take as no
// condition.
std::string TableStatements::FieldsEqual(const Dialect& d, const std::vector<int>& fields,
                                         int first) const {
  std::string sql;
  int n = first;
  for (int i : fields) {
    if (n > first) sql += " AND ";
    sql += KeyColumn(d, i) + " = " + KeyField(d, i, d.Placeholder(n++));
  }
  return sql;
}

std::string TableStatements::KeyColumn(const Dialect& d, int field) const {
  return KeyField(d, field, std::string(desc_.fields()[static_cast<size_t>(field)].name));
}

// The parentheses let the result stand as an operand inside another statement.
std::string TableStatements::KeyValues(const Dialect& d, int field,
                                       std::string_view conditions) const {
  std::string sql = "(SELECT " + KeyColumn(d, field) + " FROM " + table_;
  if (!conditions.empty()) {
    sql += " WHERE ";
    sql += conditions;
  }
  return sql + ")";
}

// Uses the bare columns, not their key form, so the stored texts are joined unchanged. An empty
// list gives an empty text.
std::string TableStatements::Joined(const Dialect& d, const std::vector<int>& fields) const {
  std::string sql;
  for (int i : fields) {
    if (!sql.empty()) {
      sql += " ";
      sql += d.ConcatOperator();
      sql += " ";
    }
    sql += desc_.fields()[static_cast<size_t>(i)].name;
  }
  return sql;
}

std::string TableStatements::Count() const { return "SELECT COUNT(*) FROM " + table_; }

}  // namespace quirv
