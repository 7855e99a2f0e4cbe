// The program's messages. Every message goes to standard output and is on
// the screen before the call returns, so that a prompt is always visible
// before the program waits for input.
#pragma once

namespace tqm {

[[gnu::format(printf, 1, 2)]] void printMessage(const char* format, ...);

// Printed whenever a buffer for a level cannot be allocated.
void printOutOfMemory();

}  // namespace tqm
