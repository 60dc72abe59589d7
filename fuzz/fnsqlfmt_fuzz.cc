// FNSQLFMT gives one SQL literal for exactly its text: SQLite, asked
// through the driver interface, reads back the very text (up to a NUL,
// where a text of the runtime ends).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <cstdio>
#include "platform/drivers/driver.h"
#include "routines/velni.h"

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<quirv::Connection> conn = [] {
    std::unique_ptr<quirv::Connection> c;
    if (!quirv::OpenDatabase(":memory:", &c)) Fail(__LINE__);
    return c;
  }();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view text = in.substr(0, in.find('\0'));
  const std::string literal = FNSQLFMT(in);
  // The literal in a statement of its own, followed by a second column that
  // shows that nothing of the text ended the literal early.
  std::unique_ptr<quirv::Statement> st;
  (void)conn->Prepare("SELECT " + literal + ", 'end'", &st);
  if (!st) Fail(__LINE__);
  bool more = false;
  if (!st->Step(&more) || !more) Fail(__LINE__);
  if (st->ColumnCount() != 2) Fail(__LINE__);
  if (st->ColumnText(0) != text || st->ColumnText(1) != "end") Fail(__LINE__);
  if (!st->Step(&more) || more) Fail(__LINE__);
  return 0;
}
