// The levels in folders, for -r: the whole walk is done before the first
// level is written, so a run's outputs are never its own sources.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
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
  // The folder of outputs, where the walk met it inside a folder it walked.
  std::vector<std::string> skippedOutputFolders;
};

// The levels of a walk, in order, each with its path relative to the folder
// named (its file name for a level named itself, its name as listed for a
// level of a list; empty for a listed name that climbs out with ".."), and
// how much of its path was named (FilePath::named: the folder a walk began
// in; npos for a level named itself).
struct WalkedLevels {
  std::vector<std::string> paths;
  std::vector<std::string> relative;
  std::vector<std::size_t> named;

  void add(std::string path, std::string relativePath, std::size_t namedLength = std::string::npos) {
    paths.push_back(std::move(path));
    relative.push_back(std::move(relativePath));
    named.push_back(namedLength);
  }
};

// Runs each of a list of tasks once, some at once where it may, and
// returns when all have run.
using RunTasks = std::function<void(std::span<const std::function<void()>> tasks)>;

// Each argument that names a folder becomes the levels in it: the regular
// files whose names end in ".tqm" in any letter case, the entries of each
// folder in name order (nameBefore, report/paths.h), depth first. Links
// inside the folders, to files or folders, are not followed (a walk never
// changes a file outside the folders it was given) and are noted in
// `notes`; an argument that is a link is followed. The folder `notWalked`
// (where outputs go), if any, is not walked. Any other argument stays as it
// is. Folders that cannot be read are skipped and noted.
//
// With `runTasks`, the subfolders of the first folder that has several are
// walked in parts that it may run at once; the levels and notes are those
// of a walk in turn, in the same order.
WalkedLevels collectLevels(const std::vector<std::string>& arguments, Env& env, WalkNotes* notes,
                           const std::string& notWalked = {}, const RunTasks& runTasks = {});

}  // namespace tqm
