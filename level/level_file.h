// A level file in memory: its 262-byte header and its four packed streams.
//
// On disk a level file is the header followed by the packed streams 1 to 4,
// each as long as its header entry's packed size. All integers are
// little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "level/byte_buffer.h"

namespace tqm {

inline constexpr std::size_t kHeaderSize = 262;
inline constexpr std::size_t kStreamCount = 4;
inline constexpr std::int16_t kVersion124 = 515;
inline constexpr std::int16_t kVersion123 = 514;

struct StreamSizes {
  std::uint32_t packedSize = 0;
  std::uint32_t unpackedSize = 0;
};

struct LevelHeader {
  std::array<std::uint8_t, 180> opaqueA{};
  std::array<std::uint8_t, 4> opaqueB{};
  std::array<std::uint8_t, 3> opaqueC{};
  std::uint8_t opaqueD = 0;
  std::array<std::uint8_t, 32> opaqueE{};
  std::int16_t version = 0;
  std::uint32_t fileSize = 0;
  std::uint32_t checksum = 0;
  std::array<StreamSizes, kStreamCount> streamSizes{};
};

// Writes the header's fields, in file order, into the first kHeaderSize bytes of `out`.
void encodeHeader(const LevelHeader& header, std::uint8_t* out);

struct LevelFile : LevelHeader {
  // Stream k's packed bytes are the first streamSizes[k].packedSize bytes of
  // packedStreams[k]; the buffer may be longer.
  std::array<ByteBuffer, kStreamCount> packedStreams;

  // Reads the header and the four packed streams. Refuses anything but a
  // complete version 1.24 file, printing why; on failure no buffer is held.
  // Expects all four slots to be empty.
  bool load(const std::string& path);

  // fileSize = header plus the four packed sizes.
  void updateFileSize();
  // checksum = CRC-32 of the four packed streams laid end to end.
  void updateChecksum();

  // Writes the level to `path` without ever leaving a partial file there:
  // either the whole new file replaces what was at `path`, or `path` is
  // untouched and a message naming it is printed. Releases the four packed
  // streams in either case.
  bool save(const std::string& path);

  void releaseStreams();
};

}  // namespace tqm
