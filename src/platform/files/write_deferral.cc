#include "platform/files/write_deferral.h"

#include "platform/drivers/sql_reader.h"
#include "platform/files/table_statements.h"
#include "platform/values/names.h"

namespace quirv {
namespace {

// The writes that a guard could refuse.
struct Refuses {
  bool adds = true;
  bool rewrites = true;
  bool deletes = true;
};

// A guard that the runtime itself keeps from ever refusing a write of its
// own: the column checks that the schema writes to match the record, in
// any format that it has written them in (Dialect::ColumnChecksEverWritten:
// a table keeps those of the schema that made it), and nothing else. A
// check guard's detail holds checks (SQLite: the table's whole text;
// PostgreSQL: one constraint, as the server gives it back); it is safe
// when nothing that could be a CHECK remains once every one of those texts
// is taken out of it.
bool KnownSafe(const WriteGuard& guard, std::string_view table, const RecordDesc& desc,
               const Dialect& dialect) {
  if (guard.kind != WriteGuard::Kind::kCheck) return false;
  std::string rest = guard.detail;
  for (const FieldInfo& f : desc.fields()) {
    for (const std::string& check : dialect.ColumnChecksEverWritten(table, f)) {
      for (size_t at = rest.find(check); at != std::string::npos; at = rest.find(check, at)) {
        rest.erase(at, check.size());
      }
    }
  }
  return UpperName(rest).find("CHECK") == std::string::npos;
}

// The field of `desc` that column `column` holds, or nullptr.
const FieldInfo* FieldOf(const RecordDesc& desc, std::string_view column) {
  const int i = desc.Find(column);
  return i < 0 ? nullptr : &desc.fields()[static_cast<size_t>(i)];
}

Refuses WhatItRefuses(const WriteGuard& g, std::string_view table, const RecordDesc& desc,
                      const Dialect& dialect) {
  using Kind = WriteGuard::Kind;
  Refuses r;
  if (KnownSafe(g, table, desc, dialect)) return Refuses{false, false, false};
  switch (g.kind) {
    case Kind::kTriggerElsewhere:
      if (!WritesTable(g, table, dialect)) return Refuses{false, false, false};
      return r;
    case Kind::kTrigger:
    case Kind::kRule:
    case Kind::kPolicy:
    case Kind::kOther:
      return r;
    case Kind::kCheck:
    case Kind::kUnique:
    case Kind::kForeignKey:
    case Kind::kExclusion:
    case Kind::kDomain:
    case Kind::kStrict:
      // What a row holds: a delete takes it away whatever it holds.
      r.deletes = false;
      return r;
    case Kind::kReferencedBy:
      // A new row is referenced by nothing yet.
      r.adds = false;
      return r;
    case Kind::kNotNull: {
      r.deletes = false;
      if (SameName(g.column, kIdColumn)) return Refuses{false, false, false};
      const FieldInfo* f = FieldOf(desc, g.column);
      if (f == nullptr) {
        // Left to its default by an add, never written by a rewrite.
        r.rewrites = false;
        r.adds = g.detail != "default";
        return r;
      }
      // Only an empty date or time is written as NULL.
      const bool may_be_null = f->type == FieldType::kDate || f->type == FieldType::kTime;
      r.adds = r.rewrites = may_be_null;
      return r;
    }
    case Kind::kColumnType:
    case Kind::kGenerated: {
      r.deletes = false;
      const FieldInfo* f = FieldOf(desc, g.column);
      const bool written = f != nullptr && !SameName(g.column, kIdColumn);
      const bool refuses =
          written && (g.kind == Kind::kGenerated || !dialect.TakesEveryValue(*f, g.detail));
      r.adds = r.rewrites = refuses;
      return r;
    }
  }
  return r;
}

}  // namespace

DeferredWrites JudgeDeferredWrites(const std::vector<WriteGuard>& guards, std::string_view table,
                                   const RecordDesc& desc, const Dialect& dialect) {
  DeferredWrites d{true, true, true};
  for (const WriteGuard& g : guards) {
    const Refuses r = WhatItRefuses(g, table, desc, dialect);
    d.adds = d.adds && !r.adds;
    d.rewrites = d.rewrites && !r.rewrites;
    d.deletes = d.deletes && !r.deletes;
  }
  return d;
}

bool JudgeNarrowRewrites(const std::vector<WriteGuard>& guards, std::string_view table,
                         const RecordDesc& desc, const Dialect& dialect) {
  using Kind = WriteGuard::Kind;
  if (dialect.GrantsByColumn()) return false;
  for (const WriteGuard& g : guards) {
    switch (g.kind) {
      case Kind::kUnique:
      case Kind::kNotNull:
      case Kind::kColumnType:
      case Kind::kStrict:
        // A column left out keeps the value it had, which it held under
        // the guard already.
        continue;
      case Kind::kCheck:
        if (KnownSafe(g, table, desc, dialect)) continue;
        return false;
      case Kind::kTriggerElsewhere:
        // One that writes the row between its read and its rewrite keeps
        // what it wrote in the columns that a narrowed rewrite leaves out.
        if (!WritesTable(g, table, dialect)) continue;
        return false;
      default:
        return false;
    }
  }
  return true;
}

bool WritesTable(const WriteGuard& guard, std::string_view table, const Dialect& dialect) {
  if (guard.kind != WriteGuard::Kind::kTriggerElsewhere) return false;
  if (guard.detail.empty()) return true;
  const SqlSyntax syntax = dialect.Name() == "PostgreSQL" ? SqlSyntax::kPostgres
                           : dialect.Name() == "SQLite"   ? SqlSyntax::kSqlite
                                                          : SqlSyntax::kEither;
  SqlReader reader(guard.detail, syntax);
  SqlToken t;
  std::string scratch;
  while (reader.Next(&t)) {
    switch (t.kind) {
      case SqlTokenKind::kName:
      case SqlTokenKind::kQuotedName:
      case SqlTokenKind::kText:
        if (SameName(t.Value(guard.detail, &scratch), table)) return true;
        break;
      case SqlTokenKind::kUnreadable:
        return true;
      default:
        break;
    }
  }
  return false;
}

namespace {

// No code runs when `table` is written: no trigger or rule on it, no guard
// of a kind not known, no trigger or rule elsewhere that may write it.
bool NoCodeOnWrites(const std::vector<WriteGuard>& guards, std::string_view table,
                    const Dialect& dialect) {
  using Kind = WriteGuard::Kind;
  for (const WriteGuard& g : guards) {
    switch (g.kind) {
      case Kind::kTrigger:
      case Kind::kRule:
      case Kind::kOther:
        return false;
      case Kind::kTriggerElsewhere:
        if (WritesTable(g, table, dialect)) return false;
        continue;
      default:
        continue;
    }
  }
  return true;
}

}  // namespace

bool JudgeReadsAhead(const std::vector<WriteGuard>& guards, std::string_view table,
                     const Dialect& dialect) {
  return NoCodeOnWrites(guards, table, dialect);
}

bool JudgeBatchedAdds(const std::vector<WriteGuard>& guards, std::string_view table,
                      const Dialect& dialect) {
  return NoCodeOnWrites(guards, table, dialect);
}

Status DeferrableWrites(Connection& db, std::string_view table, const RecordDesc& desc,
                        DeferredWrites* writes, bool* narrow_rewrites, bool* reads_ahead) {
  *writes = DeferredWrites{};
  if (narrow_rewrites != nullptr) *narrow_rewrites = false;
  if (reads_ahead != nullptr) *reads_ahead = false;
  std::vector<WriteGuard> guards;
  if (Status s = WriteGuards(db, table, &guards); !s) return s;
  *writes = JudgeDeferredWrites(guards, table, desc, db.dialect());
  if (narrow_rewrites != nullptr) {
    *narrow_rewrites = JudgeNarrowRewrites(guards, table, desc, db.dialect());
  }
  if (reads_ahead != nullptr) *reads_ahead = JudgeReadsAhead(guards, table, db.dialect());
  return Status::Ok();
}

}  // namespace quirv
