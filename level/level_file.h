// A level file in memory: its 262-byte header and its four packed streams.
//
// On disk a level file is the header followed by the packed streams 1 to 4,
// each as long as its header entry's packed size. All integers are
// little-endian. Nothing after stream 4 belongs to the level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "level/scratch_bytes.h"
#include "level/status.h"

namespace tqm {

inline constexpr std::size_t kHeaderSize = 262;
inline constexpr std::size_t kStreamCount = 4;
inline constexpr std::int16_t kVersion124 = 515;
inline constexpr std::int16_t kVersion123 = 514;
// The longest level file: its size is a 32-bit field.
inline constexpr std::uint64_t kLargestLevelFile = 0xFFFFFFFFu;
// The streams the conversion rewrites, numbered 1 to 4 as the format counts
// them; streamIndex gives a stream's place in the arrays below.
inline constexpr int kLevelInfoStream = 1;
inline constexpr int kTileBlockStream = 3;
constexpr std::size_t streamIndex(int stream) { return static_cast<std::size_t>(stream - 1); }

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

  // Reads the header from the start of `bytes`. Refuses a version other
  // than 1.24 (when `bytes` reaches that far) and a header cut short.
  Status DecodeFrom(std::span<const std::uint8_t> bytes);
  // Reads a header of any version, every field at its offset: the one
  // decoder of headers, for checks and listings of 1.23 levels too.
  // Refuses only a header cut short.
  Status DecodeAnyVersion(std::span<const std::uint8_t> bytes);
  // Writes the header's fields, in file order, into `out` (kHeaderSize bytes).
  void EncodeTo(std::span<std::uint8_t, kHeaderSize> out) const;

  // The header plus the four packed sizes, as the header declares them.
  std::uint64_t declaredLength() const;
};

// The version word of a level file of any version, from its first bytes
// (`header`, up to kHeaderSize of them) and its length: a level file has a
// whole header and the streams it declares fit in the file. Nothing for a
// file that is no level file.
std::optional<std::int16_t> levelFileVersion(std::span<const std::uint8_t> header, std::uint64_t fileLength);
// The length of a level file of any version as its header declares it (the
// header plus the four packed sizes); nothing when `header` holds fewer
// than kHeaderSize bytes.
std::optional<std::uint64_t> declaredFileLength(std::span<const std::uint8_t> header);

struct LevelFile : LevelHeader {
  // Stream k's packed bytes as stored; as long as its entry's packed size.
  std::array<ScratchBytes, kStreamCount> packedStreams;

  // Puts a new packed stream (numbered 1 to 4) in place, with its packed
  // size. `packed` holds fewer than 2^32 bytes.
  void setPackedStream(int stream, ScratchBytes packed);

  // Reads a whole version 1.24 level file from `bytes`. Refuses any other
  // version and a file shorter than its packed sizes claim; bytes after
  // stream 4 are ignored.
  Status DecodeFrom(std::span<const std::uint8_t> bytes);
  // The level file as it is written: header, then streams 1 to 4.
  void EncodeTo(std::vector<std::uint8_t>* out) const;

  // fileSize = header plus the four packed sizes. Refuses a level that would
  // not fit the 32-bit field.
  Status updateFileSize();
  // checksum = CRC-32 of the four packed streams laid end to end.
  void updateChecksum();
};

}  // namespace tqm
