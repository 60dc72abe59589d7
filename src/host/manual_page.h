// The manual page quirv(1), made from the command line's own texts, so
// that it never says other than the help.
#ifndef QUIRV_HOST_MANUAL_PAGE_H_
#define QUIRV_HOST_MANUAL_PAGE_H_

#include <string>

#include "host/command_reference.h"

namespace quirv::host {

// The page in roff (man macros), section 1: the program's description and
// flags, a section per subcommand with its flags and the end of its help,
// and the environment variables that give flags. `version` goes in its
// header.
std::string ManualPage(const CommandReference& program, const std::string& version);

}  // namespace quirv::host

#endif  // QUIRV_HOST_MANUAL_PAGE_H_
