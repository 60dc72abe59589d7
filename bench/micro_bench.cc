// Microbenchmarks of the hot operations of a run on an SQLite payroll: the
// key walk, get by key, add and delete.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/dictionary.h"
#include "data/schema.h"
#include "platform/errors.h"
#include "platform/session/session.h"

namespace {

// Each benchmark function builds its own Db, so it starts on empty tables. Only one may live at a
// time, since the database path and the current session are shared.
struct Db {
  Db() {
    path = (std::filesystem::temp_directory_path() / "quirv-micro.db").string();
    // std::abort runs no destructors, so an aborted run can leave its file behind, and
    // CreateSchema needs an empty database.
    std::filesystem::remove(path);
    if (!quirv::Session::Open(path, &session).ok()) std::abort();
    // The file objects are handed no session, so the current one must be set before they are
    // opened.
    quirv::Session::SetCurrent(session.get());
    if (!zorda::CreateSchema(session->connection()).ok()) std::abort();
    // One transaction spans the whole benchmark, which keeps a commit per write out of the
    // timings.
    if (!session->Begin().ok()) std::abort();
    for (auto* f : zorda::AllFiles()) f->Open();
  }
  ~Db() {
    // The files close while their session is still current, and the current pointer is cleared
    // before the session it points to is destroyed.
    for (auto* f : zorda::AllFiles()) f->Close();
    (void)session->Rollback();  // nothing of the benchmark is kept
    quirv::Session::SetCurrent(nullptr);
    session.reset();
    std::filesystem::remove(path);
  }
  // Gives each employee 20 lines that differ only in VALOR: i = 0 to 19 go to E0, 20 to 39 to E1,
  // so n = 10000 makes 500 employees.
  void Lines(int n) {
    for (int i = 0; i < n; ++i) {
      MLQ.Clear();
      MLQ.RECORD.TIPO_NOM = "01";
      MLQ.RECORD.CLASE_NOM = "1";
      MLQ.RECORD.ANO = "2026";
      MLQ.RECORD.MES = "12";
      MLQ.RECORD.PERIODO = "1";
      MLQ.RECORD.EMPLEADO = "E" + std::to_string(i / 20);
      MLQ.RECORD.CONCEPTO = "0100";
      MLQ.RECORD.VALOR = i;
      MLQ.Add();
    }
  }
  std::string path;
  std::unique_ptr<quirv::Session> session;
};

void BM_KeyWalk(benchmark::State& state) {
  Db db;
  db.Lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MLQ.ClearToLowest();
    MLQ.Set(MLQ.MLQLLAVE);
    int64_t n = 0;
    for (MLQ.Next(); quirv::ErrorCode() == 0; MLQ.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyWalk)->Arg(10000);

void BM_GetByKey(benchmark::State& state) {
  Db db;
  for (int i = 0; i < 50; ++i) {
    CPT.Clear();
    CPT.RECORD.CONCEPTO = std::to_string(1000 + i);
    CPT.Add();
  }
  int i = 0;
  for (auto _ : state) {
    CPT.Clear();
    // The keys cycle through 1000 to 1059 but only 1000 to 1049 were added, so 10 lookups in every
    // 60 miss.
    CPT.RECORD.CONCEPTO = std::to_string(1000 + i++ % 60);  // some are missing
    CPT.Get(CPT.CPTLLAVE);
    benchmark::DoNotOptimize(quirv::ErrorCode());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetByKey);

void BM_Add(benchmark::State& state) {
  Db db;
  NVN.Stream();
  int i = 0;
  for (auto _ : state) {
    NVN.Clear();
    // i advances here, so VALOR below is one higher than the employee's number: E0 gets 1.
    NVN.RECORD.EMPLEADO = "E" + std::to_string(i++);
    NVN.RECORD.VALOR = i;
    NVN.Add();
  }
  // Runs after the timed loop has ended, so its cost is not in the result.
  NVN.Flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Add);

void BM_WalkAndDelete(benchmark::State& state) {
  Db db;
  for (auto _ : state) {
    // The walk empties the table, so every iteration needs a refill, kept off the clock.
    state.PauseTiming();
    db.Lines(static_cast<int>(state.range(0)));
    state.ResumeTiming();
    MLQ.ClearToLowest();
    MLQ.Set(MLQ.MLQLLAVE);
    for (MLQ.Next(); quirv::ErrorCode() == 0; MLQ.Next()) MLQ.Delete();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkAndDelete)->Arg(10000);

// The purge of one employee's novelties of the period, with NVN already
// holding `range(0)` rows of other periods: the cost per employee must not
// grow with the table.
void BM_PurgePerEmployee(benchmark::State& state) {
  Db db;
  const int64_t history = state.range(0);
  constexpr int kEmployees = 10000;
  for (int64_t i = 0; i < history; ++i) {
    NVN.Clear();
    NVN.RECORD.TIPO_NOM = "01";
    NVN.RECORD.CLASE_NOM = "1";
    NVN.RECORD.ANO = "2025";
    NVN.RECORD.MES = std::to_string(1 + i % 12);
    NVN.RECORD.PERIODO = "1";
    // 100000 rows of history give each employee 10 old rows, 1000000 give 100.
    NVN.RECORD.EMPLEADO = "E" + std::to_string(i % kEmployees);
    NVN.Add();
  }
  int e = 0;
  for (auto _ : state) {
    const std::string employee = "E" + std::to_string(e++ % kEmployees);
    state.PauseTiming();
    for (int k = 0; k < 2; ++k) {  // this period's two novelties
      NVN.Clear();
      NVN.RECORD.TIPO_NOM = "01";
      NVN.RECORD.CLASE_NOM = "1";
      NVN.RECORD.ANO = "2026";
      NVN.RECORD.MES = "12";
      NVN.RECORD.PERIODO = "1";
      NVN.RECORD.EMPLEADO = employee;
      NVN.Add();
    }
    state.ResumeTiming();
    // The three period columns are compared as one text, '2026' || '12' || '1'; the history's ANO
    // of 2025 never matches, leaving just the two rows added above.
    NVN.Send(
        "SELECT * FROM NVN  WHERE NVN.TIPO_NOM = '01' AND NVN.CLASE_NOM = '1' AND "
        "NVN.ANO || NVN.MES || NVN.PERIODO = '2026121' AND NVN.EMPLEADO = '" +
        employee + "'");
    while (Access::NVN.Next() == 0) NVN.Delete();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PurgePerEmployee)->Arg(0)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
