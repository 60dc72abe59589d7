// TemplateOf splits the operator's statement into a template and its
// literal values without losing or moving a byte: the values put back in
// place of their placeholders, each as a quoted literal, give the statement
// again; and the template holds no quote of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/drivers/sql_template.h"

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

static void Check(std::string_view sql, char marker, std::string_view refuse) {
  const std::optional<quirv::SqlTemplate> t = quirv::TemplateOf(sql, marker, refuse);
  if (!t) return;
  if (t->values.empty()) Fail(__LINE__);
  if (t->text.find('\'') != std::string::npos) Fail(__LINE__);
  for (char c : refuse) {
    if (c != marker && t->text.find(c) != std::string::npos) Fail(__LINE__);
  }
  // The placeholders, in order, are marker 1, marker 2, ...; every other
  // byte of the template comes from the statement as it was.
  std::string back;
  size_t next = 1;
  for (size_t i = 0; i < t->text.size();) {
    const std::string ph = marker + std::to_string(next);
    if (next <= t->values.size() && t->text.compare(i, ph.size(), ph) == 0) {
      back += '\'';
      for (char c : t->values[next - 1]) {
        back += c;
        if (c == '\'') back += '\'';
      }
      back += '\'';
      i += ph.size();
      ++next;
      continue;
    }
    back += t->text[i++];
  }
  if (next != t->values.size() + 1) Fail(__LINE__);
  if (back != sql) Fail(__LINE__);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  // As the two drivers call it.
  Check(sql, '?', "?:@$\"`[");
  Check(sql, '$', "$\"?");
  return 0;
}
