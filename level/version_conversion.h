// Turning a 1.24 level into a 1.23 level in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "level/level_file.h"
#include "level/status.h"

namespace tqm {

// Rewrites streams 1 and 3 of a loaded 1.24 level for 1.23 and sets the 1.23
// header values; streams 2 and 4 keep their packed bytes. File size and
// checksum are left to the caller. On failure `levelFile` is left as it was.
Status convert(LevelFile& levelFile);

// The whole conversion of one level file's bytes: the 1.24 level `level124`
// in, the 1.23 level file, with its size and checksum, in `level123`.
Status convertLevel(std::span<const std::uint8_t> level124, std::vector<std::uint8_t>* level123);
// The same, dropping the file's bytes as soon as its streams are taken out
// of them, so that a large level is not held twice.
Status convertLevel(std::vector<std::uint8_t>&& level124, std::vector<std::uint8_t>* level123);

// About the most memory converting a level of `header`, in a file of
// `fileLength` bytes, takes at once, the file's bytes included: from the
// sizes it declares, before anything is inflated. A stream that cannot
// inflate to its declared size counts at the most it could reach.
std::uint64_t conversionMemory(const LevelHeader& header, std::uint64_t fileLength);

}  // namespace tqm
