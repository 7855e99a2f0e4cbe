// The converter's run: the suffix (asked, or given as an option), then each
// level in turn.
#pragma once

#include <cstdio>

#include "app/command_line.h"
#include "console/console_keys.h"

namespace tqm {

// Converts the levels of `commandLine` in order (with -r, the levels in the
// folders named). Without -s, -i or -n it asks for the suffix on `input` and
// waits for a key at the end, and returns 0, or 1 when the suffix is refused
// or no answer came. Otherwise it asks nothing and returns 0 when every level
// converted (or would) or was a 1.23 level already, 1 when one failed or a
// folder could not be read; after more than one level it prints a summary
// on standard error. Memory that runs out fails the levels it is short for;
// only before the first level does std::bad_alloc leave this function.
// `keys` (the console) is needed only by the dialogue: nothing else opens
// it.
int runConverter(const CommandLine& commandLine, ConsoleKeys* keys, std::FILE* input);

}  // namespace tqm
