#include "level/level_summary.h"

#include <array>
#include <new>
#include <vector>

#include "level/level_file.h"
#include "level/level_info.h"
#include "level/little_endian.h"
#include "level/tile_block_table.h"
#include "level/zlib_stream.h"

namespace tqm {
namespace {

// Where the upper tile count lies in the level-info stream, in both
// layouts.
constexpr std::size_t kUpperTileCountAt = 11;

std::size_t countDistinctTiles(const TileBlockTable& table) {
  std::vector<bool> used(std::size_t{kTileNumberMask} + 1, false);
  std::size_t distinct = 0;
  const std::size_t refs = std::size_t{table.blockCount} * kRefsPerBlock;
  for (std::size_t i = 0; i < refs; ++i) {
    const auto tile = static_cast<std::size_t>(decodeFixed16(table.blocks.data() + 2 * i) & kTileNumberMask);
    if (!used[tile]) {
      used[tile] = true;
      ++distinct;
    }
  }
  return distinct;
}

}  // namespace

LevelSummary summarizeLevel(std::span<const std::uint8_t> bytes) {
  LevelSummary summary;
  summary.fileSize = bytes.size();
  try {
    if (bytes.size() >= kHeaderSize) summary.version = levelFileVersion(bytes.first(kHeaderSize), bytes.size());
    if (summary.version != kVersion124 && summary.version != kVersion123) summary.version.reset();
    LevelFile level;
    summary.outcome = level.DecodeFrom(bytes);
    if (summary.outcome.code() == ErrorCode::kNotVersion124 && summary.version == kVersion123) {
      // A 1.23 level: its header and streams as they are, in 1.23's layout.
      std::span<const std::uint8_t> rest = bytes.subspan(kHeaderSize);
      std::size_t offset = 0;
      std::array<std::span<const std::uint8_t>, kStreamCount> streams;
      std::array<std::uint32_t, kStreamCount> unpacked{};
      for (std::size_t k = 0; k < kStreamCount; ++k) {
        const std::uint32_t packedSize = decodeFixed32(bytes.data() + 230 + 8 * k);
        unpacked[k] = decodeFixed32(bytes.data() + 234 + 8 * k);
        streams[k] = rest.subspan(offset, packedSize);
        offset += packedSize;
      }
      std::array<std::uint8_t, kUpperTileCountAt + 2> start{};
      std::uint64_t inflated = 0;
      if (inflateStreamPrefix(kLevelInfoStream, streams[0], start, unpacked[0], &inflated).ok() &&
          inflated >= start.size()) {
        summary.upperTileCount = static_cast<std::int16_t>(decodeFixed16(start.data() + kUpperTileCountAt));
      }
      TileBlockTable tiles;
      if (tiles.DecodeFrom(streams[streamIndex(kTileBlockStream)], unpacked[streamIndex(kTileBlockStream)]).ok()) {
        summary.distinctTiles = countDistinctTiles(tiles);
      }
      return summary;
    }
    if (!summary.outcome.ok()) return summary;
    // A 1.24 level: inflated and checked as a conversion does, not deflated.
    LevelInfo info;
    summary.outcome = info.DecodeFrom(level.packedStreams[streamIndex(kLevelInfoStream)],
                                      level.streamSizes[streamIndex(kLevelInfoStream)].unpackedSize);
    if (!summary.outcome.ok()) return summary;
    summary.upperTileCount = info.upperTileCount;
    TileBlockTable tiles;
    summary.outcome = tiles.DecodeFrom(level.packedStreams[streamIndex(kTileBlockStream)],
                                       level.streamSizes[streamIndex(kTileBlockStream)].unpackedSize);
    if (!summary.outcome.ok()) return summary;
    summary.distinctTiles = countDistinctTiles(tiles);
    summary.outcome = tiles.remapTiles(info.upperTileCount);
  } catch (const std::bad_alloc&) {
    summary.outcome = Status::OutOfMemory(Stage::kReading);
  }
  return summary;
}

}  // namespace tqm
