// The converter's run: the suffix (asked, or given as an option), then each
// level in turn.
#pragma once

#include <cstdio>

#include "app/command_line.h"
#include "app/console_keys.h"

namespace tqm {

// Converts the levels of `commandLine` in order. Without -s, -i or -n it asks
// for the suffix on `input` and waits for a key at the end, and returns 0, or
// 1 when the suffix is refused or no answer came. Otherwise it asks nothing
// and returns 0 when every level converted (or would), 1 when one did not.
int runConverter(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input);

}  // namespace tqm
