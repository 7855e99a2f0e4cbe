// What a level file is, for a listing: its version, its tiles, and what
// converting it would give, found by reading and inflating it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "level/status.h"

namespace tqm {

struct LevelSummary {
  // The version word of a level file (1.24 or 1.23); nothing for a file
  // that is no level.
  std::optional<std::int16_t> version;
  std::uint64_t fileSize = 0;
  // From the level-info and tile-block streams, when they inflate.
  std::optional<int> upperTileCount;
  std::optional<std::size_t> distinctTiles;
  // What converting the level would give (Status::OK: it converts).
  Status outcome;
};

// Reads, inflates and checks the level file `bytes` as a conversion does,
// without deflating anything.
LevelSummary summarizeLevel(std::span<const std::uint8_t> bytes);

}  // namespace tqm
