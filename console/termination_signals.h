// The one owner of the program's signal handlers. Whatever ends the program
// from outside (Ctrl+C, Ctrl+\, SIGTERM, SIGHUP, SIGUSR1, a closed pipe,
// closing the console window on Windows) first runs the registered cleanups:
// removing the temporary files of replacements under way and giving the
// terminal its settings back. Then the program ends as that signal ends it.
#pragma once

#include "console/signal_safe_actions.h"

namespace tqm {

// Installs the handlers, once, for every signal whose default action ends
// the program, except those the program was started with ignored, which
// stay ignored.
void installTerminationHandlers();

// Runs `cleanup` before the program ends by a signal. Cleanups run in the
// order they were registered; one more than the list holds is an error here
// (SignalSafeActions).
void onTermination(SignalSafeAction cleanup);

// Work that a signal must not split. `stopAndAskIdle` stops new work and
// tells whether none is under way; while some is, the signal's end waits:
// the work's last thread calls endDeferredTermination when it is over. A
// second signal meanwhile ends the program at once, and so does the end of
// a 30-second wait. Both are safe in a signal handler.
using IdleQuestion = bool (*)();
void deferTerminationWhileBusy(IdleQuestion stopAndAskIdle);
void endDeferredTermination();

// Runs `stopping` before the program is suspended (Ctrl+Z) and `continuing`
// when it continues. Nothing on Windows, which has no suspension.
void onSuspension(SignalSafeAction stopping, SignalSafeAction continuing);

}  // namespace tqm
