// The module as a host loads it: libquirv found by file name at run time,
// QUIRV called through its exported name, and one instance of each
// application global shared by the host and the module.
#include <gtest/gtest.h>

#include "data/globals.h"
#include "platform/os.h"
#include "support/test_support.h"

namespace quirv::testing {
namespace {

TEST(ModuleTest, HostLoadsTheModuleByNameAndCallsQuirv) {
  FixClock(2026, 12, 22);
  PayrollDb db;
  RecordingOperator op;
  db.AddConcept("9000");
  db.AddConcept("0300");
  db.AddPeriodControl();
  db.AddEmployee("E1", "01", "1", "P", "N", "S");
  db.AddLine("E1", "0300", 12.5);

  const std::string path = std::string(QUIRV_LIB_DIR) + "/" + os::SharedLibraryName("quirv");
  void* lib = nullptr;
  const Status loaded = os::LoadLibrary(path, &lib);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  ASSERT_NE(lib, nullptr);
  auto quirv_entry = reinterpret_cast<void (*)()>(os::FindSymbol(lib, "QUIRV"));
  ASSERT_NE(quirv_entry, nullptr);

  // Globals set here, in the host, are the module's globals.
  Payroll p;
  p.dispatch = "09";
  p.entry = quirv_entry;
  GLO::VALORES = 0.5;
  GLO::HORAS = 0;
  const process::RunOutcome o = process::RunProcess(db.session(), p, op);
  ASSERT_TRUE(o.status) << o.status.message();
  ASSERT_TRUE(o.called);

  EXPECT_EQ(GLO::NUMERO, 1);
  EXPECT_DOUBLE_EQ(GLO::VALORES, 13);
  EXPECT_EQ(db.Query("SELECT ENVIO, VALOR FROM TEV"), (Rows{{"09", "13"}}));
  os::FreeLibrary(lib);
  RestoreClock();
}

}  // namespace
}  // namespace quirv::testing
