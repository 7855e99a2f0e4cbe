// The levels in folders, for -r: the whole walk is done before the first
// level is written, so a run's outputs are never its own sources.
#pragma once

#include <string>
#include <vector>

#include "files/env.h"
#include "level/status.h"

namespace tqm {

// A folder that could not be read, and why.
struct UnreadableFolder {
  std::string path;
  Status status;
};

// Each argument that names a folder becomes the levels in it: the regular
// files whose names end in ".tqm" in any letter case, the entries of each
// folder in name order (bytes), depth first. Links to folders inside are
// not followed; links to files are taken. Any other argument stays as it
// is. Folders that cannot be read are skipped and noted in `unreadable`.
std::vector<std::string> collectLevels(const std::vector<std::string>& arguments, Env& env,
                                       std::vector<UnreadableFolder>* unreadable);

}  // namespace tqm
