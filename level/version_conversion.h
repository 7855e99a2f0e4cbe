// Turning a loaded 1.24 level into a 1.23 level in memory.
#pragma once

#include "level/level_file.h"
#include "level/level_info.h"
#include "level/tile_block_table.h"

namespace tqm {

// Rewrites streams 1 and 3 for 1.23 and sets the 1.23 header values; streams
// 2 and 4 keep their packed bytes. On failure the failing step has printed
// its message and every buffer of the three records has been released.
bool convert(LevelFile& levelFile, LevelInfo& levelInfo, TileBlockTable& tileBlocks);

// Empties all three records; safe at any point of a conversion.
void releaseAll(LevelFile& levelFile, LevelInfo& levelInfo, TileBlockTable& tileBlocks);

}  // namespace tqm
