/*
 * Gives SIGINT, SIGTERM and SIGHUP one handler that removes temporary files and then ends the
 * process by the same signal; a signal found ignored is left ignored.
 */
#include <csignal>

#include "app/interrupt_cleanup.h"
#include "level/temporary_files.h"

namespace tqm {
namespace {

extern "C" void removeTemporaryFilesAndDie(int signalNumber) {
  removeTemporaryFiles();
  // The default action comes back first, so the raise ends the program instead of running this
  // handler again.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

void removeTemporaryFilesOnInterrupt() {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace tqm
