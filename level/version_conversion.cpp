/*
 * Converts a 1.24 level to 1.23 and gathers facts about it along the way. convertWith runs
 * convertAt, which records the stage it reached, so an allocation failure is reported against that
 * stage; on failure any partial output is cleared. convertAt decodes the file, inflates the
 * level-info and tile-block streams, renumbers tiles and lays out the 1.23 level-info stream. It
 * then stops for facts, stops because the held check says the output already holds this
 * conversion, or deflates both streams and re-encodes the file. holdsConversion is such a check.
 */
#include "level/version_conversion.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>

#include "level/level_info.h"
#include "level/little_endian.h"
#include "level/tile_block_table.h"
#include "level/zlib_stream.h"

namespace tqm {
namespace {

// Where the upper tile count lies in the level-info stream, in both
// layouts.
constexpr std::size_t kUpperTileCountAt = 11;

// Tiles are told apart by their low 12 bits, so a flagged and an unflagged reference to one tile
// count once.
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

// The facts of a 1.23 level, read from its header and streams as they are.
void describe123(std::span<const std::uint8_t> bytes, LevelSummary* facts) {
  LevelHeader header;
  // Gives facts for a file that reads as 1.23; any step that fails just leaves its fact unset.
  if (!header.DecodeAnyVersion(bytes).ok()) return;
  std::size_t offset = kHeaderSize;
  std::array<std::span<const std::uint8_t>, kStreamCount> streams;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    // The streams follow the header back to back, each as long as its packed size.
    streams[k] = bytes.subspan(offset, header.streamSizes[k].packedSize);
    offset += header.streamSizes[k].packedSize;
  }
  const std::size_t info = streamIndex(kLevelInfoStream);
  const std::size_t tiles = streamIndex(kTileBlockStream);
  // Only 13 bytes are inflated: enough for the 16-bit upper tile count at offsets 11 and 12.
  std::array<std::uint8_t, kUpperTileCountAt + 2> start{};
  std::uint64_t inflated = 0;
  if (inflateStreamPrefix(kLevelInfoStream, streams[info], start, header.streamSizes[info].unpackedSize, &inflated)
          .ok() &&
      inflated >= start.size()) {
    facts->upperTileCount = static_cast<std::int16_t>(decodeFixed16(start.data() + kUpperTileCountAt));
  }
  TileBlockTable table;
  if (table.DecodeFrom(streams[tiles], header.streamSizes[tiles].unpackedSize).ok()) {
    facts->distinctTiles = countDistinctTiles(table);
  }
}

// The conversion of `level124`, which `release` drops once its streams are
// copied out of it; `*stage` says how far it got, for a failed allocation.
template <typename Release>
Status convertAt(std::span<const std::uint8_t> level124, const ConversionOptions& options, ConversionOutput output,
                 const HeldCheck& held, Release release, Conversion* result, Stage* stage) {
  LevelSummary& facts = result->facts;
  facts.fileSize = level124.size();
  // The version is read even when the file will not decode, so a summary can name it; values other
  // than 1.24 and 1.23 are dropped.
  if (level124.size() >= kHeaderSize) facts.version = levelFileVersion(level124.first(kHeaderSize), level124.size());
  if (facts.version != kVersion124 && facts.version != kVersion123) facts.version.reset();
  LevelFile levelFile;
  Status status = levelFile.DecodeFrom(level124);
  // Only a facts-only run describes a 1.23 file; a conversion of one just fails with
  // kNotVersion124.
  if (status.code() == ErrorCode::kNotVersion124 && facts.version == kVersion123 &&
      output == ConversionOutput::kFactsOnly) {
    describe123(level124, &facts);
  }
  // Runs on every path once decoding is done. From here on only levelFile's streams are used.
  release();
  if (!status.ok()) return status;

  *stage = Stage::kUnpacking;
  const std::size_t info = streamIndex(kLevelInfoStream);
  const std::size_t tiles = streamIndex(kTileBlockStream);
  // Allocated on the heap with its tens of kilobytes of fixed arrays. A bad_alloc here is reported
  // with stage kUnpacking.
  const auto levelInfo = std::make_unique<LevelInfo>();
  status = levelInfo->DecodeFrom(levelFile.packedStreams[info], levelFile.streamSizes[info].unpackedSize);
  if (!status.ok()) return status;
  facts.upperTileCount = levelInfo->upperTileCount;
  TileBlockTable tileBlocks;
  status = tileBlocks.DecodeFrom(levelFile.packedStreams[tiles], levelFile.streamSizes[tiles].unpackedSize);
  if (!status.ok()) return status;
  // Counted before remapTiles renumbers the references in place.
  if (output == ConversionOutput::kFactsOnly) facts.distinctTiles = countDistinctTiles(tileBlocks);

  *stage = Stage::kRewriting;
  status = tileBlocks.remapTiles(levelInfo->upperTileCount, options.tileMap, &result->substitutions);
  // A facts-only run ends here, once the remap has decided the outcome; nothing is laid out or
  // deflated.
  if (!status.ok() || output == ConversionOutput::kFactsOnly) return status;
  // ownSize, and below it the stream's declared unpacked size, take the 1.23 length before the
  // held check compares them.
  levelInfo->ownSize = kLevelInfoSize123;
  ScratchBytes info123;
  status = levelInfo->LayOut123(&info123);
  if (!status.ok()) return status;
  levelFile.version = kVersion123;
  levelFile.streamSizes[info].unpackedSize = kLevelInfoSize123;
  // When the held check reports that the output already holds this conversion, nothing is deflated
  // and level123 stays empty.
  if (held && held(UnpackedLevel123{levelFile, info123, tileBlocks.blocks})) {
    result->heldAlready = true;
    return Status::OK();
  }
  ScratchBytes packedInfo;
  status = deflateStream(kLevelInfoStream, info123, &packedInfo);
  if (!status.ok()) return status;
  ScratchBytes packedBlocks;
  status = tileBlocks.EncodeTo(&packedBlocks);
  if (!status.ok()) return status;

  levelFile.setPackedStream(kLevelInfoStream, std::move(packedInfo));
  levelFile.setPackedStream(kTileBlockStream, std::move(packedBlocks));
  status = levelFile.updateFileSize();
  if (!status.ok()) return status;
  // The checksum covers the packed streams, so it is taken only after both rewritten streams are
  // set.
  levelFile.updateChecksum();
  levelFile.EncodeTo(&result->level123);
  return Status::OK();
}

template <typename Release>
Conversion convertWith(std::span<const std::uint8_t> level124, const ConversionOptions& options,
                       ConversionOutput output, const HeldCheck& held, Release release) {
  Conversion result;
  Stage stage = Stage::kReading;
  try {
    result.outcome = convertAt(level124, options, output, held, release, &result, &stage);
  } catch (const std::bad_alloc&) {
    // stage is the last one convertAt reached, so an allocation failure while inflating reports
    // kUnpacking.
    result.outcome = Status::OutOfMemory(stage);
  }
  if (!result.outcome.ok()) {
    // A failed outcome leaves no partial level or substitutions behind, for example after a map
    // was applied but deflating failed.
    result.level123.clear();
    result.substitutions.clear();
  }
  // The facts carry the same outcome, so a summary reports what converting would give.
  result.facts.outcome = result.outcome;
  return result;
}

}  // namespace

Conversion convertLevel(std::span<const std::uint8_t> level124, const ConversionOptions& options,
                        ConversionOutput output, const HeldCheck& held) {
  return convertWith(level124, options, output, held, [] {});
}

Conversion convertLevel(std::vector<std::uint8_t>&& level124, const ConversionOptions& options, ConversionOutput output,
                        const HeldCheck& held) {
  std::vector<std::uint8_t> bytes = std::move(level124);
  // Moved into a local so that release can free it mid-conversion. Swapping with an empty vector
  // gives its capacity back, which clear alone would not.
  return convertWith(bytes, options, output, held, [&bytes] { std::vector<std::uint8_t>().swap(bytes); });
}

bool holdsConversion(std::span<const std::uint8_t> output, const UnpackedLevel123& level) {
  const LevelFile& converted = level.converted;
  LevelHeader header;
  // Any mismatch returns false. The checks run from header fields to carried streams, then the
  // checksum, and only then inflation of streams 1 and 3.
  if (!header.DecodeAnyVersion(output).ok() || header.version != kVersion123) return false;
  if (header.opaqueA != converted.opaqueA || header.opaqueB != converted.opaqueB ||
      header.opaqueC != converted.opaqueC || header.opaqueD != converted.opaqueD ||
      header.opaqueE != converted.opaqueE) {
    return false;
  }
  const std::size_t info = streamIndex(kLevelInfoStream);
  const std::size_t tiles = streamIndex(kTileBlockStream);
  if (header.streamSizes[info].unpackedSize != level.info.size() ||
      header.streamSizes[tiles].unpackedSize != level.tiles.size()) {
    return false;
  }
  // The file must be exactly as long as its streams declare and its stored size says, so trailing
  // bytes disqualify it.
  if (header.declaredLength() != output.size() || header.fileSize != output.size()) return false;
  std::array<std::span<const std::uint8_t>, kStreamCount> streams;
  std::size_t offset = kHeaderSize;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    streams[k] = output.subspan(offset, header.streamSizes[k].packedSize);
    offset += streams[k].size();
    // Streams 2 and 4 are carried as they are.
    if (k != info && k != tiles) {
      if (header.streamSizes[k].unpackedSize != converted.streamSizes[k].unpackedSize ||
          !std::equal(streams[k].begin(), streams[k].end(), converted.packedStreams[k].begin(),
                      converted.packedStreams[k].end())) {
        return false;
      }
    }
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const std::span<const std::uint8_t> stream : streams) {
    // The CRC-32 runs over the packed streams in file order and must equal the stored checksum.
    if (!stream.empty()) crc = crc32_z(crc, stream.data(), stream.size());
  }
  if (static_cast<std::uint32_t>(crc) != header.checksum) return false;
  // Streams 1 and 3 inflate to this conversion's, and to nothing more.
  for (const auto& [stream, expected] :
       {std::pair{kLevelInfoStream, level.info}, std::pair{kTileBlockStream, level.tiles}}) {
    ScratchBytes inflatedBytes(expected.size());
    std::uint64_t inflated = 0;
    // The inflated length must equal the expected size exactly, and every byte must match.
    if (!inflateStreamPrefix(stream, streams[streamIndex(stream)], inflatedBytes, expected.size(), &inflated).ok() ||
        inflated != expected.size() || !std::equal(expected.begin(), expected.end(), inflatedBytes.begin())) {
      return false;
    }
  }
  return true;
}

Status convertLevel(std::span<const std::uint8_t> level124, std::vector<std::uint8_t>* level123) {
  // Uses default options, full output and no held check; level123 is written only on success.
  Conversion conversion = convertLevel(level124, ConversionOptions{});
  if (conversion.outcome.ok()) *level123 = std::move(conversion.level123);
  return conversion.outcome;
}

std::uint64_t conversionMemory(const LevelHeader& header, std::uint64_t fileLength) {
  // zlib's state and the level-info stream in both layouts.
  constexpr std::uint64_t kFixedCost = 1 << 20;
  // An estimate in bytes. For example, 200000 packed bytes and a reachable 500000-byte tile stream
  // give 3 * 200000 + 2 * 500000 + 1048576 = 2648576.
  const std::uint64_t packed = std::min(header.declaredLength(), fileLength);
  const StreamSizes& tiles = header.streamSizes[streamIndex(kTileBlockStream)];
  // A tile size the packed length cannot reach counts as 0, since TileBlockTable::DecodeFrom
  // refuses it before allocating.
  const std::uint64_t tileBytes =
      isReachableUnpackedSize(tiles.packedSize, tiles.unpackedSize) ? tiles.unpackedSize : 0;
  // The file's bytes and their packed streams; the tile blocks inflated and
  // deflated again (at most about as long); the converted level.
  return 2 * packed + 2 * tileBytes + packed + kFixedCost;
}

}  // namespace tqm
