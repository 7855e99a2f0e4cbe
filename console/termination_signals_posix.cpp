#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "console/signal_safe_actions.h"
#include "console/termination_signals.h"

namespace tqm {
namespace {

SignalSafeActions gCleanups;
SignalSafeActions gStopping;
SignalSafeActions gContinuing;
std::atomic<IdleQuestion> gIdle{nullptr};
// The first termination signal that came, 0 before.
std::atomic<int> gPending{0};
// Set by the one thread that runs the cleanups and ends the program.
std::atomic<bool> gEnding{false};

// Every signal whose default action ends the program and that can come from
// outside: not the faults a bad instruction raises, which the sanitizers
// watch.
std::vector<int> terminationSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGPIPE, SIGABRT, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) signals.push_back(realTime);
#endif
  return signals;
}

// Runs the cleanups and ends the program as `signalNumber` ends it, on
// whichever thread gets here first; another one returns.
void endNow(int signalNumber) {
  if (gEnding.exchange(true)) return;
  gCleanups.run();
  signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
}

// How long the end waits for work under way at the most: a step that
// cannot finish (a pipe nobody reads, a drive that stopped answering) does
// not keep the program from ending.
constexpr unsigned kLongestWaitSeconds = 30;

extern "C" void cleanUpAndEnd(int signalNumber) {
  const int savedErrno = errno;
  int first = 0;
  if (gPending.compare_exchange_strong(first, signalNumber)) {
    // Recorded before asking, so that work ending meanwhile ends the
    // program itself. The handler does not wait for the work: the thread
    // it interrupted may hold what the work needs.
    const IdleQuestion idle = gIdle.load();
    if (idle != nullptr && !idle()) {
      // The alarm, a second signal, ends it if the work does not.
      alarm(kLongestWaitSeconds);
      errno = savedErrno;
      return;
    }
    endNow(signalNumber);
  } else {
    // A second signal, or the alarm: the program ends as the first one
    // ends it.
    endNow(first);
  }
  errno = savedErrno;
}

extern "C" void suspendCleanly(int) {
  const int savedErrno = errno;
  gStopping.run();
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  gContinuing.run();
  errno = savedErrno;
}

// Installs `handler` for `signalNumber` unless the signal is ignored: one
// system call for each signal, and a second only for one that was ignored.
void handle(int signalNumber, void (*handler)(int), const sigset_t& blocked) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = blocked;
  // A suspension must not fail the read or wait it interrupted: the
  // question goes on where it was once the program continues.
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  if (sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    sigaction(signalNumber, &previous, nullptr);
  }
}

}  // namespace

void installTerminationHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  const std::vector<int> signals = terminationSignals();
  // While one handler cleans up, no other one starts on the same thread.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signalNumber : signals) sigaddset(&blocked, signalNumber);
  for (const int signalNumber : signals) handle(signalNumber, cleanUpAndEnd, blocked);
  handle(SIGTSTP, suspendCleanly, blocked);
}

void onTermination(SignalSafeAction cleanup) { gCleanups.add(cleanup); }

void deferTerminationWhileBusy(IdleQuestion stopAndAskIdle) { gIdle.store(stopAndAskIdle); }

void endDeferredTermination() {
  if (const int signalNumber = gPending.load(); signalNumber != 0) endNow(signalNumber);
}

void onSuspension(SignalSafeAction stopping, SignalSafeAction continuing) {
  gStopping.add(stopping);
  gContinuing.add(continuing);
}

}  // namespace tqm
