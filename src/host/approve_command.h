// quirv approve: the sign-off of a journaled run by a second person.
#ifndef QUIRV_HOST_APPROVE_COMMAND_H_
#define QUIRV_HOST_APPROVE_COMMAND_H_

#include <string>

namespace quirv::host {

struct ApproveCommandRequest {
  std::string db;
  int64_t run = 0;  // the run's number
  std::string user;
  bool json = false;
};

// Marks the run approved by the user, and returns the exit status: 0, or
// kExitUsage (1), nothing changed and the reason printed, for bad usage, a
// database that cannot be used, the user who ran it, or a run that is not
// in the journal, is undone or is approved already.
int ApproveCommand(const ApproveCommandRequest& request);

}  // namespace quirv::host

#endif  // QUIRV_HOST_APPROVE_COMMAND_H_
