#include "host/reference_files.h"

#include <cassert>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "host/command_reference.h"
#include "host/manual_page.h"
#include "host/shell_completion.h"
#include "platform/values/shown_text.h"

namespace quirv::host {
namespace {
constexpr std::string_view kFlag = "--write-reference";
}  // namespace

bool IsReferenceRequest(int argc, const char* const* argv) { return argc >= 2 && argv[1] == kFlag; }

int WriteReference(const CLI::App& app, int argc, const char* const* argv, std::ostream& err) {
  assert(IsReferenceRequest(argc, argv));
  if (argc != 4) {
    err << "quirv: " << kFlag << " takes a form (man, bash or zsh) and a file\n";
    return 1;
  }
  const std::string form = argv[2];
  const CommandReference program = ReadCommandReference(app, "quirv");
  std::string text;
  if (form == "man") {
    text = ManualPage(program, QUIRV_VERSION);
  } else if (form == "bash") {
    text = BashCompletion(program);
  } else if (form == "zsh") {
    text = ZshCompletion(program);
  } else {
    err << "quirv: no reference form '" << ShownValue(form) << "': man, bash or zsh\n";
    return 1;
  }
  // Binary: the same bytes on every system (no carriage returns on Windows).
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    err << "quirv: cannot write " << ShownValue(argv[3]) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace quirv::host
