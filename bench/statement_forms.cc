#include "bench/statement_forms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/dictionary.h"
#include "platform/drivers/driver.h"
#include "platform/session/session.h"

namespace quirv::bench {
namespace {

// A value as the database holds it.
struct Value {
  ColumnKind kind = ColumnKind::kNull;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

Value Read(Statement& st, int c) {
  Value v;
  v.kind = st.KindOf(c);
  if (v.kind == ColumnKind::kInteger) v.i = st.ColumnInt(c);
  if (v.kind == ColumnKind::kReal) v.d = st.ColumnReal(c);
  if (v.kind == ColumnKind::kText || v.kind == ColumnKind::kBlob)
    v.s = std::string(st.ColumnText(c));
  return v;
}

void Bind(Parameters& p, int n, const Value& v) {
  switch (v.kind) {
    case ColumnKind::kNull:
      p.BindNull(n);
      break;
    case ColumnKind::kInteger:
      p.BindInt(n, v.i);
      break;
    case ColumnKind::kReal:
      p.BindReal(n, v.d);
      break;
    case ColumnKind::kText:
      p.BindText(n, v.s);
      break;
    case ColumnKind::kBlob:
      p.BindBlob(n, v.s);
      break;
  }
}

bool Same(const Value& a, const Value& b) {
  return a.kind == b.kind && a.i == b.i && a.s == b.s &&
         (a.kind != ColumnKind::kReal || a.d == b.d);
}

// A value as JSON that json_each gives back as the same SQL value.
void Json(const Value& v, std::string* out) {
  char buf[40];
  switch (v.kind) {
    case ColumnKind::kNull:
      *out += "null";
      return;
    case ColumnKind::kInteger:
      *out += std::to_string(v.i);
      return;
    case ColumnKind::kReal: {
      std::snprintf(buf, sizeof buf, "%.17g", v.d);
      *out += buf;
      // A real that prints as an integer would come back as one.
      if (std::string_view(buf).find_first_of(".eEn") == std::string_view::npos) *out += ".0";
      return;
    }
    default:
      *out += '"';
      for (unsigned char c : v.s) {
        if (c == '"' || c == '\\') {
          *out += '\\';
          *out += static_cast<char>(c);
        } else if (c < 0x20) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          *out += buf;
        } else {
          *out += static_cast<char>(c);
        }
      }
      *out += '"';
  }
}

std::unique_ptr<Statement> Prepared(Connection& db, const std::string& sql,
                                    StatementKind kind = StatementKind::kBounded) {
  std::unique_ptr<Statement> st;
  if (Status s = db.Prepare(sql, kind, &st); !s) {
    std::fprintf(stderr, "quirv_bench: %s\n  %s\n", s.message().c_str(), sql.c_str());
  }
  return st;
}

bool Run(Statement& st) {
  bool row = false;
  Status s = st.Step(&row);
  while (s.ok() && row) s = st.Step(&row);
  st.Reset();
  if (!s) std::fprintf(stderr, "quirv_bench: %s\n", s.message().c_str());
  return s.ok();
}

const char* const kKey[] = {"TIPO_NOM", "CLASE_NOM", "ANO",     "MES",
                            "PERIODO",  "EMPLEADO",  "CONCEPTO"};
constexpr size_t kKeyFields = 7;
constexpr size_t kEmployeeFields = 6;  // the leading key fields of one employee

// Lines deleted one after another in the walk's order (one employee's).
struct DeleteRun {
  std::vector<int64_t> ids;
  std::vector<Value> first, last;  // the key fields
};

struct Work {
  std::vector<std::string> columns;      // NVN's fields
  std::vector<std::vector<Value>> adds;  // the novelties, in ID order
  std::vector<DeleteRun> runs;           // the lines gone, in key order
  size_t deletes = 0;
};

bool Load(const std::string& before, const std::string& after, Work* w) {
  std::unique_ptr<Session> b, a;
  if (Status s = Session::Open(before, &b); !s) return false;
  if (Status s = Session::Open(after, &a); !s) return false;
  for (const FieldInfo& f : NVN.desc().fields()) w->columns.emplace_back(f.name);
  std::string cols;
  for (const auto& c : w->columns) cols += (cols.empty() ? "" : ", ") + c;
  int64_t last_id = 0;
  {
    auto st = Prepared(b->connection(), "SELECT COALESCE(MAX(ID), 0) FROM NVN");
    bool row = false;
    if (!st || !st->Step(&row) || !row) return false;
    last_id = st->ColumnInt(0);
  }
  {
    auto st = Prepared(
        a->connection(),
        "SELECT " + cols + " FROM NVN WHERE ID > " + std::to_string(last_id) + " ORDER BY ID",
        StatementKind::kScan);
    if (!st) return false;
    bool row = false;
    while (st->Step(&row).ok() && row) {
      std::vector<Value> r;
      for (int c = 0; c < st->ColumnCount(); ++c) r.push_back(Read(*st, c));
      w->adds.push_back(std::move(r));
    }
  }
  std::unordered_set<int64_t> kept;
  {
    auto st = Prepared(a->connection(), "SELECT ID FROM MLQ", StatementKind::kScan);
    if (!st) return false;
    bool row = false;
    while (st->Step(&row).ok() && row) kept.insert(st->ColumnInt(0));
  }
  std::string key;
  for (const char* k : kKey) key += std::string(k) + ", ";
  auto st = Prepared(b->connection(), "SELECT " + key + "ID FROM MLQ ORDER BY " + key + "ID",
                     StatementKind::kScan);
  if (!st) return false;
  bool row = false;
  bool in_run = false;
  while (st->Step(&row).ok() && row) {
    const int64_t id = st->ColumnInt(kKeyFields);
    if (kept.count(id) != 0) {
      in_run = false;
      continue;
    }
    std::vector<Value> k;
    for (size_t c = 0; c < kKeyFields; ++c) k.push_back(Read(*st, static_cast<int>(c)));
    bool same_employee = in_run;
    for (size_t c = 0; same_employee && c < kEmployeeFields; ++c) {
      same_employee = Same(k[c], w->runs.back().first[c]);
    }
    if (!same_employee) {
      w->runs.emplace_back();
      w->runs.back().first = k;
    }
    w->runs.back().ids.push_back(id);
    w->runs.back().last = std::move(k);
    ++w->deletes;
    in_run = true;
  }
  return true;
}

std::string Marks(int from, int count) {
  std::string m;
  for (int k = 0; k < count; ++k) m += (k ? ", ?" : "?") + std::to_string(from + k);
  return m;
}

// The inserts, in the form named. Each batch of `batch` rows goes out as
// one statement (the last batch as a statement of its own size). Not
// inlined, so that a profile can count its instructions alone.
[[gnu::noinline]] bool InsertPart(Connection& db, const Work& w, const std::string& form,
                                  int batch) {
  const int fields = static_cast<int>(w.columns.size());
  std::string cols;
  for (const auto& c : w.columns) cols += (cols.empty() ? "" : ", ") + c;
  const std::string into = "INSERT INTO NVN (" + cols + ") ";
  const size_t n = w.adds.size();
  if (form == "none") return true;
  if (form == "each") {
    auto st = Prepared(db, into + "VALUES (" + Marks(1, fields) + ")");
    if (!st) return false;
    for (const auto& r : w.adds) {
      for (int c = 0; c < fields; ++c) Bind(*st, c + 1, r[static_cast<size_t>(c)]);
      if (!Run(*st)) return false;
    }
    return true;
  }
  // A statement for `rows` rows, prepared once per size.
  std::vector<std::unique_ptr<Statement>> by_size(static_cast<size_t>(batch) + 1);
  auto statement = [&](int rows, const std::string& sql) -> Statement* {
    auto& slot = by_size[static_cast<size_t>(rows)];
    if (!slot) slot = Prepared(db, sql);
    return slot.get();
  };
  if (form == "values") {
    for (size_t at = 0; at < n; at += static_cast<size_t>(batch)) {
      const int rows = static_cast<int>(std::min(n - at, static_cast<size_t>(batch)));
      std::string sql = into + "VALUES ";
      if (!by_size[static_cast<size_t>(rows)]) {
        for (int r = 0; r < rows; ++r)
          sql += (r ? ", (" : "(") + Marks(r * fields + 1, fields) + ")";
      }
      Statement* st = statement(rows, sql);
      if (st == nullptr) return false;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < fields; ++c) {
          Bind(*st, r * fields + c + 1,
               w.adds[at + static_cast<size_t>(r)][static_cast<size_t>(c)]);
        }
      }
      if (!Run(*st)) return false;
    }
    return true;
  }
  if (form == "json") {
    std::string select;
    for (int c = 0; c < fields; ++c)
      select += (c ? ", value ->> " : "value ->> ") + std::to_string(c);
    auto st = Prepared(db, into + "SELECT " + select + " FROM json_each(?1) ORDER BY key");
    if (!st) return false;
    std::string text;
    for (size_t at = 0; at < n; at += static_cast<size_t>(batch)) {
      const size_t end = std::min(n, at + static_cast<size_t>(batch));
      text = "[";
      for (size_t r = at; r < end; ++r) {
        text += r > at ? ",[" : "[";
        for (int c = 0; c < fields; ++c) {
          if (c) text += ',';
          Json(w.adds[r][static_cast<size_t>(c)], &text);
        }
        text += ']';
      }
      text += ']';
      st->BindText(1, text);
      if (!Run(*st)) return false;
    }
    return true;
  }
  if (form == "temp") {
    std::string plain;
    for (const auto& c : w.columns) plain += (plain.empty() ? "" : ", ") + c;
    if (!db.Execute("CREATE TEMP TABLE qf_nvn (" + plain + ")")) return false;
    auto fill = Prepared(db, "INSERT INTO temp.qf_nvn VALUES (" + Marks(1, fields) + ")");
    auto move = Prepared(db, into + "SELECT " + cols + " FROM temp.qf_nvn ORDER BY rowid");
    auto empty = Prepared(db, "DELETE FROM temp.qf_nvn");
    if (!fill || !move || !empty) return false;
    for (size_t at = 0; at < n; at += static_cast<size_t>(batch)) {
      const size_t end = std::min(n, at + static_cast<size_t>(batch));
      for (size_t r = at; r < end; ++r) {
        for (int c = 0; c < fields; ++c) Bind(*fill, c + 1, w.adds[r][static_cast<size_t>(c)]);
        if (!Run(*fill)) return false;
      }
      if (!Run(*move) || !Run(*empty)) return false;
    }
    return true;
  }
  std::fprintf(stderr, "quirv_bench: no insert form %s\n", form.c_str());
  return false;
}

// The deletes, in the form named; not inlined either.
[[gnu::noinline]] bool DeletePart(Connection& db, const Work& w, const std::string& form, int batch,
                                  size_t* by_range) {
  if (form == "none") return true;
  auto by_id = Prepared(db, "DELETE FROM MLQ WHERE ID = ?1");
  if (!by_id) return false;
  auto each = [&](const DeleteRun& r) {
    for (int64_t id : r.ids) {
      by_id->BindInt(1, id);
      if (!Run(*by_id)) return false;
    }
    return true;
  };
  if (form == "each") {
    for (const auto& r : w.runs) {
      if (!each(r)) return false;
    }
    return true;
  }
  if (form == "keyrange") {
    // As the runtime sends a run: the key fields that its first and last
    // lines share as equalities, the rest with the ID as a range of rows.
    std::vector<std::unique_ptr<Statement>> by_equal(kKeyFields + 1);
    for (const auto& r : w.runs) {
      if (r.ids.size() == 1) {
        if (!each(r)) return false;
        continue;
      }
      size_t equal = 0;
      while (equal < kKeyFields && Same(r.first[equal], r.last[equal])) ++equal;
      auto& st = by_equal[equal];
      if (!st) {
        std::string sql = "DELETE FROM MLQ WHERE ";
        int n = 1;
        for (size_t k = 0; k < equal; ++k)
          sql += std::string(kKey[k]) + " = ?" + std::to_string(n++) + " AND ";
        std::string columns, first, last;
        for (size_t k = equal; k < kKeyFields; ++k) columns += std::string(kKey[k]) + ", ";
        const int width = static_cast<int>(kKeyFields - equal) + 1;
        first = Marks(n, width);
        last = Marks(n + width, width);
        sql += "(" + columns + "ID) >= (" + first + ") AND (" + columns + "ID) <= (" + last + ")";
        st = Prepared(db, sql);
        if (!st) return false;
      }
      int n = 1;
      for (size_t k = 0; k < equal; ++k) Bind(*st, n++, r.first[k]);
      for (size_t k = equal; k < kKeyFields; ++k) Bind(*st, n++, r.first[k]);
      st->BindInt(n++, r.ids.front());
      for (size_t k = equal; k < kKeyFields; ++k) Bind(*st, n++, r.last[k]);
      st->BindInt(n++, r.ids.back());
      if (!Run(*st)) return false;
      ++*by_range;
    }
    return true;
  }
  if (form == "idrange") {
    // A run whose IDs follow one another holds every row of its ID range.
    auto range = Prepared(db, "DELETE FROM MLQ WHERE ID BETWEEN ?1 AND ?2");
    if (!range) return false;
    for (const auto& r : w.runs) {
      bool consecutive = r.ids.size() > 1;
      for (size_t k = 1; consecutive && k < r.ids.size(); ++k) {
        consecutive = r.ids[k] == r.ids[0] + static_cast<int64_t>(k);
      }
      if (!consecutive) {
        if (!each(r)) return false;
        continue;
      }
      range->BindInt(1, r.ids.front());
      range->BindInt(2, r.ids.back());
      if (!Run(*range)) return false;
      ++*by_range;
    }
    return true;
  }
  std::vector<int64_t> ids;
  for (const auto& r : w.runs) ids.insert(ids.end(), r.ids.begin(), r.ids.end());
  const size_t n = ids.size();
  if (form == "in") {
    std::vector<std::unique_ptr<Statement>> by_size(static_cast<size_t>(batch) + 1);
    for (size_t at = 0; at < n; at += static_cast<size_t>(batch)) {
      const int rows = static_cast<int>(std::min(n - at, static_cast<size_t>(batch)));
      auto& st = by_size[static_cast<size_t>(rows)];
      if (!st) st = Prepared(db, "DELETE FROM MLQ WHERE ID IN (" + Marks(1, rows) + ")");
      if (!st) return false;
      for (int k = 0; k < rows; ++k) st->BindInt(k + 1, ids[at + static_cast<size_t>(k)]);
      if (!Run(*st)) return false;
    }
    return true;
  }
  if (form == "json") {
    auto st = Prepared(db, "DELETE FROM MLQ WHERE ID IN (SELECT value FROM json_each(?1))");
    if (!st) return false;
    std::string text;
    for (size_t at = 0; at < n; at += static_cast<size_t>(batch)) {
      const size_t end = std::min(n, at + static_cast<size_t>(batch));
      text = "[";
      for (size_t k = at; k < end; ++k) text += (k > at ? "," : "") + std::to_string(ids[k]);
      text += "]";
      st->BindText(1, text);
      if (!Run(*st)) return false;
    }
    return true;
  }
  if (form == "temp") {
    if (!db.Execute("CREATE TEMP TABLE qf_ids (id INTEGER PRIMARY KEY)")) return false;
    auto fill = Prepared(db, "INSERT INTO temp.qf_ids VALUES (?1)");
    auto drop = Prepared(db, "DELETE FROM MLQ WHERE ID IN (SELECT id FROM temp.qf_ids)");
    auto empty = Prepared(db, "DELETE FROM temp.qf_ids");
    if (!fill || !drop || !empty) return false;
    for (size_t at = 0; at < n; at += static_cast<size_t>(batch)) {
      const size_t end = std::min(n, at + static_cast<size_t>(batch));
      for (size_t k = at; k < end; ++k) {
        fill->BindInt(1, ids[k]);
        if (!Run(*fill)) return false;
      }
      if (!Run(*drop) || !Run(*empty)) return false;
    }
    return true;
  }
  std::fprintf(stderr, "quirv_bench: no delete form %s\n", form.c_str());
  return false;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int FormsCommand(const std::map<std::string, std::string>& opt) {
  auto get = [&](const char* k, const char* d) {
    const auto at = opt.find(k);
    return at == opt.end() ? std::string(d) : at->second;
  };
  const std::string insert = get("insert", "each");
  const std::string remove = get("delete", "each");
  const int batch = std::stoi(get("batch", "256"));
  Work w;
  if (!Load(get("before", ""), get("after", ""), &w)) {
    std::fprintf(stderr, "quirv_bench: cannot read the payrolls before and after\n");
    return 1;
  }
  std::unique_ptr<Session> s;
  if (Status st = Session::Open(get("db", ""), &s); !st) {
    std::fprintf(stderr, "quirv_bench: %s\n", st.message().c_str());
    return 1;
  }
  Connection& db = s->connection();
  if (!s->Begin()) return 1;
  size_t by_range = 0;
  auto t = std::chrono::steady_clock::now();
  if (!DeletePart(db, w, remove, batch, &by_range)) return 1;
  const double deletes = Since(t);
  t = std::chrono::steady_clock::now();
  if (!InsertPart(db, w, insert, batch)) return 1;
  const double inserts = Since(t);
  t = std::chrono::steady_clock::now();
  if (!s->Commit()) return 1;
  const double commit = Since(t);
  std::printf(
      "delete %s: %zu lines in %zu runs (%zu by one statement) %.3f s; insert %s: %zu rows "
      "%.3f s; commit %.3f s\n",
      remove.c_str(), w.deletes, w.runs.size(), by_range, deletes, insert.c_str(), w.adds.size(),
      inserts, commit);
  return 0;
}

}  // namespace quirv::bench
