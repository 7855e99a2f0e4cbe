// Inflating and deflating the two rewritten streams, and the limits they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "level/scratch_bytes.h"
#include "level/status.h"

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

// Inflates the zlib stream `packed` (stream number `stream`) into `out`;
// `*inflated` receives the length it filled. A zlib error gives
// Status::Uncompress with zlib's result code.
Status inflateStream(int stream, std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                     std::size_t* inflated);

// Inflates the whole zlib stream `packed` but keeps only its first
// `prefix.size()` bytes, in `prefix`; what follows is inflated into a small
// scratch buffer and dropped, so that memory does not depend on the stream's
// length. A stream that inflates past `limit` bytes fails as one that
// does not inflate to its declared size (Status::Uncompress with Z_OK). A
// zlib error gives Status::Uncompress with zlib's result code. `*used`, if
// given, receives how many packed bytes the zlib stream took (fewer than
// `packed` holds when bytes follow its end).
Status inflateStreamPrefix(int stream, std::span<const std::uint8_t> packed, std::span<std::uint8_t> prefix,
                           std::uint64_t limit, std::uint64_t* inflated, std::uint64_t* used = nullptr);

// Deflates `data` (stream number `stream`) at level 9 into `packed`.
Status deflateStream(int stream, std::span<const std::uint8_t> data, ScratchBytes* packed);

}  // namespace tqm
