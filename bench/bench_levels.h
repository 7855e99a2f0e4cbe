// The three builder levels the benchmarks convert, and the zlib work that
// converting them cannot avoid.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/level_builder.h"

namespace tqm::bench {

struct BenchLevel {
  std::string name;
  std::size_t refCount;
};

// Stream 3 of a few kilobytes, about 100 kilobytes, and several megabytes.
inline constexpr std::int16_t kBenchUpperTileCount = 10;
inline const std::vector<BenchLevel> kBenchLevels = {{"small", 2'000}, {"typical", 50'000}, {"large", 2'000'000}};

// What a byte-identical converter must do with zlib for one level: inflate
// streams 1 and 3, deflate the rewritten streams at level 9, and compute the
// CRC-32 of the four packed streams.
test::SampleLevel makeBenchLevel(const BenchLevel& level, std::uint32_t seed = 3);

class ZlibOnlyWork {
 public:
  explicit ZlibOnlyWork(const test::SampleLevel& level);
  // Does the work once; returns the checksum so that nothing is optimised away.
  unsigned long run();

 private:
  test::LevelParts parts_;
  test::ByteVector info123_;
  test::ByteVector blocks123_;
  test::ByteVector inflated_;
  test::ByteVector packed_;
};

}  // namespace tqm::bench
