#include "console/console_message.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "files/windows_paths.h"
#endif

namespace tqm {
namespace {

std::mutex gOutput;
bool gStatusShown = false;     // guarded by gOutput
std::error_code gOutputError;  // guarded by gOutput

// Notes the first failure to write standard output.
void noteFailure(std::FILE* stream, int error) {
  if (stream == stdout && !gOutputError) gOutputError = {error != 0 ? error : EIO, std::generic_category()};
}

// Writes UTF-8 `text` to `stream` and flushes it. On Windows a console gets
// it through WriteConsoleW, so that every character shows whatever the
// console's code page; a file or a pipe gets the UTF-8 bytes.
void write(std::FILE* stream, std::string_view text) {
#ifdef _WIN32
  const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    std::fflush(stream);
    const std::wstring wide = widen(text);
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      noteFailure(stream, EIO);
    }
    return;
  }
#endif
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    noteFailure(stream, errno);
  }
}

#ifdef _WIN32
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
// Whether standard error takes "ESC[K": anything but a console does (the
// bytes go as they are), a console once its virtual-terminal processing
// is on, which is asked for once.
bool takesEscapes() {
  static const bool takes = [] {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return true;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }();
  return takes;
}

// The end of a status line `length` characters long: the rest of the
// console's line erased, by the escape or, in a classic console, by spaces.
std::string endOfLine(std::size_t length) {
  if (takesEscapes()) return "\x1b[K";
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::size_t width = 80;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.dwSize.X > 1) {
    width = static_cast<std::size_t>(info.dwSize.X);
  }
  return length + 1 < width ? std::string(width - 1 - length, ' ') : std::string();
}
#else
std::string endOfLine(std::size_t /*length*/) { return "\x1b[K"; }
#endif

void eraseStatusLine() {
  if (!gStatusShown) return;
  const std::string end = endOfLine(0);
  // Spaces leave the cursor at the line's end: back to its start.
  write(stderr, "\r" + end + (end.starts_with('\x1b') ? "" : "\r"));
  gStatusShown = false;
}

}  // namespace

void printMessage(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  printText(text);
}

void printText(std::string_view text) {
  const std::lock_guard lock(gOutput);
  eraseStatusLine();
  write(stdout, text);
}

void printError(std::string_view text) {
  const std::lock_guard lock(gOutput);
  eraseStatusLine();
  std::fflush(stdout);
  write(stderr, text);
}

void showStatusLine(std::string_view text) {
  const std::lock_guard lock(gOutput);
  std::string line = "\r";
  line.append(text);
  line.append(endOfLine(text.size()));
  write(stderr, line);
  gStatusShown = true;
}

void clearStatusLine() {
  const std::lock_guard lock(gOutput);
  eraseStatusLine();
}

std::error_code standardOutputError() {
  const std::lock_guard lock(gOutput);
  if (!gOutputError && (std::fflush(stdout) != 0 || std::ferror(stdout))) noteFailure(stdout, errno);
  return gOutputError;
}

}  // namespace tqm
