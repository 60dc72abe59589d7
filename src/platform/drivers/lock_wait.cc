/*
 * Reads the lock wait from the environment on first use, keeps it for the whole process, and words
 * waits for messages.
 */
#include "platform/drivers/lock_wait.h"

#include <cassert>
#include <cstdlib>

namespace quirv {
namespace {

constexpr int kDefaultLockWaitMs = 10000;
constexpr long kLongestLockWaitMs = 600000;

int ReadLockWait() {
  const char* text = std::getenv("QUIRV_LOCK_WAIT_MS");
  if (text == nullptr || *text == '\0') return kDefaultLockWaitMs;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  // Trailing text as in "500ms", a negative, or an overflow, which strtol clamps, gives the
  // default, not the nearest bound.
  if (*end != '\0' || ms < 1 || ms > kLongestLockWaitMs) return kDefaultLockWaitMs;
  return static_cast<int>(ms);
}

}  // namespace

int LockWaitMs() {
  static const int ms = ReadLockWait();
  return ms;
}

std::string WaitText(int ms) {
  assert(ms >= 0);
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace quirv
