// Converting a level file on disk, up to the writing: read it, convert it in
// memory, and check where it is to go. replaceFile (file_replacement.h)
// then writes the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level/status.h"

namespace tqm {

// Reads the 1.24 level at `sourcePath` and converts it into `*level123`.
// Unless `outputPath` is empty, also refuses an output path that holds a
// 1.24 level other than the source itself, which must never be replaced.
Status convertLevelFromFile(const std::string& sourcePath, const std::string& outputPath,
                            std::vector<std::uint8_t>* level123);

}  // namespace tqm
