// The exit statuses of the quirv command, every subcommand's.
#ifndef QUIRV_HOST_EXIT_STATUS_H_
#define QUIRV_HOST_EXIT_STATUS_H_

namespace quirv::host {

constexpr int kExitOk = 0;
// Bad usage, a database that cannot be used, a refusal, an action not
// confirmed; nothing changed.
constexpr int kExitUsage = 1;
constexpr int kExitEnded = 2;        // a run ended at a stop prompt; nothing changed
constexpr int kExitFailed = 3;       // a run could not be committed; nothing changed
constexpr int kExitCheckErrors = 4;  // a check found at least one error

}  // namespace quirv::host

#endif  // QUIRV_HOST_EXIT_STATUS_H_
