// One level of a batch, in two halves: the work, which runs on any thread,
// and the finish, which runs on the main thread in command-line order and
// prints the level's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "level/status.h"

namespace tqm {

struct LevelJob {
  std::string path;
  // Where the level goes; nothing in a dry run without a suffix, where the
  // output path is neither made nor checked.
  std::optional<std::string> outputPath;
  bool dryRun = false;
  // The file name is too short to cut an extension off it.
  bool nameTooShort = false;
};

// What the work left for the finish.
struct LevelWork {
  Status status;
  // The converted level, to be written (not in a dry run).
  std::vector<std::uint8_t> level123;
};

// The job for `path`: its output path from `suffix`, if any.
LevelJob makeLevelJob(const std::string& path, const std::optional<std::string>& suffix, bool dryRun);

// Reads and converts the level, in memory.
LevelWork doLevelWork(const LevelJob& job);

// Writes the level (a temporary file, flushed, renamed over the output
// path, the folder flushed) and prints its lines: "Loading",
// the outcome, and the cause on standard error. False when the level was
// refused or failed.
bool finishLevel(const LevelJob& job, LevelWork work);

}  // namespace tqm
