// The program's messages. Every message goes to standard output and is on
// the screen before the call returns, so that a prompt is always visible
// before the program waits for input.
#pragma once

#include <string_view>
#include <system_error>

namespace tqm {

[[gnu::format(printf, 1, 2)]] void printMessage(const char* format, ...);
void printText(std::string_view text);
// A line for standard error, after what standard output already holds.
void printError(std::string_view text);

// A status line on standard error (a terminal), drawn in place over the last
// one, and erased before any other message is printed. Any thread may call
// these.
void showStatusLine(std::string_view text);
void clearStatusLine();

// The first failure to write standard output (a full disk, a reader gone,
// a closed stream), or none: a report that did not arrive whole is a
// failed run.
std::error_code standardOutputError();

}  // namespace tqm
