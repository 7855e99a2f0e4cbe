/*
 * Builds the benchmark levels and replays the zlib calls a conversion needs. The constructor
 * prepares every input and sizes both scratch buffers once, so run() resizes nothing. Each call to
 * run() then repeats the same work: two inflates into one buffer, two level-9 deflates into
 * another, and one CRC-32 chained over four packed streams.
 */
#include "bench/bench_levels.h"

#include <zlib.h>

#include <algorithm>

namespace tqm::bench {

test::SampleLevel makeBenchLevel(const BenchLevel& level, std::uint32_t seed) {
  return test::makeSampleLevel(level.refCount, kBenchUpperTileCount, seed);
}

ZlibOnlyWork::ZlibOnlyWork(const test::SampleLevel& level)
    : parts_(level.parts), info123_(test::expectedLevelInfo123(level.info124)) {
  // The renumbered blocks, as the converter hands them to deflate.
  std::vector<std::int16_t> refs;
  for (std::int16_t ref : level.refs) refs.push_back(*test::expectedTileRef(ref, kBenchUpperTileCount));
  blocks123_ = test::makeTileBlocks(refs);
  // Both inflates write into this one buffer, so it holds the larger of the two unpacked sizes.
  inflated_.resize(std::max<std::size_t>(parts_.unpackedSizes[0], parts_.unpackedSizes[2]));
  packed_.resize(compressBound(std::max(info123_.size(), blocks123_.size())));
}

unsigned long ZlibOnlyWork::run() {
  uLongf length = parts_.unpackedSizes[0];
  uncompress(inflated_.data(), &length, parts_.packed[0].data(), parts_.packed[0].size());
  length = parts_.unpackedSizes[2];
  uncompress(inflated_.data(), &length, parts_.packed[2].data(), parts_.packed[2].size());

  uLongf packedInfo = packed_.size();
  compress2(packed_.data(), &packedInfo, info123_.data(), info123_.size(), 9);
  // The chain runs over the packed info, packed[1] as given, the packed blocks and packed[3]; the
  // info's CRC is taken before the second compress2 overwrites packed_.
  uLong crc = crc32(0, packed_.data(), static_cast<uInt>(packedInfo));
  crc = crc32(crc, parts_.packed[1].data(), static_cast<uInt>(parts_.packed[1].size()));
  uLongf packedBlocks = packed_.size();
  compress2(packed_.data(), &packedBlocks, blocks123_.data(), blocks123_.size(), 9);
  crc = crc32(crc, packed_.data(), static_cast<uInt>(packedBlocks));
  return crc32(crc, parts_.packed[3].data(), static_cast<uInt>(parts_.packed[3].size()));
}

}  // namespace tqm::bench
