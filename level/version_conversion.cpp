#include "level/version_conversion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "level/level_info.h"
#include "level/tile_block_table.h"
#include "level/zlib_stream.h"

namespace tqm {
namespace {

// Converts with `*stage` kept up to date, so that a failed allocation can be
// told apart by where it happened.
Status convertAt(LevelFile& levelFile, Stage* stage) {
  *stage = Stage::kUnpacking;
  const std::size_t info = streamIndex(kLevelInfoStream);
  const std::size_t tiles = streamIndex(kTileBlockStream);
  const auto levelInfo = std::make_unique<LevelInfo>();
  Status status = levelInfo->DecodeFrom(levelFile.packedStreams[info], levelFile.streamSizes[info].unpackedSize);
  if (!status.ok()) return status;
  TileBlockTable tileBlocks;
  status = tileBlocks.DecodeFrom(levelFile.packedStreams[tiles], levelFile.streamSizes[tiles].unpackedSize);
  if (!status.ok()) return status;

  *stage = Stage::kRewriting;
  levelInfo->ownSize = kLevelInfoSize123;
  status = tileBlocks.remapTiles(levelInfo->upperTileCount);
  if (!status.ok()) return status;
  ScratchBytes packedInfo;
  status = levelInfo->EncodeTo(&packedInfo);
  if (!status.ok()) return status;
  ScratchBytes packedBlocks;
  status = tileBlocks.EncodeTo(&packedBlocks);
  if (!status.ok()) return status;

  levelFile.version = kVersion123;
  levelFile.streamSizes[info].unpackedSize = kLevelInfoSize123;
  levelFile.setPackedStream(kLevelInfoStream, std::move(packedInfo));
  levelFile.setPackedStream(kTileBlockStream, std::move(packedBlocks));
  return Status::OK();
}

}  // namespace

Status convert(LevelFile& levelFile) {
  Stage stage = Stage::kUnpacking;
  try {
    return convertAt(levelFile, &stage);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(stage);
  }
}

namespace {

// The conversion of `level124`, which `release` drops once its streams are
// copied out of it.
template <typename Release>
Status convertDecoded(std::span<const std::uint8_t> level124, std::vector<std::uint8_t>* level123, Release release) {
  Stage stage = Stage::kReading;
  try {
    LevelFile levelFile;
    Status status = levelFile.DecodeFrom(level124);
    release();
    if (!status.ok()) return status;
    status = convert(levelFile);
    if (!status.ok()) return status;
    stage = Stage::kRewriting;
    status = levelFile.updateFileSize();
    if (!status.ok()) return status;
    levelFile.updateChecksum();
    levelFile.EncodeTo(level123);
    return Status::OK();
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(stage);
  }
}

}  // namespace

Status convertLevel(std::span<const std::uint8_t> level124, std::vector<std::uint8_t>* level123) {
  return convertDecoded(level124, level123, [] {});
}

Status convertLevel(std::vector<std::uint8_t>&& level124, std::vector<std::uint8_t>* level123) {
  std::vector<std::uint8_t> bytes = std::move(level124);
  return convertDecoded(bytes, level123, [&bytes] { std::vector<std::uint8_t>().swap(bytes); });
}

std::uint64_t conversionMemory(const LevelHeader& header, std::uint64_t fileLength) {
  // zlib's state and the level-info stream in both layouts.
  constexpr std::uint64_t kFixedCost = 1 << 20;
  const std::uint64_t packed = std::min(header.declaredLength(), fileLength);
  const StreamSizes& tiles = header.streamSizes[streamIndex(kTileBlockStream)];
  const std::uint64_t tileBytes =
      isReachableUnpackedSize(tiles.packedSize, tiles.unpackedSize) ? tiles.unpackedSize : 0;
  // The file's bytes and their packed streams; the tile blocks inflated and
  // deflated again (at most about as long); the converted level.
  return 2 * packed + 2 * tileBytes + packed + kFixedCost;
}

}  // namespace tqm
