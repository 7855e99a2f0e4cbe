/*
 * Builds 1.24 level files for tests and computes, independently of the converter, the exact 1.23
 * file a conversion should produce. Pattern bytes from a seeded generator fill the info block,
 * header and carried streams. convertibleRefs draws tile references, and packStreams deflates the
 * info block and tile blocks into streams 1 and 3. buildLevelFile lays out the 262-byte header and
 * the streams. The expected-output functions renumber tiles with expectedTileRef, rebuild the info
 * block with expectedLevelInfo123, and recompute the size and the CRC-32 over all packed streams.
 */
#include "tools/level_builder.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tqm::test {
namespace {

constexpr std::size_t kInfoSize124 = 55533;
constexpr std::size_t kInfoSize123 = 34029;
constexpr std::size_t kHeadSize = 8811;  // rows before the upper tile start
// 128 * 137 + 512 = 18048. With the 8811 + 2 head bytes and 1024 entries of the four tile arrays
// (4096 + 3 * 1024 = 7168 bytes), that gives 8813 + 7168 + 18048 = 34029, which is kInfoSize123.
constexpr std::size_t kTrailingSize = 128 * 137 + 512;

// Little-endian write with no bounds check: the caller must have sized bytes to hold offset + 2.
void put16(ByteVector& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(ByteVector& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append(ByteVector& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Tile array k of the 1.24 layout: offset and bytes per entry.
struct TileArrayLayout {
  std::size_t offset124;
  std::size_t entrySize;
};
// Each 1.24 array is 4096 entries long: 8813 + 4096 * 4 = 25197, and the 1-byte arrays follow at
// steps of 4096. Only their first 1024 entries go into the 1.23 info block.
constexpr std::array<TileArrayLayout, 4> kTileArrays = {{{8813, 4}, {25197, 1}, {29293, 1}, {33389, 1}}};

}  // namespace

ByteVector deflateBytes(std::span<const std::uint8_t> data, int level) {
  // compressBound is zlib's worst case for this input; compress2 lowers size to the real length,
  // and the buffer is shrunk to match.
  uLongf size = compressBound(data.size());
  ByteVector out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

ByteVector inflateBytes(std::span<const std::uint8_t> packed, std::size_t size) {
  // One byte more than expected, so a stream that inflates to more than size bytes either
  // overflows (not Z_OK) or reports length size + 1; both are rejected, as is a shorter one.
  ByteVector out(size + 1);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, packed.data(), packed.size()) != Z_OK || length != size) {
    throw std::runtime_error("not a zlib stream of the expected length");
  }
  out.resize(size);
  return out;
}

std::uint32_t crc32Of(std::span<const std::uint8_t> data) {
  // crc32(0, Z_NULL, 0) yields zlib's initial CRC value, so the result is the plain CRC-32 of
  // data.
  return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

ByteVector patternBytes(std::size_t size, std::uint32_t seed) {
  ByteVector bytes(size);
  // The seed is scrambled once, then each byte takes the top 8 bits of a linear congruential step,
  // so equal seeds give equal bytes and nearby seeds give unrelated ones.
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

ByteVector makeLevelInfo124(std::int16_t upperTileCount, std::uint32_t seed, std::uint16_t upperTileStart,
                            std::size_t extraBytes) {
  ByteVector info = patternBytes(kInfoSize124 + extraBytes, seed);
  put16(info, kUpperTileCountOffset, static_cast<std::uint16_t>(upperTileCount));
  // The stated size stays kInfoSize124 even when extraBytes are added, so those bytes lie past the
  // size the block gives for itself.
  put32(info, kOwnSizeOffset, kInfoSize124);
  put16(info, kUpperTileStartOffset, upperTileStart);
  return info;
}

ByteVector expectedLevelInfo123(std::span<const std::uint8_t> info124) {
  // The head is copied as it is, with its size field rewritten. Its upper tile start becomes 1024
  // - count; for example, count 10 gives 1014.
  ByteVector out(info124.begin(), info124.begin() + kHeadSize);
  put32(out, kOwnSizeOffset, kInfoSize123);
  const auto upperTileCount =
      static_cast<std::int16_t>(info124[kUpperTileCountOffset] | (info124[kUpperTileCountOffset + 1] << 8));
  out.resize(kHeadSize + 2);
  put16(out, kUpperTileStartOffset, static_cast<std::uint16_t>(1024 - upperTileCount));
  for (const TileArrayLayout& array : kTileArrays) {
    append(out, info124.subspan(array.offset124, 1024 * array.entrySize));
  }
  append(out, info124.subspan(kRecordsOffset124, kTrailingSize));
  return out;
}

ByteVector makeTileBlocks(std::span<const std::int16_t> refs, std::span<const std::uint8_t> tail) {
  ByteVector out(refs.size() * 2);
  for (std::size_t i = 0; i < refs.size(); ++i) put16(out, 2 * i, static_cast<std::uint16_t>(refs[i]));
  append(out, tail);
  return out;
}

// Worked example with count 10 (gapStart 1014, upperStart 4086). Ref 4090 becomes 1018, and
// flagged ref 8186 becomes 2042. Flagged low tile 4101 (tile 5) becomes 1029. Any tile from 1014
// to 4085 gets no number.
std::optional<std::int16_t> expectedTileRef(std::int16_t ref, std::int16_t upperTileCount) {
  // The first tile of the gap and the first of the upper group, as 16-bit
  // values: for counts outside 0 to 1024 they wrap around.
  const int gapStart = static_cast<std::int16_t>(1024 - upperTileCount);
  const int upperStart = static_cast<std::int16_t>(4096 - upperTileCount);
  // Negative refs (bit 15 set) stay negative in value, so neither subtraction below applies to
  // them; only their tile bits are checked against the gap.
  const int tile = static_cast<std::uint16_t>(ref) & 4095;
  if (tile >= gapStart && tile < upperStart) return std::nullopt;
  // A flagged reference of the upper group loses its 1.24 flag and gains
  // the 1.23 one; then anything at or above the upper group moves down.
  int value = ref;
  if (value >= upperStart + 4096) value = static_cast<std::int16_t>(value - 6144);
  if (value >= upperStart) value = static_cast<std::int16_t>(value - 3072);
  return static_cast<std::int16_t>(value);
}

std::vector<std::int16_t> convertibleRefs(std::size_t count, std::int16_t upperTileCount, std::uint32_t seed) {
  // Valid for upper tile counts 0 to 1024: runs of similar tiles, as real
  // levels have, from the low tiles and the upper group, with and without
  // the flag.
  const ByteVector noise = patternBytes(count * 2, seed);
  const int upperCount = upperTileCount;
  const int lowCount = 1024 - upperCount;
  std::vector<std::int16_t> refs(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int choice = noise[2 * i] % 4;
    // The term i / 64 % 32 shifts the base every 64 refs, so runs of 64 share nearby tiles. The
    // base ranges from 0 to 46 and is reduced modulo the group's size.
    const int base = noise[2 * i + 1] % 16 + static_cast<int>(i / 64 % 32);
    // When lowCount is 0 every ref is upper, and when upperCount is 0 none is, so neither modulo
    // below divides by zero.
    const bool upper = lowCount == 0 || (choice >= 2 && upperCount > 0);
    const int tile = upper ? 4096 - upperCount + base % upperCount : base % lowCount;
    refs[i] = static_cast<std::int16_t>(tile + (choice % 2 == 1 ? 4096 : 0));
  }
  return refs;
}

LevelParts patternLevelParts() {
  LevelParts parts;
  for (std::size_t k = 0; k < 4; ++k) {
    // These are pattern bytes, not zlib streams: packed sizes 100, 150, 200 and 250 with stated
    // unpacked sizes 1000 to 1003, for tests that never unpack.
    parts.packed[k] = patternBytes(100 + 50 * k, static_cast<std::uint32_t>(k + 1));
    parts.unpackedSizes[k] = static_cast<std::uint32_t>(1000 + k);
  }
  return parts;
}

ByteVector buildLevelFile(const LevelParts& parts) {
  std::array<std::uint32_t, 4> packedSizes{};
  for (std::size_t k = 0; k < 4; ++k) packedSizes[k] = static_cast<std::uint32_t>(parts.packed[k].size());
  // An explicit packedSizes replaces the real lengths, so a header can state sizes that disagree
  // with the streams that follow.
  if (parts.packedSizes) packedSizes = *parts.packedSizes;

  ByteVector file(parts.opaque.begin(), parts.opaque.end());
  // The opaque bytes are cut or zero-padded to 262. The fields below then overwrite offsets 220 to
  // 261; the last size pair ends at 234 + 24 + 4 = 262.
  file.resize(262);
  put16(file, 220, static_cast<std::uint16_t>(parts.version));
  put32(file, 222, parts.fileSize);
  put32(file, 226, parts.checksum);
  for (std::size_t k = 0; k < 4; ++k) {
    put32(file, 230 + 8 * k, packedSizes[k]);
    put32(file, 234 + 8 * k, parts.unpackedSizes[k]);
  }
  for (const ByteVector& stream : parts.packed) append(file, stream);
  append(file, parts.trailing);
  return file;
}

// Repacks streams 1 and 3 from info124 and refs at level 6. It must be called again after either
// is changed, or the file keeps the old streams.
void packStreams(SampleLevel& level) {
  const ByteVector blocks = makeTileBlocks(level.refs);
  level.parts.packed[0] = deflateBytes(level.info124, 6);
  level.parts.unpackedSizes[0] = static_cast<std::uint32_t>(level.info124.size());
  level.parts.packed[2] = deflateBytes(blocks, 6);
  level.parts.unpackedSizes[2] = static_cast<std::uint32_t>(blocks.size());
}

SampleLevel makeSampleLevel(std::size_t refCount, std::int16_t upperTileCount, std::uint32_t seed) {
  SampleLevel level;
  level.info124 = makeLevelInfo124(upperTileCount, seed);
  level.refs = convertibleRefs(refCount, upperTileCount, seed);
  level.parts.opaque = patternBytes(220, seed + 100);
  const ByteVector stream2 = patternBytes(3000, seed + 200);
  const ByteVector stream4 = patternBytes(500, seed + 300);
  // Streams 2 and 4 are carried as stored; level 1 makes them differ from
  // anything the converter would write.
  level.parts.packed[1] = deflateBytes(stream2, 1);
  level.parts.unpackedSizes[1] = static_cast<std::uint32_t>(stream2.size());
  level.parts.packed[3] = deflateBytes(stream4, 1);
  level.parts.unpackedSizes[3] = static_cast<std::uint32_t>(stream4.size());
  level.parts.fileSize = 0xDEADBEEF;  // wrong on purpose: never checked on load
  level.parts.checksum = 0x12345678;
  packStreams(level);
  return level;
}

ByteVector expectedConvertedFile(const SampleLevel& level) { return expectedConvertedFile(level, {}); }

ByteVector convertedFileDeflatedAt(const SampleLevel& level, int deflateLevel) {
  const auto upperTileCount =
      static_cast<std::int16_t>(level.info124[kUpperTileCountOffset] | (level.info124[kUpperTileCountOffset + 1] << 8));
  // Renumbers level.refs directly rather than inflating stream 3, so tail bytes or a custom stream
  // 3 are not reflected. unpackedSizes[2] is kept from parts, which matches only when packStreams
  // built that stream.
  ByteVector tiles = makeTileBlocks(level.refs);
  for (std::size_t i = 0; i < level.refs.size(); ++i) {
    put16(tiles, 2 * i, static_cast<std::uint16_t>(expectedTileRef(level.refs[i], upperTileCount).value()));
  }
  LevelParts out = level.parts;
  out.version = 514;
  out.packedSizes.reset();
  out.trailing.clear();
  const ByteVector info = expectedLevelInfo123(level.info124);
  out.packed[0] = deflateBytes(info, deflateLevel);
  out.unpackedSizes[0] = static_cast<std::uint32_t>(info.size());
  out.packed[2] = deflateBytes(tiles, deflateLevel);
  ByteVector streams;
  for (const ByteVector& stream : out.packed) append(streams, stream);
  // The stated file size is the 262-byte header plus every packed stream, and the checksum covers
  // those streams in order, with no trailing bytes.
  out.fileSize = static_cast<std::uint32_t>(262 + streams.size());
  out.checksum = crc32Of(streams);
  return buildLevelFile(out);
}

ByteVector expectedConvertedFile(const SampleLevel& level, const std::map<int, int>& drawnAs) {
  const auto upperTileCount =
      static_cast<std::int16_t>(level.info124[kUpperTileCountOffset] | (level.info124[kUpperTileCountOffset + 1] << 8));
  // Whole 8-byte blocks are renumbered; 1 to 7 bytes after them stay as they are.
  ByteVector blocks = inflateBytes(level.parts.packed[2], level.parts.unpackedSizes[2]);
  // Only whole 8-byte blocks count: 803 bytes give 100 blocks, so 400 refs are renumbered and the
  // last 3 bytes are kept as they are.
  const std::size_t refCount = blocks.size() / 8 * 4;
  for (std::size_t i = 0; i < refCount; ++i) {
    auto ref = static_cast<std::int16_t>(blocks[2 * i] | (blocks[2 * i + 1] << 8));
    // A tile drawn as another: its number replaced, the bits above kept.
    const int tile = static_cast<std::uint16_t>(ref) & 4095;
    if (const auto found = drawnAs.find(tile); found != drawnAs.end()) {
      // For example, ref 4101 (tile 5, bit 4096 set) with drawnAs {5: 7} becomes 4103 before
      // renumbering.
      ref = static_cast<std::int16_t>((static_cast<std::uint16_t>(ref) & 0xF000) | found->second);
    }
    // value() throws std::bad_optional_access when a ref lands in the gap, so levels passed here
    // must hold only convertible refs.
    put16(blocks, 2 * i, static_cast<std::uint16_t>(expectedTileRef(ref, upperTileCount).value()));
  }

  LevelParts out = level.parts;
  out.version = 514;
  out.packedSizes.reset();
  out.trailing.clear();
  out.packed[0] = deflateBytes(expectedLevelInfo123(level.info124), 9);
  out.unpackedSizes[0] = kInfoSize123;
  out.packed[2] = deflateBytes(blocks, 9);
  ByteVector streams;
  for (const ByteVector& stream : out.packed) append(streams, stream);
  out.fileSize = static_cast<std::uint32_t>(262 + streams.size());
  out.checksum = crc32Of(streams);
  return buildLevelFile(out);
}

ByteVector readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return ByteVector(std::istreambuf_iterator<char>(in), {});
}

void writeFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The file is truncated before writing; a failed open or write makes the stream fail and throws
  // after the write is attempted.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::map<std::string, ByteVector> regularFilesBelow(const std::string& folder) {
  std::map<std::string, ByteVector> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Links are skipped even when they point at regular files, and keys are paths relative to
    // folder, so the map compares trees regardless of where they sit.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[std::filesystem::relative(entry.path(), folder).string()] = readFileBytes(entry.path().string());
    }
  }
  return files;
}

}  // namespace tqm::test
