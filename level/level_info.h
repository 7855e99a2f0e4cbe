// The level-info stream (stream 1) and its two layouts.
//
// Both layouts hold the same fields in the same order. In 1.24 the four
// per-tile arrays have 4096 entries and the stream is 55533 bytes long; in
// 1.23 they have 1024 entries and the stream is 34029 bytes long. Only the
// upper tile count, the own-size field and the upper tile start are
// interpreted; every other field is carried byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "level/scratch_bytes.h"
#include "level/status.h"
#include "level/tile_numbers.h"

namespace tqm {

inline constexpr std::uint32_t kLevelInfoSize124 = 55533;
inline constexpr std::uint32_t kLevelInfoSize123 = 34029;
inline constexpr std::size_t kTileCapacity124 = kTiles124;
inline constexpr std::size_t kTileCapacity123 = kTiles123;
inline constexpr std::size_t kTileArray1EntrySize = 4;
inline constexpr std::size_t kRecordCount = 128;

template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;

struct LevelRecord {
  std::array<std::uint16_t, 3> recordWords{};
  Bytes<3> recordBytes{};
  Bytes<128> recordBlock{};
};

struct LevelInfo {
  std::array<std::uint16_t, 4> headWords{};
  Bytes<3> headBytes{};
  std::int16_t upperTileCount = 0;
  Bytes<2> midBytes{};
  std::uint32_t ownSize = 0;
  std::array<Bytes<32>, 6> slotRowA{};
  Bytes<8192> bulkBlock{};
  Bytes<32> loneSlot{};
  std::array<Bytes<8>, 2> shortPair{};
  std::array<Bytes<32>, 6> slotRowB{};
  Bytes<8> shortBlockA{};
  std::array<Bytes<32>, 4> slotRowC{};
  Bytes<8> shortBlockB{};
  Bytes<24> tailBlock{};
  std::uint16_t upperTileStart = 0;
  // Per-tile arrays, entry i for tile number i: 4 bytes an entry in the
  // first, 1 byte in the others; 4096 tiles each, as in 1.24.
  ScratchBytes tileArray1 = ScratchBytes(kTileArray1EntrySize * kTileCapacity124);
  ScratchBytes tileArray2 = ScratchBytes(kTileCapacity124);
  ScratchBytes tileArray3 = ScratchBytes(kTileCapacity124);
  ScratchBytes tileArray4 = ScratchBytes(kTileCapacity124);
  std::array<LevelRecord, kRecordCount> records{};
  Bytes<512> closingBlock{};

  // Inflates stream 1 (`packed`, declared to inflate to `unpackedSize`
  // bytes at most) and reads it in the 1.24 layout. Refuses a stream that
  // does not inflate to at least the whole layout; bytes after it are
  // inflated, to check the stream, and ignored. The declared size is only a
  // limit: however large, nothing is allocated for it.
  Status DecodeFrom(std::span<const std::uint8_t> packed, std::uint32_t unpackedSize);

  // Writes the 1.23 layout, with the upper tile start that goes with the
  // upper tile count, and deflates it at level 9 into `packed`.
  Status EncodeTo(ScratchBytes* packed) const;
  // The same 1.23 layout, not deflated (kLevelInfoSize123 bytes).
  Status LayOut123(ScratchBytes* unpacked) const;
};

}  // namespace tqm
