// Paths on Windows: UTF-8 inside the program, UTF-16 at the system's wide
// (W) functions, and absolute with the \\?\ prefix, so that no path is bound
// to the 260-character limit or to the ANSI code page.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace tqm {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// `path` as the wide functions take it: absolute, "\\?\C:\..." or
// "\\?\UNC\server\share\...". A device path ("\\.\...", or a reserved name
// such as NUL or COM1, which the system turns into one) comes back as it
// is, for the caller to refuse.
std::wstring systemPath(const std::string& path);
// True for a path the system takes for a device rather than a file.
bool isDevicePath(const std::wstring& systemPath);

}  // namespace tqm

#endif
