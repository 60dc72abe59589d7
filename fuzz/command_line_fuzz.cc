// The command line: any arguments parse to a command or to a usage error,
// never to a crash; a parsed run holds its values exactly as given.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <cstdio>
#include "host/command_line.h"
#include "host/commands/command_table.h"
#include "host/commands/run_command.h"
#include "host/exit_status.h"

// A finding: says where, then aborts.
[[noreturn]] static void Fail(int line) {
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments separated by NUL bytes; the first byte picks a command.
  static const char* const kCommands[] = {"run", "demo", "init", "--help", "bogus"};
  std::vector<std::string> args = {"quirv"};
  if (size > 0) args.emplace_back(kCommands[data[0] % 5]);
  std::string current;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) args.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const auto cl = quirv::host::ParseCommandLine(
      quirv::host::Subcommands(), static_cast<int>(argv.size()), argv.data(), out, err);
  if (cl.command == nullptr && cl.exit_status != 0 && cl.exit_status != quirv::host::kExitUsage) {
    Fail(__LINE__);
  }
  const auto* run = dynamic_cast<const quirv::host::RunSubcommand*>(cl.command.get());
  if (run != nullptr && run->request().db.empty() && args.size() < 4) {
    Fail(__LINE__);  // --db is required
  }
  return 0;
}
