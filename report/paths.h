// Paths and names as the program compares them: the platform's separators,
// letter case as the platform ignores it, and the one name order that
// folder walks and wildcards list names in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tqm {

#ifdef _WIN32
// A drive's colon ends a folder part too ("C:castle.tqm").
inline constexpr std::string_view kPathSeparators = "\\/:";
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kPathSeparator = '/';
#endif

// Where the file name starts in `path`: after its last separator.
std::size_t fileNameStart(std::string_view path);

// `folder` and `name` with one separator between them: the platform's, or
// on Windows '/' where the folder was written with '/' alone, so that a path
// shows one kind of separator.
std::string joinPath(std::string_view folder, std::string_view name);

// The next character of UTF-8 `text` at `*at`, which moves past it. A byte
// that starts no valid character stands for itself, as 0xDC80 + byte (as
// Python's surrogate escapes do), so that every name has a reading.
char32_t nextCharacter(std::string_view text, std::size_t* at);

// `c` as letters compare without case: the lower case of Latin, Greek,
// Cyrillic and Armenian letters and of the full-width Latin forms.
char32_t foldCase(char32_t c);

// True when `a` and `b` differ at most in letter case.
bool equalWithoutCase(std::string_view a, std::string_view b);

// The name order: characters without letter case, then, for names that
// differ only in case, their bytes ("a b z Ä é").
bool nameBefore(std::string_view a, std::string_view b);

// A name's characters without letter case: what names sort by in that
// order, made once a name for a sort of many (nameBefore(a, b) is
// (nameOrderKey(a), a) < (nameOrderKey(b), b)), and what names that differ
// at most in letter case have in common (equalWithoutCase(a, b) is
// nameOrderKey(a) == nameOrderKey(b)), for finding one among many.
std::u32string nameOrderKey(std::string_view name);
// nameOrderKey(name) appended to `keys`: the keys of many names in one string.
void appendNameOrderKey(std::string_view name, std::u32string* keys);

}  // namespace tqm
