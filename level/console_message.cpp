/*
 * Messages are formatted with vprintf, and stdout is flushed after each one so that it leaves the
 * buffer before the call returns.
 */
#include "level/console_message.h"

#include <cstdarg>
#include <cstdio>

namespace tqm {

void printMessage(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void printOutOfMemory() { printMessage("Not enough memory to convert this level.\n"); }

}  // namespace tqm
