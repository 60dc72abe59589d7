/*
 * Passes messages and prompts to the one installed Operator, or to standard error when there is
 * none, and ends the process when a prompt is not continued. The operator and the three hooks are
 * process-wide atomics, so threads can set and read them without a lock. StopPrompt consults the
 * failed-transaction hook before it asks anything, and all endings go through Halt.
 */
#include "platform/session/operator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace quirv {
namespace {

std::atomic<Operator*> g_operator{nullptr};
std::atomic<void (*)(int)> g_halt_hook{nullptr};
std::atomic<void (*)()> g_rollback_hook{nullptr};
std::atomic<std::string (*)()> g_failed_hook{nullptr};

// False means that the caller must halt, which is also the answer when no operator is installed.
// The text is printed with an explicit length because a string_view need not end in a zero byte.
bool Ask(std::string_view text, bool trace) {
  Operator* op = g_operator.load();
  if (op != nullptr) return op->Stop(text, trace);
  std::fprintf(stderr, "%s: %.*s\n", trace ? "trace" : "stop", static_cast<int>(text.size()),
               text.data());
  return false;
}

}  // namespace

void SetOperator(Operator* op) { g_operator.store(op); }
Operator* InstalledOperator() { return g_operator.load(); }

void Message(std::string_view text, std::string_view caption, Icon icon) {
  Operator* op = g_operator.load();
  if (op != nullptr) {
    op->Message(text, caption, icon);
    return;
  }
  std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
}

void StopPrompt(std::string_view text) {
  // Once the database has failed the transaction, going on would write
  // nothing more: every later employee would bring the same prompt again.
  if (auto failed = g_failed_hook.load()) {
    // An empty reason means the transaction can still write, so the ordinary prompt below follows.
    if (const std::string why = failed(); !why.empty()) {
      Operator* op = g_operator.load();
      if (op != nullptr) {
        op->FailedStop(text, why);
      } else {
        std::fprintf(stderr, "stop: %.*s\n  %s\n", static_cast<int>(text.size()), text.data(),
                     why.c_str());
      }
      Halt(kHaltedAtPrompt);
    }
  }
  if (!Ask(text, false)) Halt(kHaltedAtPrompt);
}

void FinalStopPrompt(std::string_view text) {
  Operator* op = g_operator.load();
  if (op != nullptr) {
    op->FinalStop(text);
  } else {
    std::fprintf(stderr, "stop: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  Halt(kHaltedAtPrompt);
}

void TracePrompt(std::string_view text) {
  if (!Ask(text, true)) Halt(kHaltedAtPrompt);
}

void Display() {
  Operator* op = g_operator.load();
  if (op != nullptr) op->Refresh();
}

void Processing(std::string_view employee) {
  Operator* op = g_operator.load();
  if (op != nullptr) op->Processing(employee);
}

// The halt hook runs while the transaction is still open. _Exit runs no destructors or exit
// handlers, so the rollback that ~Session would do and the flushing of the streams have to happen
// here.
void Halt(int status) {
  if (auto hook = g_halt_hook.load()) hook(status);
  if (auto rollback = g_rollback_hook.load()) rollback();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void SetHaltHook(void (*hook)(int status)) { g_halt_hook.store(hook); }
void SetRollbackHook(void (*hook)()) { g_rollback_hook.store(hook); }
void SetFailedTransactionHook(std::string (*hook)()) { g_failed_hook.store(hook); }

}  // namespace quirv
