/*
 * Writes text to standard output or standard error and flushes at once, so it shows without delay;
 * printError flushes standard output first, so earlier output comes before the error where both
 * streams share a terminal.
 */
#include "app/console_message.h"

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

void printText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printError(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tqm
