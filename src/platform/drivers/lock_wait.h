// How long a connection waits for a lock that another connection holds: the
// write lock of a run, a table that another session has locked.
#ifndef QUIRV_PLATFORM_DRIVERS_LOCK_WAIT_H_
#define QUIRV_PLATFORM_DRIVERS_LOCK_WAIT_H_

#include <string>

namespace quirv {

// The wait, in milliseconds: 10 000, unless QUIRV_LOCK_WAIT_MS in the
// environment names a whole number from 1 to 600 000 (a test that waits on
// a lock on purpose sets it short). Read once, when first asked.
int LockWaitMs();

// A wait of `ms` milliseconds as messages show it: "10 s", or "250 ms" when
// it is not a whole number of seconds. REQUIRES: ms >= 0.
std::string WaitText(int ms);

}  // namespace quirv

#endif  // QUIRV_PLATFORM_DRIVERS_LOCK_WAIT_H_
