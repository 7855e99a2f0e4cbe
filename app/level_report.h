// What the program says about one level once it is done with it: the lines
// for standard output and the cause for standard error. Every outcome's
// words are in one table (level_report.cpp); the console and the browser
// page both print through these functions.
#pragma once

#include <optional>
#include <string>

#include "level/status.h"

namespace tqm {

// The level's lines for standard output: "Loading <source>", then
// "Converting..." once its streams were unpacked, then "Conversion
// successful!" or the reason the level was refused or failed. `outputPath`
// is where the level goes, if anywhere. In a dry run a level that would
// convert says so instead of "Conversion successful!".
std::string levelLines(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath, bool dryRun = false);

// Why the level failed, for standard error: "tqmconvert: PATH: REASON\n",
// where PATH is the file that failed (the output for a failure to save).
// Empty for a level that converted.
std::string levelCause(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath);

}  // namespace tqm
