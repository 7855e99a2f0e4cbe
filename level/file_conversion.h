// Converting a level file on disk: read it, convert it in memory, and
// replace the output file with the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level/status.h"

namespace tqm {

enum class Output {
  kWrite,  // replace the output path with the converted level
  kNone,   // a dry run: convert in memory, check the output path, write nothing
};

// Converts the 1.24 level at `sourcePath` and writes the 1.23 level to
// `outputPath`, which may be the source itself. Nothing is written unless
// the whole conversion succeeded, and a 1.24 level other than the source at
// `outputPath` is never replaced. With Output::kNone nothing is written at
// all, and an empty `outputPath` skips the checks of the output path.
Status convertLevelFile(const std::string& sourcePath, const std::string& outputPath, Output output = Output::kWrite);

// convertLevelFile without the writing: reads and converts the level, and
// checks the output path (unless it is empty). `*level123` receives the
// converted level, for replaceFile.
Status convertLevelFromFile(const std::string& sourcePath, const std::string& outputPath,
                            std::vector<std::uint8_t>* level123);

}  // namespace tqm
