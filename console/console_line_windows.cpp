/*
 * Reads a line from a Windows console as UTF-16 through ReadConsoleW and returns it as UTF-8;
 * input that is not a console gets nothing, so the caller reads it as bytes.
 */
#include <io.h>
#include <windows.h>

#include <string>

#include "console/console_line.h"
#include "files/windows_paths.h"

namespace tqm {

std::optional<std::string> readConsoleLine(std::FILE* input) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return std::nullopt;
  std::wstring line;
  wchar_t buffer[256];
  // A line longer than the 256-character buffer takes several reads, so reading goes on until the
  // text ends in a newline.
  while (line.empty() || line.back() != L'\n') {
    DWORD count = 0;
    // A failed or empty read ends the line with what arrived so far.
    if (!ReadConsoleW(handle, buffer, static_cast<DWORD>(std::size(buffer)), &count, nullptr) || count == 0) break;
    line.append(buffer, count);
  }
  // Ctrl+Z at the start of a line ends the console's input.
  if (line.empty() || line.front() == L'\x1a') return std::string();
  return narrow(line);
}

}  // namespace tqm
