// The tile numbers of the two versions, in one place: 4096 in 1.24, 1024 in
// 1.23, and how a reference moves from one range to the other.
#pragma once

namespace tqm {

// How many tile numbers each version has.
inline constexpr int kTiles124 = 4096;
inline constexpr int kTiles123 = 1024;
// The highest 1.24 tile number; a reference's tile number is its low 12
// bits.
inline constexpr int kHighestTile124 = kTiles124 - 1;
inline constexpr int kTileNumberMask = kHighestTile124;
// A reference with its flag set is its tile number plus the version's tile
// count.
inline constexpr int kFlag124 = kTiles124;
inline constexpr int kFlag123 = kTiles123;
// The upper group (the last `upper tile count` numbers of the range) moves
// down by this much; a flagged reference of it also trades the 1.24 flag
// for the 1.23 one.
inline constexpr int kUpperGroupShift = kTiles124 - kTiles123;
inline constexpr int kFlaggedUpperShift = kFlag124 + kUpperGroupShift - kFlag123;

}  // namespace tqm
