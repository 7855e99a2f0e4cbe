#include <windows.h>

#include <array>
#include <atomic>

#include "console/termination_signals.h"

namespace tqm {
namespace {

constexpr std::size_t kMostActions = 4;
std::array<std::atomic<SignalSafeAction>, kMostActions> gCleanups{};
std::atomic<std::size_t> gCleanupCount{0};

// Runs on a thread of its own when Ctrl+C, Ctrl+Break or closing the console
// ends the program; returning FALSE lets the system end it as usual.
BOOL WINAPI cleanUpOnControl(DWORD) {
  for (std::size_t i = 0; i < gCleanupCount.load(); ++i) {
    if (const SignalSafeAction action = gCleanups[i].load()) action();
  }
  return FALSE;
}

}  // namespace

void installTerminationHandlers() {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(cleanUpOnControl, TRUE);
}

void onTermination(SignalSafeAction cleanup) {
  const std::size_t at = gCleanupCount.load();
  if (at >= kMostActions) return;
  gCleanups[at].store(cleanup);
  gCleanupCount.store(at + 1);
}

void onSuspension(SignalSafeAction, SignalSafeAction) {}

}  // namespace tqm
