#include "host/confirm.h"

#include <cctype>
#include <cstdio>

#include "platform/os.h"
#include "platform/values/shown_text.h"

namespace quirv::host {

bool CanAsk() { return os::StdinIsTerminal(); }

Answer Ask(const std::string& what, const std::string& question) {
  if (!CanAsk()) return Answer::kNoTerminal;
  FILE* in = stdin;
  FILE* out = stderr;
  const bool owned = os::OpenTerminal(&in, &out);
  if (!what.empty()) std::fprintf(out, "%s\n", ShownText(what).c_str());
  std::fprintf(out, "%s [y/N] ", ShownText(question).c_str());
  std::fflush(out);
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) {
    if (c != '\r' && c != ' ' && c != '\t') {
      line += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (owned) {
    std::fclose(in);
    std::fclose(out);
  }
  return line == "y" || line == "yes" ? Answer::kYes : Answer::kNo;
}

}  // namespace quirv::host
