// The one question the program asks: the text that goes into every output
// file's name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_keys.h"
#include "report/suffix_rules.h"

namespace tqm {

// Reads the suffix line: at most 16 bytes, up to the first newline or tab;
// a carriage return right before the newline is dropped, the answer ends
// at a NUL byte, as a C string would, and a UTF-8 character cut by the limit
// is dropped whole. The rest of the line stays
// unread. Nothing when the input ended before any byte or could not be
// read: no answer at all.
std::optional<std::string> readSuffixLine(std::FILE* input);
// The same rules for a line already read, as UTF-8.
std::optional<std::string> suffixFromLine(std::string_view line);

// Asks for the suffix. An empty answer means that the outputs replace their
// sources: the user is told so and confirms with a key. Returns nothing when
// the suffix is refused, after a key press, and when no answer came and
// there is no console to confirm replacing the levels.
std::optional<std::string> promptSuffix(ConsoleKeys& keys, std::FILE* input);

}  // namespace tqm
