// The tile-block stream (stream 3): 8-byte blocks of four 16-bit tile
// references, renumbered from the 4096-tile range of 1.24 to the 1024-tile
// range of 1.23.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "level/scratch_bytes.h"
#include "level/status.h"
#include "level/tile_numbers.h"

namespace tqm {

// A tile reference, read and compared as a signed 16-bit value. Its low 12
// bits are a tile number; in 1.24 a reference below 8192 is a tile number
// plus 4096 when its flag is set, in 1.23 a tile number plus 1024.
using TileRef = std::int16_t;

inline constexpr std::uint32_t kBlockSize = 8;
inline constexpr std::uint32_t kRefsPerBlock = 4;

// The renumbering for one upper tile count a: the upper group (the last a
// tile numbers of the range) moves down by 3072, tile numbers below 1024 - a
// stay, and the tile numbers in between (the gap) have no place in 1.23.
class TileRemap {
 public:
  explicit TileRemap(std::int16_t upperTileCount)
      : gapStart_(static_cast<std::int16_t>(kTiles123 - upperTileCount)),
        upperStart_(static_cast<std::int16_t>(kTiles124 - upperTileCount)) {}

  int gapStart() const { return gapStart_; }
  int upperStart() const { return upperStart_; }

  bool isInGap(TileRef ref) const {
    const int tile = ref & kTileNumberMask;
    return (tile < upperStart_) & (tile >= gapStart_);
  }

  // Written without branches, so that loops over many references vectorise.
  TileRef apply(TileRef ref) const {
    const int flaggedUpper = ref >= upperStart_ + kFlag124;
    const auto lowered = static_cast<TileRef>(ref - kFlaggedUpperShift * flaggedUpper);
    const int upper = lowered >= upperStart_;
    return static_cast<TileRef>(lowered - kUpperGroupShift * upper);
  }

 private:
  std::int16_t gapStart_;
  std::int16_t upperStart_;
};

struct TileBlockTable {
  // The inflated stream: whole 8-byte blocks, then 1 to 7 bytes that are
  // carried through unchanged.
  ScratchBytes blocks;
  // Whole 8-byte blocks in the stream.
  std::uint32_t blockCount = 0;

  // Inflates stream 3 (`packed`). Refuses a stream that does not inflate to
  // exactly its declared unpacked size.
  Status DecodeFrom(std::span<const std::uint8_t> packed, std::uint32_t unpackedSize);

  // Renumbers every reference in place, or refuses the level, naming the
  // first reference whose tile number lies in the gap and leaving the
  // references as they were. With a map (each FROM once), each reference
  // to a FROM is first drawn as its TO, flag bits kept; the entries the
  // level used go to `used`, with their references, and a TO in the gap
  // refuses the level (TileFault::mapFaults).
  Status remapTiles(std::int16_t upperTileCount, std::span<const TileSubstitution> map = {},
                    std::vector<TileSubstitution>* used = nullptr);

  // Deflates the table at level 9 into `packed`.
  Status EncodeTo(ScratchBytes* packed) const;

 private:
  // Draws each reference to a FROM of `map` as its TO (remapTiles).
  Status substituteTiles(const TileRemap& remap, std::span<const TileSubstitution> map,
                         std::vector<TileSubstitution>* used);
};

}  // namespace tqm
