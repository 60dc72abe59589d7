// quirv_bench: Quirv against the set-based SQL reference on the same data in
// the same engine, side by side in one run.
//
//   quirv_bench compare [--quirv PATH] [--sizes 20000,200000,2000000]
//                       [--modes net,dist] [--history 0,10] [--pg URI]
//                       [--pg-sizes 20000,200000] [--workdir DIR]
//   quirv_bench versus --quirv PATH --against PATH [--sizes 2000000]
//                      [--modes net,dist] [--repeat 3] [--workdir DIR]
//   quirv_bench reference --db TARGET --concept 9000
//   quirv_bench history --db TARGET --periods 10
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/reference.h"
#include "data/dictionary.h"
#include "platform/driver.h"
#include "platform/number_text.h"
#include "platform/session.h"

extern char** environ;

namespace quirv::bench {
namespace {

struct Measured {
  int status = -1;
  double seconds = 0;
  double rss_mib = 0;
  std::string output;
};

// Runs a command, its output into a file, and measures wall time and peak
// resident memory.
Measured Run(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Measured m;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    return m;
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  posix_spawn_file_actions_destroy(&actions);
  return m;
}

std::unique_ptr<Session> Open(const std::string& target) {
  std::string error;
  auto s = Session::Open(target, &error);
  if (!s) std::fprintf(stderr, "quirv_bench: %s\n", error.c_str());
  return s;
}

uint64_t Hash(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h * 1099511628211ull;
}

// A digest of the rows of a query, reals in their default text form.
uint64_t Digest(Connection& db, const std::string& sql, int64_t* rows) {
  uint64_t h = 1469598103934665603ull;
  auto st = db.Prepare(sql, StatementKind::kScan);
  if (!st) {
    std::fprintf(stderr, "quirv_bench: %s: %s\n", sql.c_str(), db.LastError().c_str());
    return 0;
  }
  *rows = 0;
  while (st->Step() == StepResult::kRow) {
    ++*rows;
    for (int c = 0; c < st->ColumnCount(); ++c) {
      switch (st->KindOf(c)) {
        case ColumnKind::kNull: h = Hash(h, "\x01"); break;
        case ColumnKind::kReal: h = Hash(h, DefaultText(st->ColumnReal(c))); break;
        default: h = Hash(h, st->ColumnText(c));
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
  out << "NVN " << Digest(db, "SELECT " + nvn_cols + " FROM NVN ORDER BY TIPO_NOM, CLASE_NOM, "
                              "ANO, MES, PERIODO, ENVIO, CONSECUTIVO, EMPLEADO", &rows);
  out << "/" << rows;
  out << " MLQ " << Digest(db, "SELECT * FROM MLQ ORDER BY ID", &rows) << "/" << rows;
  out << " TEV " << Digest(db, "SELECT " + tev_cols + " FROM TEV ORDER BY ID", &rows) << "/"
      << rows;
  return out.str();
}

int64_t Count(const std::string& target, const std::string& table) {
  auto s = Open(target);
  if (!s) return -1;
  auto st = s->connection().Prepare("SELECT COUNT(*) FROM " + table);
  return st && st->Step() == StepResult::kRow ? st->ColumnInt(0) : -1;
}

bool ExecAll(const std::string& target, const std::vector<std::string>& sql) {
  auto s = Open(target);
  if (!s) return false;
  if (!s->Begin()) return false;
  for (const auto& q : sql) {
    if (!s->connection().Execute(q)) {
      std::fprintf(stderr, "quirv_bench: %s\n  %s\n", s->connection().LastError().c_str(),
                   q.c_str());
      s->Rollback();
      return false;
    }
  }
  return s->Commit();
}

int ReferenceCommand(const std::string& target, const std::string& concept_code) {
  auto s = Open(target);
  if (!s) return 1;
  ReferenceRun r;
  r.concept_code = concept_code;
  std::string error;
  Session::SetCurrent(s.get());
  if (!s->Begin()) return 1;
  const auto sql = ReferenceStatements(s->connection(), r, &error);
  if (sql.empty()) {
    std::fprintf(stderr, "quirv_bench: %s\n", error.c_str());
    return 1;
  }
  for (const auto& q : sql) {
    if (!s->connection().Execute(q)) {
      std::fprintf(stderr, "quirv_bench: %s\n  %s\n", s->connection().LastError().c_str(),
                   q.c_str());
      return 1;
    }
  }
  return s->Commit() ? 0 : 1;
}

// Ten earlier periods of novelties for every employee: the history a
// payroll team keeps.
int HistoryCommand(const std::string& target, int periods) {
  std::vector<std::string> sql;
  for (int p = 1; p <= periods; ++p) {
    char mes[8];
    std::snprintf(mes, sizeof mes, "%02d", p);
    sql.push_back(
        "INSERT INTO NVN (TIPO_NOM, CLASE_NOM, CONSECUTIVO, ENVIO, ANO, MES, PERIODO, "
        "EMPLEADO, CONCEPTO, HORAS, VALOR, FECHA, ATR_10) "
        "SELECT TIPO_NOM, CLASE_NOM, k, '01', '2026', '" + std::string(mes) + "', '1', EMPLEADO, "
        "'0100', 0, 1000 + k, '2026-" + mes + "-15', ATR_10 FROM EMP, "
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

struct Row {
  std::string driver, mode;
  long lines, employees, nvn_before;
  Measured quirv, reference;
  bool identical;
};

void Print(const std::vector<Row>& rows) {
  std::printf("\n| driver | mode | lines | employees | NVN rows before | Quirv s | reference s | "
              "ratio | Quirv s/1000 lines | reference s/1000 lines | Quirv peak MiB | "
              "reference peak MiB | identical |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %s | %ld | %ld | %ld | %.2f | %.2f | %.2f | %.4f | %.4f | %.1f | %.1f | %s |\n",
                r.driver.c_str(), r.mode.c_str(), r.lines, r.employees, r.nvn_before,
                r.quirv.seconds, r.reference.seconds,
                r.reference.seconds > 0 ? r.quirv.seconds / r.reference.seconds : 0,
                r.quirv.seconds * 1000 / std::max(1L, r.lines),
                r.reference.seconds * 1000 / std::max(1L, r.lines), r.quirv.rss_mib,
                r.reference.rss_mib, r.identical ? "yes" : "NO");
  }
  std::fflush(stdout);
}

int CompareCommand(std::map<std::string, std::string> opt, const std::string& self) {
  namespace fs = std::filesystem;
  const std::string quirv = opt.count("quirv") ? opt["quirv"]
                            : (fs::path(self).parent_path() / "quirv").string();
  const fs::path work = opt.count("workdir") ? fs::path(opt["workdir"])
                                             : fs::temp_directory_path() / "quirv-bench";
  fs::create_directories(work);
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "20000,200000,2000000");
  const auto pg_sizes = Split(opt.count("pg-sizes") ? opt["pg-sizes"] : "20000,200000");
  const auto modes = Split(opt.count("modes") ? opt["modes"] : "net,dist");
  const auto histories = Split(opt.count("history") ? opt["history"] : "0,10");
  const std::string pg = opt.count("pg") ? opt["pg"] : "";
  std::vector<Row> rows;

  struct Target {
    std::string driver;
    std::vector<std::string> sizes;
  };
  std::vector<Target> targets = {{"SQLite", sizes}};
  if (!pg.empty()) targets.push_back({"PostgreSQL", pg_sizes});

  for (const Target& t : targets) {
    const bool on_pg = t.driver == "PostgreSQL";
    // SQLite files are copied; PostgreSQL databases are made from templates.
    auto make = [&](const std::string& name) { return on_pg ? pg + "/" + name
                                                            : (work / (name + ".db")).string(); };
    auto admin = [&](const std::string& sql) {
      auto s = Open(pg + "/postgres");
      return s && s->connection().Execute(sql);
    };
    auto drop = [&](const std::string& name) {
      if (on_pg) {
        admin("DROP DATABASE IF EXISTS " + name);
      } else {
        fs::remove(make(name));
        fs::remove(make(name) + "-journal");
      }
    };
    auto copy = [&](const std::string& from, const std::string& to) {
      drop(to);
      if (on_pg) return admin("CREATE DATABASE " + to + " TEMPLATE " + from);
      fs::copy_file(make(from), make(to));
      return true;
    };
    for (const std::string& size : t.sizes) {
      const long lines = std::stol(size);
      const long employees = std::max(1L, lines / 20);
      const std::string base = "qb_base_" + size;
      drop(base);
      if (on_pg && !admin("CREATE DATABASE " + base)) return 1;
      std::fprintf(stderr, "%s: demo payroll of %ld lines...\n", t.driver.c_str(), lines);
      Measured demo = Run({quirv, "demo", "--db", make(base), "--employees",
                           std::to_string(employees), "--lines", size},
                          (work / "demo.log").string());
      if (demo.status != 0) {
        std::fprintf(stderr, "quirv demo failed; see %s\n", (work / "demo.log").c_str());
        return 1;
      }
      for (const std::string& history : histories) {
        const std::string hbase = base + "_h" + history;
        if (!copy(base, hbase)) return 1;
        if (history != "0" && HistoryCommand(make(hbase), std::stoi(history)) != 0) return 1;
        const long before = Count(make(hbase), "NVN");
        for (const std::string& mode : modes) {
          const std::string concept_code = mode == "dist" ? "9100" : "9000";
          const std::string a = "qb_quirv", b = "qb_ref";
          if (!copy(hbase, a) || !copy(hbase, b)) return 1;
          std::fprintf(stderr, "%s %s, %ld lines, %ld earlier novelties...\n",
                       t.driver.c_str(), mode.c_str(), lines, before);
          Row row{t.driver, mode, lines, employees, before, {}, {}, false};
          row.quirv = Run({quirv, "run", "--db", make(a), "--type", "01", "--class", "1",
                           "--year", "2026", "--month", "12", "--period", "1", "--dispatch",
                           "01", "--concept", concept_code, "--user", "bench", "--batch"},
                          (work / "quirv.log").string());
          row.reference = Run({self, "reference", "--db", make(b), "--concept", concept_code},
                              (work / "reference.log").string());
          const std::string ca = Contents(make(a));
          const std::string cb = Contents(make(b));
          row.identical = row.quirv.status == 0 && row.reference.status == 0 && ca == cb;
          if (!row.identical) {
            std::fprintf(stderr, "  differ (status %d/%d):\n  quirv     %s\n  reference %s\n",
                         row.quirv.status, row.reference.status, ca.c_str(), cb.c_str());
          }
          rows.push_back(row);
          Print({row});
          drop(a);
          drop(b);
        }
        drop(hbase);
      }
      drop(base);
    }
  }
  std::printf("\nAll runs:\n");
  Print(rows);
  return 0;
}

// Two builds of quirv on the same SQLite payroll, side by side in one run:
// for each size and mode, --repeat rounds, each running both builds on
// fresh copies of the payroll, the order of the two swapped every round so
// that drift of the machine falls on both alike. Both must leave the same
// tables. Prints the median wall time of each and their ratio.
int VersusCommand(std::map<std::string, std::string> opt) {
  namespace fs = std::filesystem;
  if (!opt.count("quirv") || !opt.count("against")) {
    std::fprintf(stderr, "quirv_bench versus: --quirv PATH and --against PATH are required\n");
    return 1;
  }
  const std::string builds[2] = {opt["against"], opt["quirv"]};
  const fs::path work = opt.count("workdir") ? fs::path(opt["workdir"])
                                             : fs::temp_directory_path() / "quirv-bench";
  fs::create_directories(work);
  const auto sizes = Split(opt.count("sizes") ? opt["sizes"] : "2000000");
  const auto modes = Split(opt.count("modes") ? opt["modes"] : "net,dist");
  const int repeat = opt.count("repeat") ? std::stoi(opt["repeat"]) : 3;
  auto file = [&](const std::string& name) { return (work / (name + ".db")).string(); };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::printf("\n| mode | lines | rounds | before s (median) | after s (median) | after / before | "
              "identical |\n|---|---:|---:|---:|---:|---:|---|\n");
  for (const std::string& size : sizes) {
    const long lines = std::stol(size);
    const std::string base = file("qv_base_" + size);
    fs::remove(base);
    Measured demo = Run({builds[1], "demo", "--db", base, "--employees",
                         std::to_string(std::max(1L, lines / 20)), "--lines", size},
                        (work / "demo.log").string());
    if (demo.status != 0) return 1;
    for (const std::string& mode : modes) {
      const std::string concept_code = mode == "dist" ? "9100" : "9000";
      std::vector<double> seconds[2];
      bool identical = true;
      for (int round = 0; round < repeat; ++round) {
        std::string contents[2];
        for (int k = 0; k < 2; ++k) {
          const int b = round % 2 == 0 ? k : 1 - k;
          const std::string copy = file("qv_run");
          fs::remove(copy);
          fs::copy_file(base, copy);
          Measured m = Run({builds[b], "run", "--db", copy, "--type", "01", "--class", "1",
                            "--year", "2026", "--month", "12", "--period", "1", "--dispatch",
                            "01", "--concept", concept_code, "--user", "bench", "--batch"},
                           (work / "versus.log").string());
          if (m.status != 0) identical = false;
          seconds[b].push_back(m.seconds);
          contents[b] = Contents(copy);
          fs::remove(copy);
        }
        if (contents[0] != contents[1]) identical = false;
        std::fprintf(stderr, "%s %ld lines, round %d: before %.2f s, after %.2f s\n",
                     mode.c_str(), lines, round + 1, seconds[0].back(), seconds[1].back());
      }
      const double before = median(seconds[0]), after = median(seconds[1]);
      std::printf("| %s | %ld | %d | %.2f | %.2f | %.3f | %s |\n", mode.c_str(), lines, repeat,
                  before, after, before > 0 ? after / before : 0, identical ? "yes" : "NO");
      std::fflush(stdout);
    }
    fs::remove(base);
  }
  return 0;
}

}  // namespace
}  // namespace quirv::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: quirv_bench compare|versus|reference|history [--option value]...\n");
    return 1;
  }
  std::map<std::string, std::string> opt;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k.rfind("--", 0) == 0) k = k.substr(2);
    opt[k] = argv[i + 1];
  }
  const std::string cmd = argv[1];
  if (cmd == "reference") {
    return quirv::bench::ReferenceCommand(opt["db"], opt.count("concept") ? opt["concept"] : "9000");
  }
  if (cmd == "history") {
    return quirv::bench::HistoryCommand(opt["db"], opt.count("periods") ? std::stoi(opt["periods"]) : 10);
  }
  if (cmd == "compare") return quirv::bench::CompareCommand(opt, argv[0]);
  if (cmd == "versus") return quirv::bench::VersusCommand(opt);
  std::fprintf(stderr, "quirv_bench: unknown command %s\n", cmd.c_str());
  return 1;
}
