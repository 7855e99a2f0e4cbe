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

// What a walk found besides levels: folders it could not read, and the
// links it did not follow.
struct WalkNotes {
  std::vector<UnreadableFolder> unreadable;
  std::vector<std::string> skippedLinks;
};

// The levels of a walk, in order, each with its path relative to the folder
// named (its file name for a level named itself).
struct WalkedLevels {
  std::vector<std::string> paths;
  std::vector<std::string> relative;
};

// Each argument that names a folder becomes the levels in it: the regular
// files whose names end in ".tqm" in any letter case, the entries of each
// folder in name order (nameBefore, report/paths.h), depth first. Links
// inside the folders, to files or folders, are not followed (a walk never
// changes a file outside the folders it was given) and are noted in
// `notes`; an argument that is a link is followed. The folder `notWalked`
// (where outputs go), if any, is not walked. Any other argument stays as it
// is. Folders that cannot be read are skipped and noted.
WalkedLevels collectLevels(const std::vector<std::string>& arguments, Env& env, WalkNotes* notes,
                           const std::string& notWalked = {});

}  // namespace tqm
