// The SQL text of the statements that a data file runs on its table, in the
// connection's dialect. Every table has, besides the columns of its record's
// fields, the row identity column ID, and every key ends with it, so that
// key order is total.
#ifndef QUIRV_PLATFORM_FILES_TABLE_STATEMENTS_H_
#define QUIRV_PLATFORM_FILES_TABLE_STATEMENTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drivers/dialect.h"
#include "platform/records/field.h"

namespace quirv {

// The row identity column of every table.
inline constexpr const char* kIdColumn = "ID";

// A key is given as the positions of its fields in the record. Every
// SELECT yields ID first, then the record's fields in record order.
class TableStatements {
 public:
  // `desc` must outlive this object.
  TableStatements(const RecordDesc& desc, std::string table)
      : desc_(desc), table_(std::move(table)) {}

  // The column (from 0) that field `field` of the record takes in a row
  // that a SELECT of these statements yields.
  static int SelectColumn(size_t field) { return static_cast<int>(field) + 1; }

  // The first row whose key fields equal the parameters (one per key
  // field), in key order.
  std::string GetByKey(const Dialect& d, const std::vector<int>& key) const;
  // Rows after a position in key order, at most a number: the parameters
  // are the position's key fields, its ID, then the number of rows.
  std::string WalkByKey(const Dialect& d, const std::vector<int>& key) const;
  // Rows after a position in ID order: the parameters are that ID, then
  // the number of rows.
  std::string WalkFileOrder(const Dialect& d) const;
  // Adds a row: one parameter per field.
  std::string Insert(const Dialect& d) const;
  // Rewrites a row: one parameter per field, then its ID.
  std::string Update(const Dialect& d) const;
  // Rewrites the fields i of a row for which `set[i]` holds: one parameter
  // per such field, then its ID.
  std::string Update(const Dialect& d, const std::vector<bool>& set) const;
  // Deletes the row whose ID is the parameter.
  std::string Delete(const Dialect& d) const;

  // Statements for `rows` rows at once (REQUIRES: rows >= 1), their
  // parameters the rows' values one row after another, and the same SQL
  // on both databases (an ID list, a VALUES list, a CASE by ID):
  //
  // Adds rows with their own IDs: each row its ID, then one parameter per
  // field.
  std::string InsertRows(const Dialect& d, size_t rows) const;
  // Sets the fields `fields` of rows by their IDs: each row its ID, then
  // one parameter per field of `fields`. For more than one row, each
  // column is a CASE by ID, a real's parameter cast to DOUBLE PRECISION
  // so that every branch is of the column's type.
  std::string UpdateByIds(const Dialect& d, const std::vector<int>& fields, size_t rows) const;
  // Deletes the rows whose IDs are the parameters.
  std::string DeleteByIds(const Dialect& d, size_t rows) const;
  // The rows whose IDs are the parameters, as the other SELECTs yield
  // them; `id_only`: their ID alone.
  std::string RowsByIds(const Dialect& d, size_t rows, bool id_only = false) const;
  // The rows whose fields `fields` equal the parameters, one per field, in
  // order (compared as stored, not as a key compares them), newest ID
  // first.
  std::string RowsEqualNewestFirst(const Dialect& d, const std::vector<int>& fields) const;
  // The rows whose field `field` equals one of `count` parameters (1 to
  // `count`), each of them compared as stored and also as a key compares
  // it (so that the key's index serves the search), and whose fields
  // `equal` equal the parameters that follow, one per field. A row yields
  // first the place (from 0) of the first of the `count` parameters that
  // it equals, then ID and the record's fields, ordered by that place,
  // newest ID first.
  std::string RowsOfValues(const Dialect& d, int field, size_t count,
                           const std::vector<int>& equal) const;

  // Deletes the rows from one position to another in key order, both
  // included. The two positions hold the same values in the first `equal`
  // key fields: the parameters are those values, then the other key fields
  // and the ID of the first position, then those of the last.
  std::string DeleteKeyRange(const Dialect& d, const std::vector<int>& key, size_t equal) const;
  // The number of rows.
  std::string Count() const;
  // Rows that pass `conditions` (SQL of this table, as an operator's
  // statement writes it; empty: none) and whose field `field` comes after
  // the quoted text `after` in key order (or equals it, when `inclusive`),
  // in that order, at most `rows` of them. No parameters.
  std::string RowsAfterText(const Dialect& d, std::string_view conditions, int field,
                            std::string_view after, bool inclusive, size_t rows) const;

  // Rows that pass `conditions` (SQL of this table, such as the methods
  // below write; empty: every row), in ID order when `file_order`,
  // otherwise in the order the database finds them fastest. The parameters
  // are those of the conditions.
  std::string Rows(std::string_view conditions, bool file_order) const;
  // The first row in key order whose first `prefix` key fields, taken
  // together, come after the parameters (one per such field): the row that
  // a key walk reaches when it leaves the rows that equal them.
  // REQUIRES 0 < prefix <= key.size().
  std::string FirstAfterKeyPrefix(const Dialect& d, const std::vector<int>& key,
                                  size_t prefix) const;
  // The condition that the fields i of `fields` equal the parameters
  // `first`, `first` + 1, ..., each compared as a key compares it.
  std::string FieldsEqual(const Dialect& d, const std::vector<int>& fields, int first) const;
  // The column of field `field` as a key compares and orders it.
  std::string KeyColumn(const Dialect& d, int field) const;
  // A subquery of one column: field `field` as a key compares it, of the
  // rows that pass `conditions` (empty: every row).
  std::string KeyValues(const Dialect& d, int field, std::string_view conditions) const;
  // The texts of the fields `fields` joined, with nothing between them.
  std::string Joined(const Dialect& d, const std::vector<int>& fields) const;

 private:
  std::string Select() const;
  std::string KeyOrder(const Dialect& d, const std::vector<int>& key) const;
  std::string KeyField(const Dialect& d, int field, const std::string& expr) const;

  const RecordDesc& desc_;
  std::string table_;
};

// "?1, ?2, ..." from `first`, `count` of them, in the dialect's form.
std::string Placeholders(const Dialect& d, int first, int count);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_FILES_TABLE_STATEMENTS_H_
