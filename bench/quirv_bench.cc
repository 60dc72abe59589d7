// quirv_bench: Quirv against the set-based SQL reference and against the
// bare writes of the run (the floor) on the same data in the same engine,
// side by side in one run.
//
//   quirv_bench compare [--quirv PATH] [--sizes 20000,200000,2000000]
//                       [--modes net,dist] [--history 0,10] [--pg URI]
//                       [--pg-sizes SIZES] [--drivers sqlite,pg] [--rounds 3]
//                       [--journal on,off] [--workdir DIR]
//   quirv_bench versus --quirv PATH --against PATH [--sizes 2000000]
//                      [--modes net,dist] [--repeat 3] [--history 0] [--pg URI]
//                      [--demo first|own] [--workdir DIR]
//   quirv_bench check [--quirv PATH] [--sizes 2000000] [--modes net,dist]
//                     [--pg URI] [--pg-sizes 200000] [--workdir DIR]
//   quirv_bench parallel --pg URI [--sizes 200000] [--runs 1,2,4,8] [--modes net,dist]
//                        [--rounds 1] [--workdir DIR]
//   quirv_bench reference --db TARGET --concept 9000 [--explain 1] [--settings "SQL;SQL"]
//                         [--form one|staged]
//   quirv_bench floor --db TARGET --writes FILE
//   quirv_bench forms --db COPY --before BEFORE --after AFTER [--insert FORM]
//                     [--delete FORM] [--batch 256]
//   quirv_bench history --db TARGET --periods 10
//   quirv_bench report [--quirv PATH] [--sizes 200000,2000000] [--rounds 3] [--pg URI]
//                      [--pg-sizes 200000] [--workdir DIR]
//   quirv_bench report-reference --db TARGET
//   quirv_bench measure RESULT PROGRAM [ARG]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/reference.h"
#include "bench/statement_forms.h"
#include "data/dictionary.h"
#include "platform/drivers/driver.h"
#include "platform/session/session.h"
#include "platform/values/number_text.h"
#include "routines/velni.h"

extern char** environ;

namespace quirv::bench {
namespace {

struct Measured {
  int status = -1;
  double seconds = 0;
  double rss_mib = 0;
  double cpu_seconds = 0;  // user and system time of the program
  std::string output;
};

// Starts a program with the given standard output (and error), or with
// the caller's when `log` is empty; the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The measuring wrapper: runs the program, waits for that one process and
// writes its exit status, wall seconds and own peak resident memory (KiB)
// to RESULT. A child's ru_maxrss starts from the peak of the process it was
// started from (the address space it replaced at exec), so the bench, whose
// own peak grows with the payrolls it digests, never starts a measured
// program itself: this small process, just started, does.
int MeasureCommand(int argc, char** argv) {
  if (argc < 4) return 1;
  std::vector<std::string> cmd(argv + 3, argv + argc);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Spawn(cmd, "");
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(out, "%d %.6f %ld %.6f\n", code, seconds, usage.ru_maxrss, cpu);
  std::fclose(out);
  return 0;
}

// Starts a command through the measuring wrapper, its output into a file;
// the wrapper's pid, or -1. ReadMeasured reads what it wrote once it ended.
pid_t StartMeasured(const std::string& self, const std::vector<std::string>& argv,
                    const std::string& log) {
  const std::string result = log + ".measured";
  std::filesystem::remove(result);
  std::vector<std::string> wrapped = {self, "measure", result};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return Spawn(wrapped, log);
}

Measured ReadMeasured(const std::string& log) {
  Measured m;
  std::ifstream in(log + ".measured");
  long kib = 0;
  if (!(in >> m.status >> m.seconds >> kib >> m.cpu_seconds)) {
    m.status = -1;
    return m;
  }
  m.rss_mib = static_cast<double>(kib) / 1024.0;
  return m;
}

// Runs a command through the measuring wrapper, its output into a file.
Measured Run(const std::string& self, const std::vector<std::string>& argv,
             const std::string& log) {
  const pid_t pid = StartMeasured(self, argv, log);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return Measured{};
  return ReadMeasured(log);
}

std::unique_ptr<Session> Open(const std::string& target) {
  std::unique_ptr<Session> s;
  const Status status = Session::Open(target, &s);
  if (!status.ok()) {
    std::fprintf(stderr, "quirv_bench: %s\n", status.message().c_str());
    s.reset();
  }
  return s;
}

uint64_t Hash(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h * 1099511628211ull;
}

// A statement of `db` prepared from `sql`, or nullptr (the connection's
// LastStatus() tells why).
std::unique_ptr<Statement> Prepared(Connection& db, const std::string& sql,
                                    StatementKind kind = StatementKind::kBounded) {
  std::unique_ptr<Statement> st;
  (void)db.Prepare(sql, kind, &st);
  return st;
}

// What one step of a statement gave.
enum class Stepped { kRow, kDone, kError };
Stepped StepOf(Statement& st) {
  bool row = false;
  if (!st.Step(&row)) return Stepped::kError;
  return row ? Stepped::kRow : Stepped::kDone;
}

// A digest of the rows of a query, reals in their default text form.
uint64_t Digest(Connection& db, const std::string& sql, int64_t* rows) {
  uint64_t h = 1469598103934665603ull;
  auto st = Prepared(db, sql, StatementKind::kScan);
  if (!st) {
    std::fprintf(stderr, "quirv_bench: %s: %s\n", sql.c_str(), db.LastStatus().message().c_str());
    return 0;
  }
  *rows = 0;
  while (StepOf(*st) == Stepped::kRow) {
    ++*rows;
    for (int c = 0; c < st->ColumnCount(); ++c) {
      switch (st->KindOf(c)) {
        case ColumnKind::kNull:
          h = Hash(h, "\x01");
          break;
        case ColumnKind::kReal:
          h = Hash(h, DefaultText(st->ColumnReal(c)));
          break;
        default:
          h = Hash(h, st->ColumnText(c));
      }
    }
  }
  return h;
}

// The contents that both ways of doing the run must leave alike. Row
// identities of new novelties, their write date and the totals record's
// date and time are left out.
std::string Contents(const std::string& target) {
  auto s = Open(target);
  if (!s) return "";
  Connection& db = s->connection();
  std::string nvn_cols, tev_cols;
  for (const FieldInfo& f : NVN.desc().fields()) {
    if (f.name != "FCH_GRABA") nvn_cols += (nvn_cols.empty() ? "" : ", ") + std::string(f.name);
  }
  for (const FieldInfo& f : TEV.desc().fields()) {
    if (f.name != "FECHA" && f.name != "HORA") {
      tev_cols += (tev_cols.empty() ? "" : ", ") + std::string(f.name);
    }
  }
  std::ostringstream out;
  int64_t rows = 0;
  out << "NVN "
      << Digest(db,
                "SELECT " + nvn_cols +
                    " FROM NVN ORDER BY TIPO_NOM, CLASE_NOM, "
                    "ANO, MES, PERIODO, ENVIO, CONSECUTIVO, EMPLEADO",
                &rows);
  out << "/" << rows;
  out << " MLQ " << Digest(db, "SELECT * FROM MLQ ORDER BY ID", &rows) << "/" << rows;
  out << " TEV " << Digest(db, "SELECT " + tev_cols + " FROM TEV ORDER BY ID", &rows) << "/"
      << rows;
  // The numbering of the run's novelties is part of the NVN digest
  // (CONSECUTIVO is a column of it and orders it); shown on its own too.
  out << " CONSECUTIVO "
      << Digest(db,
                "SELECT COUNT(*), MIN(CONSECUTIVO), MAX(CONSECUTIVO), "
                "COUNT(DISTINCT CONSECUTIVO) FROM NVN WHERE ANO = '2026' AND MES = '12'",
                &rows);
  return out.str();
}

int64_t Count(const std::string& target, const std::string& table) {
  auto s = Open(target);
  if (!s) return -1;
  auto st = Prepared(s->connection(), "SELECT COUNT(*) FROM " + table);
  return st && StepOf(*st) == Stepped::kRow ? st->ColumnInt(0) : -1;
}

bool ExecAll(const std::string& target, const std::vector<std::string>& sql) {
  auto s = Open(target);
  if (!s) return false;
  if (!s->Begin()) return false;
  for (const auto& q : sql) {
    if (!s->connection().Execute(q)) {
      std::fprintf(stderr, "quirv_bench: %s\n  %s\n",
                   s->connection().LastStatus().message().c_str(), q.c_str());
      (void)s->Rollback();  // the failure above is the one to report
      return false;
    }
  }
  return s->Commit().ok();
}

// The reference run: its own settings, then its statements in one
// transaction, each timed; with `explain`, each statement's plan first (on
// PostgreSQL EXPLAIN ANALYZE, which runs the statement as part of the run).
int ReferenceCommand(const std::string& target, const std::string& concept_code, bool explain,
                     const std::string& settings, bool staged) {
  auto s = Open(target);
  if (!s) return 1;
  Connection& db = s->connection();
  const bool pg = db.dialect().Name() == "PostgreSQL";
  ReferenceRun r;
  r.concept_code = concept_code;
  r.staged = staged && pg;
  std::string error;
  Session::SetCurrent(s.get());
  // --settings replaces the reference's own, to try others.
  std::vector<std::string> chosen = ReferenceSettings(db, r.staged);
  if (!settings.empty()) {
    chosen.clear();
    std::stringstream in(settings);
    for (std::string q; std::getline(in, q, ';');) {
      if (!q.empty()) chosen.push_back(q);
    }
  }
  for (const std::string& q : chosen) {
    if (!db.Execute(q)) {
      std::fprintf(stderr, "quirv_bench: %s\n  %s\n", db.LastStatus().message().c_str(), q.c_str());
      return 1;
    }
  }
  if (!s->Begin()) return 1;
  const auto statements = ReferenceStatements(db, r, &error);
  if (statements.empty()) {
    std::fprintf(stderr, "quirv_bench: %s\n", error.c_str());
    return 1;
  }
  std::string mark;
  for (const ReferenceStatement& st : statements) {
    std::string sql = st.sql;
    for (size_t at; (at = sql.find("{mark}")) != std::string::npos;) sql.replace(at, 6, mark);
    const auto start = std::chrono::steady_clock::now();
    if (!st.mark.empty()) {
      auto q = Prepared(db, st.mark);
      if (!q || StepOf(*q) != Stepped::kRow) {
        std::fprintf(stderr, "quirv_bench: %s\n  %s\n", db.LastStatus().message().c_str(),
                     st.mark.c_str());
        return 1;
      }
      mark = std::string(q->ColumnText(0));
    }
    bool ok = true;
    // An index or the statistics of a staged table have no plan to show.
    const bool planned = sql.rfind("CREATE INDEX", 0) != 0 &&
                         sql.rfind("CREATE UNIQUE INDEX", 0) != 0 && sql.rfind("ANALYZE", 0) != 0;
    if (explain && planned) {
      std::printf("-- %s\n%s\n", st.name.c_str(), sql.c_str());
      auto q = Prepared(
          db, std::string(pg ? "EXPLAIN (ANALYZE, BUFFERS) " : "EXPLAIN QUERY PLAN ") + sql,
          StatementKind::kScan);
      ok = q != nullptr;
      Stepped res;
      while (ok && (res = StepOf(*q)) == Stepped::kRow) {
        std::string line;
        for (int c = 0; c < q->ColumnCount(); ++c) {
          line += (c ? " " : "") + std::string(q->ColumnText(c));
        }
        std::printf("%s\n", line.c_str());
      }
      if (ok && res == Stepped::kError) ok = false;
      if (ok && !pg) ok = db.Execute(sql).ok();
    } else {
      ok = db.Execute(sql).ok();
    }
    if (!ok) {
      std::fprintf(stderr, "quirv_bench: %s\n  %s\n", db.LastStatus().message().c_str(),
                   sql.c_str());
      return 1;
    }
    std::printf("statement %s: %.3f s\n", st.name.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const auto start = std::chrono::steady_clock::now();
  if (!s->Commit()) return 1;
  std::printf("statement commit: %.3f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

// The floor: the bare writes of the run, read from a file that lists them
// (made beforehand by WriteList), sent as prepared statements in one
// transaction; on a driver that writes in batches (PostgreSQL), in its
// batches, as Quirv's run sends them. Nothing is read from the database.
//
// The list, one write a line, values separated by \x1f, each value a kind
// letter (n null, i integer, r real, t text) and its text:
//   P id              delete of a purged novelty
//   N value...        a new novelty, in the columns of NVN's fields
//   D id              delete of a line
//   U id valor horas  rewrite of a line
//   T value...        the dispatch totals record, in TEV's fields
const char kSep = '\x1f';

std::string Escape(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == kSep)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::string Unescape(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size()) {
      const char c = t[++i];
      out += c == 'n' ? '\n' : c == 's' ? kSep : c;
    } else {
      out += t[i];
    }
  }
  return out;
}

// One column of a result row in the list's form.
std::string Encoded(Statement& st, int c) {
  switch (st.KindOf(c)) {
    case ColumnKind::kNull:
      return "n";
    case ColumnKind::kInteger:
      return "i" + std::to_string(st.ColumnInt(c));
    case ColumnKind::kReal: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "r%.17g", st.ColumnReal(c));
      return buf;
    }
    default:
      return "t" + Escape(st.ColumnText(c));
  }
}

void Bind(Parameters& st, int index, std::string_view v) {
  if (v.empty() || v[0] == 'n') {
    st.BindNull(index);
  } else if (v[0] == 'i') {
    st.BindInt(index, std::stoll(std::string(v.substr(1))));
  } else if (v[0] == 'r') {
    st.BindReal(index, std::stod(std::string(v.substr(1))));
  } else {
    st.BindText(index, Unescape(v.substr(1)));
  }
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (size_t at; (at = line.find(kSep, from)) != std::string_view::npos; from = at + 1) {
    out.push_back(line.substr(from, at - from));
  }
  out.push_back(line.substr(from));
  return out;
}

std::string FieldList(const File& f) {
  std::string cols;
  for (const FieldInfo& x : f.desc().fields())
    cols += (cols.empty() ? "" : ", ") + std::string(x.name);
  return cols;
}

// The writes that the run made, from the database before the run
// (`before`) and after the reference's run (`after`): the purge's deletes,
// the new novelties in the order of their numbers, the lines gone and
// rewritten, the totals record. Written to `list`; false on failure.
bool WriteList(const std::string& before, const std::string& after, const ReferenceRun& r,
               const std::string& list) {
  auto b = Open(before);
  auto a = Open(after);
  if (!b || !a) return false;
  // The statistics of the copy after the run still describe NVN before
  // it: a planner that takes the run's novelties for a handful of rows
  // joins them to EMP by scanning it once per row.
  if (a->connection().dialect().Name() == "PostgreSQL" && !a->connection().Execute("ANALYZE NVN")) {
    std::fprintf(stderr, "quirv_bench: %s\n", a->connection().LastStatus().message().c_str());
    return false;
  }
  std::ofstream out(list, std::ios::binary | std::ios::trunc);
  const std::string payroll =
      "TIPO_NOM = " + FNSQLFMT(r.type) + " AND CLASE_NOM = " + FNSQLFMT(r.klass) +
      " AND ANO || MES || PERIODO = " + FNSQLFMT(r.year + r.month + r.period) +
      " AND EMPLEADO IN (SELECT EMPLEADO FROM EMP WHERE TIPO_NOM = " + FNSQLFMT(r.type) +
      " AND CLASE_NOM = " + FNSQLFMT(r.klass) + ")";
  auto each = [&](Connection& db, const std::string& sql, auto&& row) {
    auto st = Prepared(db, sql, StatementKind::kScan);
    if (!st) {
      std::fprintf(stderr, "quirv_bench: %s\n  %s\n", db.LastStatus().message().c_str(),
                   sql.c_str());
      return false;
    }
    Stepped res;
    while ((res = StepOf(*st)) == Stepped::kRow) row(*st);
    return res == Stepped::kDone;
  };
  auto line = [&](char kind, Statement& st, int from) {
    out << kind;
    for (int c = from; c < st.ColumnCount(); ++c) out << kSep << Encoded(st, c);
    out << '\n';
  };
  if (!each(b->connection(), "SELECT ID FROM NVN WHERE " + payroll + " ORDER BY ID",
            [&](Statement& st) { line('P', st, 0); })) {
    return false;
  }
  if (!each(a->connection(),
            "SELECT " + FieldList(NVN) + " FROM NVN WHERE " + payroll + " ORDER BY CONSECUTIVO",
            [&](Statement& st) { line('N', st, 0); })) {
    return false;
  }
  // The lines: both sides in row identity order, side by side. The lines
  // gone are listed before the lines rewritten (no line is both), so that
  // each kind goes out in whole batches, as a run sends its writes, not in
  // a short batch and a round trip at every change of kind.
  std::ostringstream rewrites;
  auto sb = Prepared(b->connection(), "SELECT ID, VALOR, HORAS FROM MLQ ORDER BY ID",
                     StatementKind::kScan);
  auto sa = Prepared(a->connection(), "SELECT ID, VALOR, HORAS FROM MLQ ORDER BY ID",
                     StatementKind::kScan);
  if (!sb || !sa) return false;
  bool more_a = StepOf(*sa) == Stepped::kRow;
  while (StepOf(*sb) == Stepped::kRow) {
    const int64_t id = sb->ColumnInt(0);
    while (more_a && sa->ColumnInt(0) < id) more_a = StepOf(*sa) == Stepped::kRow;
    if (!more_a || sa->ColumnInt(0) != id) {
      out << 'D' << kSep << 'i' << id << '\n';
    } else if (sa->ColumnReal(1) != sb->ColumnReal(1) || sa->ColumnReal(2) != sb->ColumnReal(2)) {
      rewrites << 'U' << kSep << 'i' << id << kSep << Encoded(*sa, 1) << kSep << Encoded(*sa, 2)
               << '\n';
    }
  }
  out << rewrites.str();
  int64_t tev_before = -1;
  each(b->connection(), "SELECT COALESCE(MAX(ID), 0) FROM TEV",
       [&](Statement& st) { tev_before = st.ColumnInt(0); });
  if (!each(a->connection(),
            "SELECT " + FieldList(TEV) + " FROM TEV WHERE ID > " + std::to_string(tev_before),
            [&](Statement& st) { line('T', st, 0); })) {
    return false;
  }
  return static_cast<bool>(out.flush());
}

// Writes in the driver's batches where it has them, else one prepared
// statement a row.
class Writer {
 public:
  Writer(Connection& db, Connection::BulkKind kind, const std::string& table,
         std::vector<FieldInfo> fields, const std::string& single_sql)
      : db_(db),
        batch_(kind == Connection::BulkKind::kAdd ? db.dialect().StreamBatchRows()
                                                  : db.dialect().DeleteBatchRows()) {
    (void)db.PrepareBulk(kind, table, fields, "ID", &bulk_);
    if (!bulk_ || batch_ <= 0) {
      bulk_.reset();
      single_ = Prepared(db, single_sql);
    }
  }
  bool ok() const { return bulk_ || single_; }
  Parameters& row() { return bulk_ ? static_cast<Parameters&>(*bulk_) : *single_; }
  // The values bound make one row.
  bool Done() {
    if (!bulk_) {
      const bool good = StepOf(*single_) != Stepped::kError;
      single_->Reset();
      return good;
    }
    bulk_->AppendRow();
    if (++rows_ < batch_) return true;
    rows_ = 0;
    return bulk_->SendLater().ok();
  }
  bool Finish() {
    if (!bulk_ || rows_ == 0) return true;
    rows_ = 0;
    return bulk_->Send().ok();
  }

 private:
  Connection& db_;
  std::unique_ptr<BulkStatement> bulk_;
  std::unique_ptr<Statement> single_;
  int batch_;
  int rows_ = 0;
};

int FloorCommand(const std::string& target, const std::string& list) {
  auto s = Open(target);
  if (!s) return 1;
  Connection& db = s->connection();
  std::ifstream in(list, std::ios::binary);
  if (!in) return 1;
  auto fields_of = [](const File& f, std::vector<std::string> names) {
    std::vector<FieldInfo> out;
    if (names.empty())
      return std::vector<FieldInfo>(f.desc().fields().begin(), f.desc().fields().end());
    for (const auto& n : names)
      out.push_back(f.desc().fields()[static_cast<size_t>(f.desc().Find(n))]);
    return out;
  };
  auto insert_sql = [&](const File& f) {
    std::string marks;
    for (size_t i = 0; i < f.desc().fields().size(); ++i) {
      marks += (i ? ", " : "") + db.dialect().Placeholder(static_cast<int>(i + 1));
    }
    return "INSERT INTO " + f.table() + " (" + FieldList(f) + ") VALUES (" + marks + ")";
  };
  using K = Connection::BulkKind;
  if (!s->Begin()) return 1;
  Writer purge(db, K::kDelete, "NVN", {},
               "DELETE FROM NVN WHERE ID = " + db.dialect().Placeholder(1));
  Writer add(db, K::kAdd, "NVN", fields_of(NVN, {}), insert_sql(NVN));
  Writer drop(db, K::kDelete, "MLQ", {},
              "DELETE FROM MLQ WHERE ID = " + db.dialect().Placeholder(1));
  Writer rewrite(db, K::kUpdate, "MLQ", fields_of(MLQ, {"VALOR", "HORAS"}),
                 "UPDATE MLQ SET VALOR = " + db.dialect().Placeholder(2) + ", HORAS = " +
                     db.dialect().Placeholder(3) + " WHERE ID = " + db.dialect().Placeholder(1));
  auto totals = Prepared(db, insert_sql(TEV));
  if (!purge.ok() || !add.ok() || !drop.ok() || !rewrite.ok() || !totals) {
    std::fprintf(stderr, "quirv_bench: %s\n", db.LastStatus().message().c_str());
    return 1;
  }
  bool ok = true;
  Writer* last = nullptr;
  for (std::string text; ok && std::getline(in, text);) {
    const auto v = Fields(text);
    Writer* w = nullptr;
    switch (text[0]) {
      case 'P':
        w = &purge;
        break;
      case 'N':
        w = &add;
        break;
      case 'D':
        w = &drop;
        break;
      case 'U':
        w = &rewrite;
        break;
      case 'T': {
        if (last != nullptr) ok = last->Finish();
        last = nullptr;
        for (size_t i = 1; i < v.size(); ++i) Bind(*totals, static_cast<int>(i), v[i]);
        ok = ok && StepOf(*totals) != Stepped::kError;
        continue;
      }
      default:
        continue;
    }
    // The writes of one kind go out before those of the next.
    if (last != w && last != nullptr) ok = last->Finish();
    last = w;
    for (size_t i = 1; i < v.size(); ++i) Bind(w->row(), static_cast<int>(i), v[i]);
    ok = ok && w->Done();
  }
  if (ok && last != nullptr) ok = last->Finish();
  if (!ok || !s->Commit()) {
    std::fprintf(stderr, "quirv_bench: %s\n", db.LastStatus().message().c_str());
    return 1;
  }
  return 0;
}

// Ten earlier periods of novelties for every employee: the history a
// payroll team keeps.
int HistoryCommand(const std::string& target, int periods) {
  std::vector<std::string> sql;
  for (int p = 1; p <= periods; ++p) {
    char mes[16];
    std::snprintf(mes, sizeof mes, "%02d", p);
    sql.push_back(
        "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, "
        "EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA, ATR_10) "
        "SELECT TIPO_NOM, CLASE_NOM, k, '01', '2026', '" +
        std::string(mes) +
        "', '1', EMPLEADO, "
        "'0100', 0, 1000 + k, '2026-" +
        mes +
        "-15', ATR_10 FROM EMP, "
        "(SELECT 1 AS k UNION ALL SELECT 2) ks");
  }
  return ExecAll(target, sql) ? 0 : 1;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// One row of compare: each side's median over the rounds (its peak memory
// the highest of its rounds); the reference is the faster of its two forms
// (on SQLite, the one form).
struct Row {
  std::string driver, mode;
  long lines, employees, nvn_before;
  Measured quirv, reference, floor;
  bool identical, floor_identical;
  Measured one, staged;  // the reference's two forms; staged.status -2: none
  int rounds = 1;
  Measured bare;  // Quirv with --no-journal; status -2: not run
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void Print(const std::vector<Row>& rows) {
  std::printf(
      "\n| driver | mode | lines | employees | NVN rows before | rounds | Quirv s | Quirv "
      "without journal s | reference s | one-statement s | staged s | floor s | Quirv / reference "
      "| without journal / reference | Quirv / floor | without journal / floor | journal cost | "
      "Quirv s/1000 lines | reference s/1000 lines | floor s/1000 lines | Quirv peak MiB | "
      "without journal peak MiB | reference peak MiB | floor peak MiB | identical |\n");
  std::printf(
      "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      "---:|---:|---:|---:|---:|---:|---|\n");
  for (const Row& r : rows) {
    const double k = 1000.0 / static_cast<double>(std::max(1L, r.lines));
    auto shown = [](const Measured& m, double v, const char* format) {
      char text[32] = "—";
      if (m.status != -2) std::snprintf(text, sizeof text, format, v);
      return std::string(text);
    };
    const Measured& q = r.quirv.status == -2 ? r.bare : r.quirv;
    std::printf(
        "| %s | %s | %ld | %ld | %ld | %d | %s | %s | %.2f | %.2f | %s | %.2f | %s | %s | %s | %s "
        "| "
        "%s | %.4f | %.4f | %.4f | %s | %s | %.1f | %.1f | %s |\n",
        r.driver.c_str(), r.mode.c_str(), r.lines, r.employees, r.nvn_before, r.rounds,
        shown(r.quirv, r.quirv.seconds, "%.2f").c_str(),
        shown(r.bare, r.bare.seconds, "%.2f").c_str(), r.reference.seconds, r.one.seconds,
        shown(r.staged, r.staged.seconds, "%.2f").c_str(), r.floor.seconds,
        shown(r.quirv, Ratio(r.quirv.seconds, r.reference.seconds), "%.2f").c_str(),
        shown(r.bare, Ratio(r.bare.seconds, r.reference.seconds), "%.2f").c_str(),
        shown(r.quirv, Ratio(r.quirv.seconds, r.floor.seconds), "%.2f").c_str(),
        shown(r.bare, Ratio(r.bare.seconds, r.floor.seconds), "%.2f").c_str(),
        r.quirv.status == -2 || r.bare.status == -2
            ? "—"
            : shown(r.quirv, Ratio(r.quirv.seconds, r.bare.seconds), "%.3f").c_str(),
        q.seconds * k, r.reference.seconds * k, r.floor.seconds * k,
        shown(r.quirv, r.quirv.rss_mib, "%.1f").c_str(),
        shown(r.bare, r.bare.rss_mib, "%.1f").c_str(), r.reference.rss_mib, r.floor.rss_mib,
        !r.identical        ? "NO"
        : r.floor_identical ? "yes"
                            : "yes (floor: NO)");
  }
  std::fflush(stdout);
}

// The reference's own timings, from its output.
std::string StatementTimes(const std::string& log) {
  std::ifstream in(log);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("statement ", 0) == 0) out += (out.empty() ? "" : ", ") + line.substr(10);
  }
  return out;
}

// The quirv a bench command runs: --quirv, else the one beside the bench.
std::string QuirvPath(std::map<std::string, std::string>& opt, const std::string& self) {
  return opt.count("quirv") ? opt["quirv"]
                            : (std::filesystem::path(self).parent_path() / "quirv").string();
}

// The folder of a bench command's files (--workdir), made when missing,
// and held for this process: two benches in one folder would read each
// other's logs and lists of writes, and report what the other measured.
// A folder that another bench holds ends this one, naming it.
std::filesystem::path WorkDir(std::map<std::string, std::string>& opt) {
  const std::filesystem::path work = opt.count("workdir")
                                         ? std::filesystem::path(opt["workdir"])
                                         : std::filesystem::temp_directory_path() / "quirv-bench";
  std::filesystem::create_directories(work);
  const std::string lock = (work / ".lock").string();
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr,
                 "another quirv_bench works in %s (or its lock cannot be taken); "
                 "give this one a --workdir of its own\n",
                 work.string().c_str());
    std::exit(1);
  }
  // Held until the process ends.
  return work;
}

// The payrolls of a bench command, by name: SQLite files of the work folder,
// or databases of the PostgreSQL server `pg`; a copy is a copied file, or a
// database made from another as its template.
class Payrolls {
 public:
  Payrolls(bool on_pg, std::string pg, std::filesystem::path work)
      : on_pg_(on_pg), pg_(std::move(pg)), work_(std::move(work)) {}
  // What --db names for the payroll `name`.
  std::string Target(const std::string& name) const {
    return on_pg_ ? pg_ + "/" + name : (work_ / (name + ".db")).string();
  }
  // Runs `sql` on the server's maintenance database.
  bool Admin(const std::string& sql) const {
    auto s = Open(pg_ + "/postgres");
    return s && s->connection().Execute(sql).ok();
  }
  void Drop(const std::string& name) const {
    if (on_pg_) {
      Admin("DROP DATABASE IF EXISTS " + name);
    } else {
      std::filesystem::remove(Target(name));
      std::filesystem::remove(Target(name) + "-journal");
    }
  }
  bool Copy(const std::string& from, const std::string& to) const {
    Drop(to);
    // A copy of the files: the template's pages as they are, no WAL.
    if (on_pg_) return Admin("CREATE DATABASE " + to + " TEMPLATE " + from + " STRATEGY FILE_COPY");
    std::filesystem::copy_file(Target(from), Target(to));
    return true;
  }

 private:
  bool on_pg_;
  std::string pg_;
  std::filesystem::path work_;
};

// A server keeps its tables vacuumed and their statistics current
// (autovacuum does both after a load): done once on a loaded PostgreSQL
// payroll, before any run of it (the copies carry them).
bool Settle(const std::string& target) {
  auto s = Open(target);
  if (!s || !s->connection().Execute("VACUUM ANALYZE")) {
    std::fprintf(stderr, "quirv_bench: VACUUM ANALYZE: %s\n",
                 s ? s->connection().LastStatus().message().c_str() : "");
    return false;
  }
  return true;
}

int CompareCommand(std::map<std::string, std::string> opt, const std::string& self) {
  namespace fs = std::filesystem;
  const std::string quirv = QuirvPath(opt, self);
  const fs::path work = WorkDir(opt);
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "20000,200000,2000000");
  const auto pg_sizes = opt.count("pg-sizes") ? Split(opt["pg-sizes"]) : sizes;
  const auto modes = Split(opt.count("modes") ? opt["modes"] : "net,dist");
  const auto histories = Split(opt.count("history") ? opt["history"] : "0,10");
  const std::string pg = opt.count("pg") ? opt["pg"] : "";
  const int rounds = std::max(1, opt.count("rounds") ? std::stoi(opt["rounds"]) : 3);
  // --journal on,off: Quirv with its run journal, and with --no-journal.
  const auto journal = Split(opt.count("journal") ? opt["journal"] : "on,off");
  const bool journal_on = std::find(journal.begin(), journal.end(), "on") != journal.end();
  const bool journal_off = std::find(journal.begin(), journal.end(), "off") != journal.end();
  if (!journal_on && !journal_off) {
    std::fprintf(stderr, "quirv_bench: --journal takes on, off or on,off\n");
    return 2;
  }
  const auto drivers = Split(opt.count("drivers") ? opt["drivers"]
                             : pg.empty()         ? "sqlite"
                                                  : "sqlite,pg");
  auto wanted = [&](const std::string& d) {
    return std::find(drivers.begin(), drivers.end(), d) != drivers.end();
  };
  std::vector<Row> rows;

  struct Target {
    std::string driver;
    std::vector<std::string> sizes;
  };
  std::vector<Target> targets;
  if (wanted("sqlite")) targets.push_back({"SQLite", sizes});
  if (!pg.empty() && wanted("pg")) targets.push_back({"PostgreSQL", pg_sizes});

  for (const Target& t : targets) {
    const bool on_pg = t.driver == "PostgreSQL";
    const Payrolls payrolls(on_pg, pg, work);
    for (const std::string& size : t.sizes) {
      const long lines = std::stol(size);
      const long employees = std::max(1L, lines / 20);
      const std::string base = "qb_base_" + size;
      payrolls.Drop(base);
      if (on_pg && !payrolls.Admin("CREATE DATABASE " + base)) return 1;
      std::fprintf(stderr, "%s: demo payroll of %ld lines...\n", t.driver.c_str(), lines);
      Measured demo = Run(self,
                          {quirv, "demo", "--db", payrolls.Target(base), "--employees",
                           std::to_string(employees), "--lines", size},
                          (work / "demo.log").string());
      if (demo.status != 0) {
        std::fprintf(stderr, "quirv demo failed; see %s\n", (work / "demo.log").c_str());
        return 1;
      }
      for (const std::string& history : histories) {
        const std::string hbase = base + "_h" + history;
        if (!payrolls.Copy(base, hbase)) return 1;
        if (history != "0" && HistoryCommand(payrolls.Target(hbase), std::stoi(history)) != 0) {
          return 1;
        }
        if (on_pg && !Settle(payrolls.Target(hbase))) return 1;
        const long before = Count(payrolls.Target(hbase), "NVN");
        for (const std::string& mode : modes) {
          const std::string concept_code = mode == "dist" ? "9100" : "9000";
          std::fprintf(stderr, "%s %s, %ld lines, %ld earlier novelties...\n", t.driver.c_str(),
                       mode.c_str(), lines, before);
          // The sides, each on a fresh copy of the analyzed payroll, their
          // order turned every round so that drift of the machine falls on
          // all alike; on PostgreSQL a checkpoint before each, so that none
          // pays for the writes of the copy. The floor last in each round:
          // its writes are listed once, from the first one-statement run.
          enum Side { kQuirv, kOne, kStaged, kFloor, kBare };
          const char* names[] = {"quirv", "one-statement", "staged", "floor", "quirv-no-journal"};
          std::vector<int> sides = {kOne};
          if (journal_on) sides.push_back(kQuirv);
          if (journal_off) sides.push_back(kBare);
          if (on_pg) sides.push_back(kStaged);
          std::vector<Measured> runs[5];
          std::string contents[5];
          bool same = true;
          const std::string list = (work / "floor.writes").string();
          bool listed = false;
          ReferenceRun run;
          auto one_side = [&](int side) {
            const std::string copy = "qb_side";
            if (!payrolls.Copy(hbase, copy)) return false;
            if (on_pg && !payrolls.Admin("CHECKPOINT")) return false;
            const std::string log = (work / (std::string(names[side]) + ".log")).string();
            Measured m;
            if (side == kQuirv || side == kBare) {
              std::vector<std::string> argv = {
                  quirv,       "run",        "--db",       payrolls.Target(copy),
                  "--type",    "01",         "--class",    "1",
                  "--year",    "2026",       "--month",    "12",
                  "--period",  "1",          "--dispatch", "01",
                  "--concept", concept_code, "--user",     "bench",
                  "--batch"};
              if (side == kBare) argv.push_back("--no-journal");
              m = Run(self, argv, log);
            } else if (side == kFloor) {
              m = Run(self, {self, "floor", "--db", payrolls.Target(copy), "--writes", list}, log);
            } else {
              m = Run(self,
                      {self, "reference", "--db", payrolls.Target(copy), "--concept", concept_code,
                       "--form", side == kStaged ? "staged" : "one"},
                      log);
              std::printf("%s statements: %s\n", names[side], StatementTimes(log).c_str());
            }
            const std::string got = m.status == 0 ? Contents(payrolls.Target(copy)) : "failed";
            if (contents[side].empty()) contents[side] = got;
            if (got != contents[side]) same = false;
            runs[side].push_back(m);
            std::fprintf(stderr, "  %s: %.2f s (status %d)\n", names[side], m.seconds, m.status);
            // The floor's writes are those the one-statement reference
            // made, listed from a fresh copy and the reference's own.
            if (side == kOne && !listed && m.status == 0) {
              listed = payrolls.Copy(hbase, "qb_floor") &&
                       WriteList(payrolls.Target("qb_floor"), payrolls.Target(copy), run, list);
              payrolls.Drop("qb_floor");
            }
            payrolls.Drop(copy);
            return true;
          };
          for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < sides.size(); ++i) {
              if (!one_side(sides[(i + static_cast<size_t>(round)) % sides.size()])) return 1;
            }
            if (listed && !one_side(kFloor)) return 1;
          }
          fs::remove(list);
          // Each side's median over the rounds, its peak the highest.
          auto summary = [](const std::vector<Measured>& v) {
            Measured m;
            if (v.empty()) {
              m.status = -2;
              return m;
            }
            std::vector<double> t;
            m.status = 0;
            for (const Measured& x : v) {
              t.push_back(x.seconds);
              m.rss_mib = std::max(m.rss_mib, x.rss_mib);
              if (x.status != 0) m.status = x.status;
            }
            std::sort(t.begin(), t.end());
            m.seconds = t[t.size() / 2];
            return m;
          };
          Row row{t.driver, mode,  lines, employees, before, {},     {},
                  {},       false, false, {},        {},     rounds, {}};
          row.quirv = summary(runs[kQuirv]);
          row.bare = summary(runs[kBare]);
          row.one = summary(runs[kOne]);
          row.staged = summary(runs[kStaged]);
          row.floor = summary(runs[kFloor]);
          row.reference =
              row.staged.status == 0 && row.staged.seconds < row.one.seconds ? row.staged : row.one;
          auto agrees = [&](int side, const Measured& m) {
            return m.status == -2 || (m.status == 0 && contents[side] == contents[kOne]);
          };
          row.identical = same && row.one.status == 0 && agrees(kQuirv, row.quirv) &&
                          agrees(kBare, row.bare) &&
                          (row.staged.status == -2 ||
                           (row.staged.status == 0 && contents[kStaged] == contents[kOne]));
          row.floor_identical = row.floor.status == 0 && contents[kFloor] == contents[kOne];
          for (int side : {kQuirv, kBare, kOne, kStaged, kFloor}) {
            if (runs[side].empty()) continue;
            std::printf("rounds, %s s:", names[side]);
            for (const Measured& m : runs[side]) std::printf(" %.2f", m.seconds);
            std::printf("\n");
          }
          if (!row.identical || !row.floor_identical) {
            std::fprintf(stderr,
                         "  differ:\n  quirv         %s\n  one-statement %s\n  staged        "
                         "%s\n  floor         %s\n  no journal    %s\n",
                         contents[kQuirv].c_str(), contents[kOne].c_str(),
                         contents[kStaged].c_str(), contents[kFloor].c_str(),
                         contents[kBare].c_str());
          }
          rows.push_back(row);
          Print({row});
        }
        payrolls.Drop(hbase);
      }
      payrolls.Drop(base);
    }
  }
  std::printf("\nAll runs:\n");
  Print(rows);
  return 0;
}

// Two builds of quirv on the same payroll (SQLite, or with --pg databases
// of that PostgreSQL server), side by side in one run: the payroll made by
// the first build's demo (--demo own: each build's run on the payroll that
// its own demo makes, the same rows in the tables of its own schema, for
// builds whose init makes them differently), with --history N earlier
// periods of novelties
// (on PostgreSQL then vacuumed and analyzed); for each size and mode,
// --repeat rounds, each running both builds on fresh copies of the
// payroll, the order of the two swapped every round so that drift of the
// machine falls on both alike. Both must leave the same tables. Prints the
// median wall time of each and their ratio.
int VersusCommand(std::map<std::string, std::string> opt, const std::string& self) {
  if (!opt.count("quirv") || !opt.count("against")) {
    std::fprintf(stderr, "quirv_bench versus: --quirv PATH and --against PATH are required\n");
    return 1;
  }
  const std::string builds[2] = {opt["against"], opt["quirv"]};
  // Flags added to the runs of each build, comma-separated: --against-flags
  // --no-journal
  // with the same build on both sides measures the journal's cost.
  const std::vector<std::string> flags[2] = {
      opt.count("against-flags") ? Split(opt["against-flags"]) : std::vector<std::string>{},
      opt.count("quirv-flags") ? Split(opt["quirv-flags"]) : std::vector<std::string>{}};
  const std::filesystem::path work = WorkDir(opt);
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "2000000");
  const auto modes = Split(opt.count("modes") ? opt["modes"] : "net,dist");
  const int repeat = opt.count("repeat") ? std::stoi(opt["repeat"]) : 3;
  const int history = opt.count("history") ? std::stoi(opt["history"]) : 0;
  const std::string pg = opt.count("pg") ? opt["pg"] : "";
  const bool on_pg = !pg.empty();
  const Payrolls payrolls(on_pg, pg, work);
  const char* driver = on_pg ? "PostgreSQL" : "SQLite";
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::printf(
      "\n| driver | mode | lines | NVN rows before | rounds | before s (median) | "
      "after s (median) | after / before | before peak MiB | after peak MiB | identical |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  const bool own_demo = opt.count("demo") && opt["demo"] == "own";
  for (const std::string& size : sizes) {
    const long lines = std::stol(size);
    // The payroll that each build's runs start from.
    std::string bases[2];
    for (int b = own_demo ? 0 : 1; b < 2; ++b) {
      const std::string base = "qv_base_" + size + (own_demo ? "_" + std::to_string(b) : "");
      bases[b] = base;
      payrolls.Drop(base);
      if (on_pg && !payrolls.Admin("CREATE DATABASE " + base)) return 1;
      std::fprintf(stderr, "%s: demo payroll of %ld lines...\n", driver, lines);
      Measured demo = Run(self,
                          {builds[b], "demo", "--db", payrolls.Target(base), "--employees",
                           std::to_string(std::max(1L, lines / 20)), "--lines", size},
                          (work / "demo.log").string());
      if (demo.status != 0) {
        std::fprintf(stderr, "quirv demo failed; see %s\n", (work / "demo.log").c_str());
        return 1;
      }
      if (history > 0 && HistoryCommand(payrolls.Target(base), history) != 0) return 1;
      if (on_pg && !Settle(payrolls.Target(base))) return 1;
    }
    if (!own_demo) bases[0] = bases[1];
    const long before = Count(payrolls.Target(bases[1]), "NVN");
    for (const std::string& mode : modes) {
      const std::string concept_code = mode == "dist" ? "9100" : "9000";
      std::vector<double> seconds[2];
      double peak[2] = {0, 0};
      bool identical = true;
      for (int round = 0; round < repeat; ++round) {
        std::string contents[2];
        for (int k = 0; k < 2; ++k) {
          const int b = round % 2 == 0 ? k : 1 - k;
          const std::string copy = "qv_run";
          if (!payrolls.Copy(bases[b], copy)) return 1;
          std::vector<std::string> args = {
              builds[b],   "run",        "--db",       payrolls.Target(copy),
              "--type",    "01",         "--class",    "1",
              "--year",    "2026",       "--month",    "12",
              "--period",  "1",          "--dispatch", "01",
              "--concept", concept_code, "--user",     "bench",
              "--batch"};
          args.insert(args.end(), flags[b].begin(), flags[b].end());
          Measured m = Run(self, args, (work / "versus.log").string());
          if (m.status != 0) identical = false;
          seconds[b].push_back(m.seconds);
          peak[b] = std::max(peak[b], m.rss_mib);
          contents[b] = Contents(payrolls.Target(copy));
          payrolls.Drop(copy);
        }
        if (contents[0] != contents[1]) {
          identical = false;
          std::fprintf(stderr, "  differ:\n  before %s\n  after  %s\n", contents[0].c_str(),
                       contents[1].c_str());
        }
        std::fprintf(stderr, "%s %s %ld lines, round %d: before %.2f s, after %.2f s\n", driver,
                     mode.c_str(), lines, round + 1, seconds[0].back(), seconds[1].back());
      }
      const double b = median(seconds[0]), a = median(seconds[1]);
      std::printf("| %s | %s | %ld | %ld | %d | %.2f | %.2f | %.3f | %.1f | %.1f | %s |\n", driver,
                  mode.c_str(), lines, before, repeat, b, a, b > 0 ? a / b : 0, peak[0], peak[1],
                  identical ? "yes" : "NO");
      std::fflush(stdout);
    }
    payrolls.Drop(bases[0]);
    payrolls.Drop(bases[1]);
  }
  return 0;
}

// quirv check against quirv run on the same payroll, side by side, each on
// a copy of its own: the check first (terminal table, then --json), then
// the run. Then again on the payroll as the run left it, the case of a
// rerun: every novelty the run wrote is one the next run purges, and the
// check lists each.
int CheckCommand(std::map<std::string, std::string> opt, const std::string& self) {
  namespace fs = std::filesystem;
  const std::string quirv = QuirvPath(opt, self);
  const fs::path work = WorkDir(opt);
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "2000000");
  const auto pg_sizes = Split(opt.count("pg-sizes") ? opt["pg-sizes"] : "200000");
  const auto modes = Split(opt.count("modes") ? opt["modes"] : "net,dist");
  const std::string pg = opt.count("pg") ? opt["pg"] : "";
  struct Target {
    std::string driver;
    std::vector<std::string> sizes;
  };
  std::vector<Target> targets = {{"SQLite", sizes}};
  if (!pg.empty()) targets.push_back({"PostgreSQL", pg_sizes});
  std::string table =
      "| driver | mode | lines | NVN rows of the period | run s | check s | check --json s "
      "| check / run | check --json / run | run peak MiB | check peak MiB | check --json peak "
      "MiB | problems |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  int failures = 0;
  for (const Target& t : targets) {
    const bool on_pg = t.driver == "PostgreSQL";
    const Payrolls payrolls(on_pg, pg, work);
    auto count = [&](const std::string& name, const std::string& sql) -> long {
      auto s = Open(payrolls.Target(name));
      if (!s) return -1;
      auto st = Prepared(s->connection(), sql);
      return st && StepOf(*st) == Stepped::kRow ? static_cast<long>(st->ColumnInt(0)) : -1;
    };
    for (const std::string& size : t.sizes) {
      const long lines = std::stol(size);
      const std::string base = "qc_base_" + size;
      payrolls.Drop(base);
      if (on_pg && !payrolls.Admin("CREATE DATABASE " + base)) return 1;
      std::fprintf(stderr, "%s: demo payroll of %ld lines...\n", t.driver.c_str(), lines);
      if (Run(self,
              {quirv, "demo", "--db", payrolls.Target(base), "--employees",
               std::to_string(std::max(1L, lines / 20)), "--lines", size},
              (work / "demo.log").string())
              .status != 0) {
        std::fprintf(stderr, "quirv demo failed; see %s\n", (work / "demo.log").c_str());
        return 1;
      }
      for (const std::string& mode : modes) {
        const std::string concept_code = mode == "dist" ? "9100" : "9000";
        const std::vector<std::string> payroll = {
            "--type", "01",       "--class", "1",          "--year", "2026",      "--month",
            "12",     "--period", "1",       "--dispatch", "01",     "--concept", concept_code};
        if (!payrolls.Copy(base, "qc_run")) return 1;
        for (const bool rerun : {false, true}) {
          if (!payrolls.Copy(rerun ? "qc_run" : base, "qc_check")) return 1;
          const long novelties =
              count("qc_check",
                    "SELECT COUNT(*) FROM NVN WHERE TIPO_NOM = '01' AND CLASE_NOM = '1' AND "
                    "ANO = '2026' AND MES = '12' AND PERIODO = '1'");
          std::vector<std::string> check = {quirv, "check", "--db", payrolls.Target("qc_check")};
          check.insert(check.end(), payroll.begin(), payroll.end());
          std::vector<std::string> check_json = check;
          check_json.push_back("--json");
          std::vector<std::string> run = {quirv, "run", "--db", payrolls.Target("qc_run")};
          run.insert(run.end(), payroll.begin(), payroll.end());
          run.insert(run.end(), {"--user", "bench", "--batch"});
          if (rerun) run.push_back("--rerun");  // measured as such: over the first run
          std::fprintf(stderr, "%s %s, %ld lines%s...\n", t.driver.c_str(), mode.c_str(), lines,
                       rerun ? ", rerun" : "");
          const Measured c = Run(self, check, (work / "check.log").string());
          const Measured j = Run(self, check_json, (work / "check.json").string());
          const Measured r = Run(self, run, (work / "run.log").string());
          // The number of problems, from the head line of the table:
          // "Checked payroll ...: E errors, W warnings".
          long problems = -1;
          {
            std::ifstream in(work / "check.log");
            std::string head;
            std::getline(in, head);
            long errors = 0, warnings = 0;
            const size_t colon = head.rfind(": ");
            if (colon != std::string::npos &&
                std::sscanf(head.c_str() + colon + 2, "%ld errors, %ld warnings", &errors,
                            &warnings) == 2) {
              problems = errors + warnings;
            }
          }
          char line[512];
          std::snprintf(line, sizeof line,
                        "| %s | %s | %ld | %ld | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f "
                        "| %.1f | %ld |\n",
                        t.driver.c_str(), mode.c_str(), lines, novelties, r.seconds, c.seconds,
                        j.seconds, r.seconds > 0 ? c.seconds / r.seconds : 0,
                        r.seconds > 0 ? j.seconds / r.seconds : 0, r.rss_mib, c.rss_mib, j.rss_mib,
                        problems);
          table += line;
          std::fputs(line, stderr);
          // The demo payroll has warnings only: a check exits 0 on it.
          if (r.status != 0 || c.status != 0 || j.status != 0) {
            std::fprintf(stderr, "  exit statuses: run %d, check %d, check --json %d\n", r.status,
                         c.status, j.status);
            ++failures;
          }
        }
        payrolls.Drop("qc_check");
        payrolls.Drop("qc_run");
      }
      payrolls.Drop(base);
    }
  }
  std::printf("\n%s", table.c_str());
  return failures == 0 ? 0 : 1;
}

// The reference of the payroll register: its GROUP BYs on the payroll
// period of the demo, every row read; prints the rows read.
int ReportReferenceCommand(const std::string& target) {
  auto s = Open(target);
  if (!s) return 1;
  Connection& db = s->connection();
  int64_t total = 0;
  for (const std::string& sql : ReportReferenceStatements(db, ReferenceRun())) {
    int64_t rows = 0;
    Digest(db, sql, &rows);
    if (rows == 0) return 1;
    total += rows;
  }
  std::printf("%lld rows\n", static_cast<long long>(total));
  return 0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// quirv report of a run against the SQL reference of its figures
// (ReportReferenceStatements), on the same payroll after the same run, in
// alternating rounds: the medians of their seconds and peak memory. The
// report is written as CSV (every table of it) to a file.
int ReportBenchCommand(std::map<std::string, std::string> opt, const std::string& self) {
  namespace fs = std::filesystem;
  const std::string quirv = QuirvPath(opt, self);
  const fs::path work = WorkDir(opt);
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "200000,2000000");
  const auto pg_sizes = Split(opt.count("pg-sizes") ? opt["pg-sizes"] : "200000");
  const int rounds = opt.count("rounds") ? std::stoi(opt["rounds"]) : 3;
  const std::string pg = opt.count("pg") ? opt["pg"] : "";
  struct Target {
    std::string driver;
    std::vector<std::string> sizes;
  };
  std::vector<Target> targets = {{"SQLite", sizes}};
  if (!pg.empty()) targets.push_back({"PostgreSQL", pg_sizes});
  std::string table =
      "| driver | lines | employees | novelties | rounds | report s | reference s | report / "
      "reference | report peak MiB | reference peak MiB |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  int failures = 0;
  for (const Target& t : targets) {
    const bool on_pg = t.driver == "PostgreSQL";
    const Payrolls payrolls(on_pg, pg, work);
    for (const std::string& size : t.sizes) {
      const long lines = std::stol(size);
      const long employees = std::max(1L, lines / 20);
      const std::string name = "qr_" + size;
      payrolls.Drop(name);
      if (on_pg && !payrolls.Admin("CREATE DATABASE " + name)) return 1;
      std::fprintf(stderr, "%s: demo payroll of %ld lines and its run...\n", t.driver.c_str(),
                   lines);
      const std::string db = payrolls.Target(name);
      if (Run(self,
              {quirv, "demo", "--db", db, "--employees", std::to_string(employees), "--lines",
               size},
              (work / "demo.log").string())
                  .status != 0 ||
          (on_pg && !Settle(db)) ||
          Run(self, {quirv,       "run",  "--db",    db,      "--type",   "01", "--class",    "1",
                     "--year",    "2026", "--month", "12",    "--period", "1",  "--dispatch", "01",
                     "--concept", "9000", "--user",  "bench", "--batch"},
              (work / "run.log").string())
                  .status != 0) {
        std::fprintf(stderr, "quirv demo or run failed; see %s\n", work.c_str());
        return 1;
      }
      if (on_pg && !Settle(db)) return 1;
      const int64_t novelties = Count(db, "NVN");
      std::vector<double> seconds[2], peak[2];
      for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
          // Alternating which goes first, so neither always meets a cold cache.
          const bool report = (side == 0) == (round % 2 == 0);
          const Measured m = report ? Run(self,
                                          {quirv, "report", "--db", db, "--run", "1", "--csv",
                                           (work / "report.csv").string()},
                                          (work / "report.log").string())
                                    : Run(self, {self, "report-reference", "--db", db},
                                          (work / "reference.log").string());
          if (m.status != 0) {
            std::fprintf(stderr, "  %s exited %d\n", report ? "report" : "reference", m.status);
            ++failures;
          }
          seconds[report ? 0 : 1].push_back(m.seconds);
          peak[report ? 0 : 1].push_back(m.rss_mib);
        }
        std::fprintf(stderr, "%s %ld lines, round %d: report %.2f s, reference %.2f s\n",
                     t.driver.c_str(), lines, round + 1, seconds[0].back(), seconds[1].back());
      }
      const double a = Median(seconds[0]), b = Median(seconds[1]);
      char line[512];
      std::snprintf(line, sizeof line,
                    "| %s | %ld | %ld | %lld | %d | %.2f | %.2f | %.2f | %.1f | %.1f |\n",
                    t.driver.c_str(), lines, employees, static_cast<long long>(novelties), rounds,
                    a, b, b > 0 ? a / b : 0, Median(peak[0]), Median(peak[1]));
      table += line;
      payrolls.Drop(name);
    }
  }
  std::printf("\n%s", table.c_str());
  return failures == 0 ? 0 : 1;
}

// The CPU seconds (user and system) that a process has used so far, from
// /proc; -1 when it cannot be read (the process has ended).
double ProcessCpu(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14, 15.
  for (int f = 3; f <= 15 && rest >> field; ++f) {
    if (f == 14) utime = std::stod(field);
    if (f == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's CPU time so far, busy and in all, in clock ticks.
std::pair<double, double> MachineCpu() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  double v[8] = {};
  for (double& x : v) in >> x;
  double all = 0;
  for (double x : v) all += x;
  return {all - v[3] - v[4], all};  // idle and iowait are not busy
}

// Runs of payrolls in different schemas of one PostgreSQL server side by
// side: the demo payroll loaded once per schema (p1 ... pN) of one
// database, vacuumed and analyzed; then, for each count of runs, a fresh
// copy of that database and that many `quirv run` processes started at
// once, one per schema. While they run, the server's view of their
// backends (pg_stat_activity's wait events, sampled every 50 ms) and their
// CPU time; before and after, pg_stat_wal and the checkpoints. The counts
// are taken in turn, reversed every round, so that drift falls on all.
int ParallelCommand(std::map<std::string, std::string> opt, const std::string& self) {
  namespace fs = std::filesystem;
  const std::string quirv = QuirvPath(opt, self);
  const fs::path work = WorkDir(opt);
  const std::string pg = opt.count("pg") ? opt["pg"] : "";
  if (pg.empty()) {
    std::fprintf(stderr, "quirv_bench parallel: --pg URI is required\n");
    return 1;
  }
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "200000");
  const auto modes = Split(opt.count("modes") ? opt["modes"] : "net,dist");
  std::vector<int> counts;
  for (const auto& c : Split(opt.count("runs") ? opt["runs"] : "1,2,4,8")) {
    counts.push_back(std::stoi(c));
  }
  const int rounds = std::max(1, opt.count("rounds") ? std::stoi(opt["rounds"]) : 1);
  const int most = *std::max_element(counts.begin(), counts.end());
  const Payrolls payrolls(true, pg, work);
  auto in_schema = [&](const std::string& db, int i) {
    return pg + "/" + db + "?options=-csearch_path%3Dp" + std::to_string(i);
  };
  struct Sample {
    int runs = 0;
    std::string mode;
    double total = 0, slowest = 0, mean = 0, client_cpu = 0, server_cpu = 0, cores_busy = 0;
    double wal_mb = 0, wal_records = 0, wal_fpi = 0, wal_buffers_full = 0, wal_syncs = 0;
    double checkpoints = 0;
    int round = 0;
    std::map<std::string, long> waits;
    long samples = 0;
    bool ok = true;
  };
  std::vector<Sample> all;
  std::string medians;
  std::string table =
      "| mode | lines each | runs | round | total s | one run alone s (median) | total / one run | "
      "slowest run s | mean run s | lines/s | server CPU s | client CPU s | machine cores busy | "
      "WAL MB | WAL records | full-page images | WAL buffers full | WAL syncs | checkpoints | "
      "wait events (share of backend samples) | identical |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      "---:|---|---|\n";
  for (const std::string& size : sizes) {
    const long lines = std::stol(size);
    const std::string base = "qp_base_" + size;
    payrolls.Drop(base);
    if (!payrolls.Admin("CREATE DATABASE " + base)) return 1;
    {
      std::vector<std::string> schemas;
      for (int i = 1; i <= most; ++i) schemas.push_back("CREATE SCHEMA p" + std::to_string(i));
      if (!ExecAll(payrolls.Target(base), schemas)) return 1;
    }
    std::fprintf(stderr, "PostgreSQL: %d demo payrolls of %ld lines...\n", most, lines);
    for (int i = 1; i <= most; ++i) {
      const std::string log = (work / ("demo" + std::to_string(i) + ".log")).string();
      if (Run(self,
              {quirv, "demo", "--db", in_schema(base, i), "--employees",
               std::to_string(std::max(1L, lines / 20)), "--lines", size},
              log)
              .status != 0) {
        std::fprintf(stderr, "quirv demo failed; see %s\n", log.c_str());
        return 1;
      }
    }
    if (!Settle(payrolls.Target(base))) return 1;
    std::map<std::string, std::string> expected;  // mode -> contents of a schema
    for (int round = 0; round < rounds; ++round) {
      std::vector<int> order = counts;
      if (round % 2 == 1) std::reverse(order.begin(), order.end());
      for (const std::string& mode : modes) {
        const std::string concept_code = mode == "dist" ? "9100" : "9000";
        for (const int n : order) {
          const std::string db = "qp_run";
          if (!payrolls.Copy(base, db) || !payrolls.Admin("CHECKPOINT")) return 1;
          auto watch = Open(payrolls.Target(db));
          if (!watch) return 1;
          Connection& w = watch->connection();
          auto scalars = [&](const std::string& sql, int count) {
            std::vector<double> v(static_cast<size_t>(count), 0);
            auto st = Prepared(w, sql);
            if (st && StepOf(*st) == Stepped::kRow) {
              for (int c = 0; c < count; ++c) v[static_cast<size_t>(c)] = st->ColumnReal(c);
            }
            return v;
          };
          const std::string wal_sql =
              "SELECT wal_bytes::float8, wal_records::float8, wal_fpi::float8, "
              "wal_buffers_full::float8, wal_sync::float8, 0::float8, "
              "(SELECT (checkpoints_timed + checkpoints_req)::float8 FROM pg_stat_bgwriter) "
              "FROM pg_stat_wal";
          const auto wal0 = scalars(wal_sql, 7);
          const auto cpu0 = MachineCpu();
          std::fprintf(stderr, "%s, %d runs of %ld lines, round %d...\n", mode.c_str(), n, lines,
                       round + 1);
          const auto start = std::chrono::steady_clock::now();
          std::vector<pid_t> pids;
          for (int i = 1; i <= n; ++i) {
            pids.push_back(StartMeasured(self,
                                         {quirv,       "run",        "--db",       in_schema(db, i),
                                          "--type",    "01",         "--class",    "1",
                                          "--year",    "2026",       "--month",    "12",
                                          "--period",  "1",          "--dispatch", "01",
                                          "--concept", concept_code, "--user",     "bench",
                                          "--batch"},
                                         (work / ("run" + std::to_string(i) + ".log")).string()));
          }
          Sample sm;
          sm.runs = n;
          sm.mode = mode;
          std::map<long, double> backend_cpu;
          size_t left = pids.size();
          while (left > 0) {
            auto st = Prepared(
                w,
                "SELECT pid, state, COALESCE(wait_event_type || ':' || wait_event, 'CPU') FROM "
                "pg_stat_activity WHERE datname = current_database() AND pid <> "
                "pg_backend_pid() AND backend_type = 'client backend'",
                StatementKind::kScan);
            while (st && StepOf(*st) == Stepped::kRow) {
              const long pid = static_cast<long>(st->ColumnInt(0));
              const std::string state(st->ColumnText(1));
              std::string event(st->ColumnText(2));
              if (state != "active") event = "Client:" + state;  // waiting for its client
              ++sm.waits[event];
              ++sm.samples;
              const double c = ProcessCpu(pid);
              if (c >= 0) backend_cpu[pid] = std::max(backend_cpu[pid], c);
            }
            st.reset();
            for (pid_t& p : pids) {
              int status = 0;
              if (p > 0 && waitpid(p, &status, WNOHANG) == p) {
                p = 0;
                --left;
              } else if (p < 0) {
                p = 0;
                --left;
                sm.ok = false;
              }
            }
            if (left > 0) usleep(50000);
          }
          sm.total =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          const auto cpu1 = MachineCpu();
          const auto wal1 = scalars(wal_sql, 7);
          watch.reset();
          sm.cores_busy = cpu1.second > cpu0.second
                              ? (cpu1.first - cpu0.first) / (cpu1.second - cpu0.second) *
                                    static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN))
                              : 0;
          sm.wal_mb = (wal1[0] - wal0[0]) / (1024.0 * 1024.0);
          sm.wal_records = wal1[1] - wal0[1];
          sm.wal_fpi = wal1[2] - wal0[2];
          sm.wal_buffers_full = wal1[3] - wal0[3];
          sm.wal_syncs = wal1[4] - wal0[4];
          sm.checkpoints = wal1[6] - wal0[6];
          for (const auto& [pid, c] : backend_cpu) sm.server_cpu += c;
          for (int i = 1; i <= n; ++i) {
            const Measured m = ReadMeasured((work / ("run" + std::to_string(i) + ".log")).string());
            if (m.status != 0) sm.ok = false;
            sm.slowest = std::max(sm.slowest, m.seconds);
            sm.mean += m.seconds / n;
            sm.client_cpu += m.cpu_seconds;
            const std::string got = Contents(in_schema(db, i));
            if (expected[mode].empty()) expected[mode] = got;
            if (got != expected[mode]) sm.ok = false;
          }
          payrolls.Drop(db);
          sm.round = round;
          all.push_back(sm);
        }
      }
    }
    // The medians over the rounds, each count against one run alone.
    std::map<std::pair<std::string, int>, std::vector<double>> totals;
    for (const Sample& sm : all) totals[{sm.mode, sm.runs}].push_back(sm.total);
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    medians +=
        "| mode | lines each | runs | rounds | total s (median) | one run alone s (median) | "
        "total / one run | lines/s |\n|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const std::string& mode : modes) {
      const double one = median(totals[{mode, 1}]);
      for (const int n : counts) {
        const double t = median(totals[{mode, n}]);
        char line[256];
        std::snprintf(line, sizeof line, "| %s | %ld | %d | %d | %.2f | %.2f | %.2f | %.0f |\n",
                      mode.c_str(), lines, n, rounds, t, one, Ratio(t, one),
                      static_cast<double>(lines) * n / std::max(1e-9, t));
        medians += line;
      }
    }
    for (const Sample& sm : all) {
      std::vector<std::pair<long, std::string>> top;
      for (const auto& [event, count] : sm.waits) top.emplace_back(count, event);
      std::sort(top.rbegin(), top.rend());
      std::string waits;
      for (size_t i = 0; i < top.size() && i < 5; ++i) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.0f %%", i ? ", " : "", top[i].second.c_str(),
                      100.0 * static_cast<double>(top[i].first) /
                          static_cast<double>(std::max(1L, sm.samples)));
        waits += part;
      }
      const double one = median(totals[{sm.mode, 1}]);
      char line[1024];
      std::snprintf(
          line, sizeof line,
          "| %s | %ld | %d | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.1f | %.1f "
          "| %.1f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %s | %s |\n",
          sm.mode.c_str(), lines, sm.runs, sm.round + 1, sm.total, one, Ratio(sm.total, one),
          sm.slowest, sm.mean, static_cast<double>(lines) * sm.runs / std::max(1e-9, sm.total),
          sm.server_cpu, sm.client_cpu, sm.cores_busy, sm.wal_mb, sm.wal_records, sm.wal_fpi,
          sm.wal_buffers_full, sm.wal_syncs, sm.checkpoints, waits.c_str(), sm.ok ? "yes" : "NO");
      table += line;
    }
    all.clear();
    payrolls.Drop(base);
  }
  std::printf("\n%s\n%s", table.c_str(), medians.c_str());
  return 0;
}
}  // namespace
}  // namespace quirv::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: quirv_bench compare|versus|check|parallel|report|reference|floor|forms|"
                 "history "
                 "[--option value]...\n");
    return 1;
  }
  if (std::strcmp(argv[1], "measure") == 0) return quirv::bench::MeasureCommand(argc, argv);
  std::map<std::string, std::string> opt;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k.rfind("--", 0) == 0) k = k.substr(2);
    opt[k] = argv[i + 1];
  }
  const std::string cmd = argv[1];
  if (cmd == "reference") {
    return quirv::bench::ReferenceCommand(opt["db"], opt.count("concept") ? opt["concept"] : "9000",
                                          opt.count("explain") && opt["explain"] != "0",
                                          opt.count("settings") ? opt["settings"] : "",
                                          opt.count("form") && opt["form"] == "staged");
  }
  if (cmd == "floor") return quirv::bench::FloorCommand(opt["db"], opt["writes"]);
  if (cmd == "forms") return quirv::bench::FormsCommand(opt);
  if (cmd == "history") {
    return quirv::bench::HistoryCommand(opt["db"],
                                        opt.count("periods") ? std::stoi(opt["periods"]) : 10);
  }
  if (cmd == "compare") return quirv::bench::CompareCommand(opt, argv[0]);
  if (cmd == "versus") return quirv::bench::VersusCommand(opt, argv[0]);
  if (cmd == "check") return quirv::bench::CheckCommand(opt, argv[0]);
  if (cmd == "parallel") return quirv::bench::ParallelCommand(opt, argv[0]);
  if (cmd == "report") return quirv::bench::ReportBenchCommand(opt, argv[0]);
  if (cmd == "report-reference") return quirv::bench::ReportReferenceCommand(opt["db"]);
  std::fprintf(stderr, "quirv_bench: unknown command %s\n", cmd.c_str());
  return 1;
}
