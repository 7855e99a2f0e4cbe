// The converter's run: one suffix question, then each level in turn.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "app/console_keys.h"

namespace tqm {

// Converts the levels at `paths` in order and waits for a key at the end.
// Returns the exit status: 0, or 1 when the suffix is refused.
int runConverter(std::span<const std::string> paths, ConsoleKeys& keys, std::FILE* input);

}  // namespace tqm
