// What a suffix, the text that goes into every output file's name, may be.
#pragma once

#include <cstddef>
#include <string_view>

namespace tqm {

// The longest suffix, in bytes (a character of UTF-8 may take up to four).
inline constexpr std::size_t kMaxSuffixLength = 16;
// The characters that file names may not hold, in the order the refusal
// message lists them.
inline constexpr char kForbiddenSuffixCharacters[] = "\\/:*?\"<>";
// What the dialogue says to a suffix with one of them (the page shows it on
// one line).
inline constexpr char kSuffixRefusal[] = "Filename is not allowed to include any of the characters:\n\\/:*?\"<>\n";

// True when `text` holds none of the characters that file names may not
// hold: " * / : < > ? and backslash; on Windows, whose file names cannot
// hold them either, also | and the control characters.
bool isAllowedSuffix(std::string_view text);

// `text` less the start of a UTF-8 character at its end that lacks bytes
// (what is left of a character when a line is cut after so many bytes).
std::string_view withoutCutCharacter(std::string_view text);

}  // namespace tqm
