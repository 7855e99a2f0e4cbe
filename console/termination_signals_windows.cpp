#include <windows.h>

#include <atomic>

#include "console/signal_safe_actions.h"
#include "console/termination_signals.h"

namespace tqm {
namespace {

SignalSafeActions gCleanups;
std::atomic<IdleQuestion> gIdle{nullptr};

// How long the end waits for work under way: the system ends the program
// itself a few seconds after the console window is closed.
constexpr ULONGLONG kLongestWaitMs = 30'000;

// Runs on a thread of its own when Ctrl+C, Ctrl+Break or closing the console
// ends the program; returning FALSE lets the system end it as usual. This
// thread holds nothing the work needs, so it may wait for it.
BOOL WINAPI cleanUpOnControl(DWORD) {
  if (const IdleQuestion idle = gIdle.load()) {
    const ULONGLONG until = GetTickCount64() + kLongestWaitMs;
    while (!idle() && GetTickCount64() < until) Sleep(1);
  }
  gCleanups.run();
  return FALSE;
}

}  // namespace

void installTerminationHandlers() {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(cleanUpOnControl, TRUE);
}

void onTermination(SignalSafeAction cleanup) { gCleanups.add(cleanup); }

void deferTerminationWhileBusy(IdleQuestion stopAndAskIdle) { gIdle.store(stopAndAskIdle); }

// The control handler waits for the work itself.
void endDeferredTermination() {}

void onSuspension(SignalSafeAction, SignalSafeAction) {}

}  // namespace tqm
