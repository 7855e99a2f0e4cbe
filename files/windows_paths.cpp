#ifdef _WIN32

#include "files/windows_paths.h"

#include <windows.h>

#include <vector>

namespace tqm {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // With no buffer, the call returns the number of UTF-16 units needed, so the string is sized
  // exactly before the second call fills it.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

bool isDevicePath(const std::wstring& path) { return path.starts_with(L"\\\\.\\"); }

std::wstring systemPath(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::vector<wchar_t> full(needed + 1);
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // If the call fails, or the path's length changed between the two calls, the widened path comes
  // back unprefixed.
  if (length == 0 || length >= full.size()) return wide;
  const std::wstring absolute(full.data(), length);
  if (isDevicePath(absolute)) return absolute;
  // A UNC path such as \\server\share\x becomes \\?\UNC\server\share\x: substr(2) drops its two
  // leading backslashes.
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

}  // namespace tqm

#endif
