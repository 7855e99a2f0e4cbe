// The zlib settings and limits that both rewritten streams share.
#pragma once

#include <cstdint>

namespace tqm {

// Every rewritten stream is deflated at zlib's best compression.
inline constexpr int kCompressionLevel = 9;

// Deflate expands at most about 1032 to 1, so a declared unpacked size above
// this bound cannot be the size of a stream of `packedSize` bytes. Checking it
// first keeps a damaged header from making the program allocate gigabytes.
inline bool isReachableUnpackedSize(std::uint32_t packedSize, std::uint32_t unpackedSize) {
  constexpr std::uint64_t kMaxRatio = 1032;
  constexpr std::uint64_t kSlack = 4096;
  return unpackedSize <= std::uint64_t{packedSize} * kMaxRatio + kSlack;
}

}  // namespace tqm
