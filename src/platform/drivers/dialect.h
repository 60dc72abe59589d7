// The SQL of one database: how its statements write what the runtime's
// files and the schema need. A connection has one dialect (driver.h); the
// builder of a table's statements (table_statements.h) and the schema ask
// it, and nothing else writes SQL that differs between databases.
#ifndef QUIRV_PLATFORM_DRIVERS_DIALECT_H_
#define QUIRV_PLATFORM_DRIVERS_DIALECT_H_

#include <cassert>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records/field.h"

namespace quirv {

class Dialect {
 public:
  Dialect() = default;
  Dialect(const Dialect&) = delete;
  Dialect& operator=(const Dialect&) = delete;
  virtual ~Dialect() = default;

  // The database's name as messages show it ("SQLite", "PostgreSQL").
  virtual std::string_view Name() const = 0;
  // The operator that joins two texts.
  virtual std::string_view ConcatOperator() const = 0;
  // Parameter `index` (from 1) in a statement's text.
  virtual std::string Placeholder(int index) const = 0;
  // The expression that compares and orders `expr` (a column or a
  // parameter of `field`'s type) by the key order of the runtime.
  virtual std::string KeyExpr(const FieldInfo& field, std::string_view expr) const = 0;
  // The SQL type of a column that holds `field`.
  virtual std::string ColumnType(const FieldInfo& field) const = 0;
  // The check that the schema writes on the column of `field` in a new
  // table `table`: "CONSTRAINT QUIRV_<TABLE>_<COLUMN> CHECK (...)", which
  // refuses what the field cannot hold exactly (stored_value.h) as far as
  // the column's type does not already, and nothing that the runtime
  // writes for it. Empty when the type says it all. The text is the one
  // home of these checks: the schema writes it, and a data file takes a
  // check of its table for one of these only when the catalog gives back
  // exactly this text or that of an earlier format (write_deferral.h).
  std::string ColumnCheck(std::string_view table, const FieldInfo& field) const;
  // Every text that the schema has written, in one format or another, for
  // the check of ColumnCheck: the one it writes now first, then those of
  // earlier formats, which the tables made by an earlier schema still
  // hold. Each format takes and refuses exactly the same values. Empty
  // when the type says it all.
  std::vector<std::string> ColumnChecksEverWritten(std::string_view table,
                                                   const FieldInfo& field) const;
  // The definition of the row identity column `name`.
  virtual std::string IdColumnDefinition(std::string_view name) const = 0;
  // True when every index of a table carries its row identity on its own,
  // as the last column; otherwise key indexes name the ID column.
  virtual bool IndexesEndWithRowIdentity() const = 0;
  // `select` cut to its first `count` rows (`count` a number or a
  // parameter).
  virtual std::string Limit(std::string_view select, std::string_view count) const;
  // The condition that the row (a, b, ...) comes after (c, d, ...) in that
  // order, each side a parenthesized list of as many expressions.
  virtual std::string RowAfter(std::string_view left, std::string_view right) const;

  // The statement that makes the database store the long texts of
  // `column` as they are, without compressing them, where it would
  // otherwise compress them on every write (a column written once and read
  // rarely, whose texts compress poorly); empty when nothing is needed.
  virtual std::string StoreTextUncompressed(std::string_view /*table*/,
                                            std::string_view /*column*/) const {
    return "";
  }

  // True when the database may let a user write some columns of a table
  // and not others (PostgreSQL's column privileges), which the write
  // guards of its catalog do not show: an UPDATE that sets fewer columns
  // could then pass where one that sets them all is refused.
  virtual bool GrantsByColumn() const { return false; }

  // The statement that makes a new, empty table fill its pages only to
  // `fill_percent` when rows are stored, keeping the rest for rows that are
  // rewritten in place: a database that puts the new version of a
  // rewritten row in the same page when there is room (and then adds no
  // index entry for it when no indexed column changed) needs that room.
  // Empty where the database needs none. REQUIRES: 10 <= fill_percent <=
  // 100.
  virtual std::string RoomForRewrites(std::string_view /*table*/, int fill_percent) const {
    assert(fill_percent >= 10 && fill_percent <= 100);
    (void)fill_percent;
    return "";
  }

  // Limits of a batch. Streamed adds are sent this many rows at a time (0:
  // one by one, each reported at once), deletes and rewrites of rows
  // already read this many at a time (0: each at once), all with the
  // connection's PrepareBulk statements.
  virtual int StreamBatchRows() const { return 0; }
  virtual int DeleteBatchRows() const { return 0; }

  // The catalog, as queries of one text parameter, the name that
  // CatalogName makes of a table's or an index's: whether the table exists
  // (a row when it does), the names of its columns upper-cased (one row
  // each), the text of the index's definition (one row, none when there
  // is no such index).
  virtual std::string CatalogName(std::string_view name) const { return std::string(name); }
  virtual std::string TableExistsQuery() const = 0;
  // A row when the name bound as ?1/$1 is a view of the current schema.
  virtual std::string ViewExistsQuery() const = 0;
  virtual std::string TableColumnsQuery() const = 0;
  virtual std::string IndexDefinitionQuery() const = 0;
  // What the database could refuse a write to the table for, besides the
  // row identity being taken (catalog.h, WriteGuards): one row each, of
  // three texts, the kind of guard, the column it is on (upper-cased; empty
  // for the whole table) and a detail (a name, a type, a default).
  virtual std::string WriteGuardsQuery() const = 0;
  // Why the database cannot hold the payroll schema as it is written, as
  // one row of one text; no row when it can, and an empty query when the
  // dialect knows of no such reason.
  virtual std::string SchemaRefusalQuery() const { return ""; }
  // True when a column of the type that the catalog names `column_type`
  // takes every value that the runtime writes for `field`.
  virtual bool TakesEveryValue(const FieldInfo& field, std::string_view column_type) const = 0;

 protected:
  // The formats of the checks' conditions that the schema has written,
  // numbered from 1, the first; CheckFormats() is the one it writes now.
  virtual int CheckFormats() const { return 1; }
  // The condition of ColumnCheck in format `format`, in parentheses as the
  // database's catalog gives it back; empty for none. A format's text never
  // changes once a schema has written it. REQUIRES: 1 <= format <=
  // CheckFormats().
  virtual std::string CheckCondition(const FieldInfo& field, int format) const = 0;
};

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_DIALECT_H_
