// Converting the levels of a batch on several threads, with every file and
// every printed byte exactly as converting them one at a time gives.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tqm {

// Converts `levels` with up to `jobs` levels at once and prints each level's
// lines in command-line order, as soon as that level and all before it are
// done. Levels are put in place in that order too, and levels that touch the
// same file (as source or output) wait for each other. At most `jobs` levels
// and a few more are in memory at once: workers read and convert, and the
// calling thread writes each converted level (temporary file, flush,
// rename) while the workers go on. Returns true when every level converted.
bool convertBatch(const std::vector<std::string>& levels, const std::optional<std::string>& suffix, bool dryRun,
                  unsigned jobs);

}  // namespace tqm
