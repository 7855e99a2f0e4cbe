// Synthetic level files, made from parameters, for the tests, the benchmark
// and the sample level. Every test level comes from here.
//
// The expected 1.23 results are computed here on their own, from byte
// offsets and the renumbering table, not with the converter's code.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tqm::test {

using ByteVector = std::vector<std::uint8_t>;

ByteVector deflateBytes(std::span<const std::uint8_t> data, int level = 9);
// Inflates `packed`, which must hold a zlib stream of exactly `size` bytes.
ByteVector inflateBytes(std::span<const std::uint8_t> packed, std::size_t size);
std::uint32_t crc32Of(std::span<const std::uint8_t> data);
// Bytes that differ from field to field and from seed to seed.
ByteVector patternBytes(std::size_t size, std::uint32_t seed);

// Offsets in the level-info stream.
inline constexpr std::size_t kUpperTileCountOffset = 11;
inline constexpr std::size_t kOwnSizeOffset = 15;
inline constexpr std::size_t kUpperTileStartOffset = 8811;
inline constexpr std::size_t kTileArraysOffset = 8813;
inline constexpr std::size_t kRecordsOffset124 = 37485;
inline constexpr std::size_t kRecordsOffset123 = 15981;

// A 1.24 level-info stream with distinct bytes in every field and the three
// interpreted fields set as given; `extraBytes` more follow the layout.
ByteVector makeLevelInfo124(std::int16_t upperTileCount, std::uint32_t seed = 1, std::uint16_t upperTileStart = 0xBEEF,
                            std::size_t extraBytes = 0);
// What the converter must make of it: the 1.23 layout, uncompressed.
ByteVector expectedLevelInfo123(std::span<const std::uint8_t> info124);

// A tile-block stream holding `refs` (a multiple of four), then `tail`.
ByteVector makeTileBlocks(std::span<const std::int16_t> refs, std::span<const std::uint8_t> tail = {});
// The 1.23 value of one reference, for any upper tile count, step by step;
// nothing when the level is refused for it.
std::optional<std::int16_t> expectedTileRef(std::int16_t ref, std::int16_t upperTileCount);
// A varied set of references that all convert with `upperTileCount`.
std::vector<std::int16_t> convertibleRefs(std::size_t count, std::int16_t upperTileCount, std::uint32_t seed);

struct LevelParts {
  ByteVector opaque = patternBytes(220, 7);  // header bytes 0 to 219
  std::int16_t version = 515;
  std::uint32_t fileSize = 0;
  std::uint32_t checksum = 0;
  std::array<ByteVector, 4> packed;  // the streams as stored
  std::array<std::uint32_t, 4> unpackedSizes{};
  // Declared packed sizes; the streams' real lengths when not given.
  std::optional<std::array<std::uint32_t, 4>> packedSizes;
  ByteVector trailing;  // bytes after stream 4
};

ByteVector buildLevelFile(const LevelParts& parts);

// A level whose four streams are small runs of pattern bytes (100, 150, 200
// and 250 of them, unpacked sizes 1000 to 1003): what the container and the
// reading of files see, without a stream that inflates.
LevelParts patternLevelParts();

// A complete, convertible level: its level-info stream, its references and
// streams 2 and 4 of its own.
struct SampleLevel {
  ByteVector info124;
  std::vector<std::int16_t> refs;
  LevelParts parts;
};
SampleLevel makeSampleLevel(std::size_t refCount, std::int16_t upperTileCount = 10, std::uint32_t seed = 1);
// Packs `info124` and `refs` into the parts's streams 1 and 3.
void packStreams(SampleLevel& level);

// The converted file that a correct converter writes for `level`; with
// `drawnAs`, each reference to a tile of its keys drawn as that key's
// value first (--map), its bits above the tile number kept.
ByteVector expectedConvertedFile(const SampleLevel& level);
ByteVector expectedConvertedFile(const SampleLevel& level, const std::map<int, int>& drawnAs);
// The same 1.23 level with its streams 1 and 3 deflated at zlib's
// `deflateLevel`, as another program could have packed it.
ByteVector convertedFileDeflatedAt(const SampleLevel& level, int deflateLevel);

// Files.
ByteVector readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);
// Every regular file below `folder` (no link followed), by its path
// relative to `folder`, with its bytes.
std::map<std::string, ByteVector> regularFilesBelow(const std::string& folder);

}  // namespace tqm::test
