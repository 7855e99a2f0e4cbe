// A line typed at the Windows console, read as the characters typed: the
// console hands bytes over in its code page, which is not UTF-8.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace tqm {

// The next line of `input`, as UTF-8 with its line end, when `input` is a
// Windows console (ReadConsoleW); nothing when it is not one (a pipe, a
// file, any input on POSIX systems), or when the console has no more
// input. Nothing at all is read then.
std::optional<std::string> readConsoleLine(std::FILE* input);

}  // namespace tqm
