// Writes the fuzzer's seed corpus: valid levels, levels the converter must
// refuse, damaged streams and truncated files. make_fuzz_corpus FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/level_builder.h"

namespace {

using namespace tqm::test;

// A small level: a level-info stream of zeros but for its interpreted
// fields, so that it packs into a few hundred bytes.
SampleLevel seedLevel(std::size_t refCount, std::int16_t upperTileCount, std::uint32_t seed) {
  // Keeps a copy of the built stream, since the loop below copies its interpreted fields back into
  // the zeroed one.
  SampleLevel level = makeSampleLevel(refCount, upperTileCount, seed);
  const ByteVector full = level.info124;
  level.info124.assign(full.size(), 0);
  // Only the two bytes of the upper tile count and the two of the own-size field come back, so the
  // zeroed stream still holds the count that makeSampleLevel was given.
  for (std::size_t i : {kUpperTileCountOffset, kUpperTileCountOffset + 1, kOwnSizeOffset, kOwnSizeOffset + 1}) {
    level.info124[i] = full[i];
  }
  // Streams 2 and 4 are set here because packStreams fills only streams 1 and 3. Stream 2 becomes
  // 40 bytes of value 2, deflated, and stream 4 becomes three bytes stored as they are.
  level.parts.packed[1] = deflateBytes(ByteVector(40, 2));
  level.parts.unpackedSizes[1] = 40;
  level.parts.packed[3] = ByteVector{1, 2, 3};
  level.parts.unpackedSizes[3] = 3;
  // Repacks the zeroed info124 and the refs. Without this, stream 1 would still hold the full
  // pattern-filled stream that makeSampleLevel packed.
  packStreams(level);
  return level;
}

// Joins with "/", so `name` lands directly inside `folder`.
void write(const std::string& folder, const std::string& name, const ByteVector& bytes) {
  writeFileBytes(folder + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2, and a thrown error exits with 1 below.
  if (argc != 2) {
    std::printf("usage: make_fuzz_corpus FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    std::filesystem::create_directories(folder);
    // Each count is used as the upper tile count of a 64-reference level.
    for (const std::int16_t count : {0, 10, 1024}) {
      write(folder, "valid_" + std::to_string(count), buildLevelFile(seedLevel(64, count, 1).parts));
    }
    SampleLevel gap = seedLevel(64, 10, 2);
    // Stream 3 still holds the old references until packStreams runs again. The level is therefore
    // repacked after the change.
    gap.refs[40] = 2000;
    packStreams(gap);
    write(folder, "gap", buildLevelFile(gap.parts));

    const ByteVector valid = buildLevelFile(seedLevel(64, 10, 3).parts);
    // Cuts cover an empty file, a cut inside the 220 opaque header bytes, cuts just past them
    // where the version follows, and cuts further into the file.
    for (const std::size_t length : {0, 100, 221, 222, 262, 300}) {
      write(folder, "truncated_" + std::to_string(length), ByteVector(valid.begin(), valid.begin() + length));
    }
    ByteVector old = valid;
    // Byte 220 is the first byte after the opaque header, where the version goes. Setting it to 2
    // turns 515 into the 514 that the file name records.
    old[220] = 2;
    write(folder, "version_514", old);

    SampleLevel damaged1 = seedLevel(64, 10, 4);
    // Flips bits in the middle of the deflated data while every declared size still matches, so
    // only the stream's contents are damaged.
    damaged1.parts.packed[0][damaged1.parts.packed[0].size() / 2] ^= 0x5A;
    write(folder, "damaged_stream1", buildLevelFile(damaged1.parts));
    SampleLevel damaged3 = seedLevel(64, 10, 5);
    damaged3.parts.packed[2][damaged3.parts.packed[2].size() / 2] ^= 0x5A;
    write(folder, "damaged_stream3", buildLevelFile(damaged3.parts));

    SampleLevel oddTail = seedLevel(64, 10, 6);
    // Three tail bytes follow the references, whose count is a multiple of four. Stream 3
    // therefore ends in a part that is not a whole block.
    const ByteVector blocks = makeTileBlocks(oddTail.refs, ByteVector{1, 2, 3});
    oddTail.parts.packed[2] = deflateBytes(blocks);
    // The declared unpacked size is set to the new length, so only the odd tail differs from a
    // valid level.
    oddTail.parts.unpackedSizes[2] = static_cast<std::uint32_t>(blocks.size());
    write(folder, "odd_tail", buildLevelFile(oddTail.parts));

    SampleLevel huge = seedLevel(8, 10, 7);
    // Declares unpacked sizes near the 32-bit limit while the real streams stay small.
    huge.parts.unpackedSizes = {0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u};
    write(folder, "huge_unpacked_sizes", buildLevelFile(huge.parts));
    // Also declares packed sizes far beyond the file's length. Because packedSizes is set,
    // buildLevelFile writes these instead of the streams' real lengths.
    huge.parts.packedSizes = {{0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu}};
    write(folder, "huge_packed_sizes", buildLevelFile(huge.parts));
  } catch (const std::exception& error) {
    std::printf("make_fuzz_corpus: %s\n", error.what());
    return 1;
  }
  return 0;
}
