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
bool gStatusShown = false;  // guarded by gOutput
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

void eraseStatusLine() {
  if (!gStatusShown) return;
  write(stderr, "\r\x1b[K");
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
  line.append("\x1b[K");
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
