#include "level/tile_block_table.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "level/console_message.h"
#include "level/little_endian.h"
#include "level/zlib_limits.h"

namespace tqm {

bool TileBlockTable::loadBlocks(const std::uint8_t* packedData, std::uint32_t packedSize,
                                std::uint32_t unpackedSize) {
  blockCount = unpackedSize / kBlockSize;
  if (!isReachableUnpackedSize(packedSize, unpackedSize)) {
    printMessage("An error occurred while uncompressing!\n");
    return false;
  }
  // One byte more than declared, so that a longer stream shows as longer:
  // given no room at all, uncompress would take a one-byte stream for an
  // empty one.
  ByteBuffer inflatedData = allocateBuffer(std::size_t{unpackedSize} + 1);
  if (!inflatedData) {
    printOutOfMemory();
    return false;
  }
  uLongf inflated = uLongf{unpackedSize} + 1;
  if (uncompress(inflatedData.get(), &inflated, packedData, packedSize) != Z_OK ||
      inflated != unpackedSize) {
    printMessage("An error occurred while uncompressing!\n");
    return false;
  }
  blocks = std::move(inflatedData);
  byteCount = unpackedSize;
  return true;
}

namespace {

// References are checked and renumbered a chunk at a time, in loops without
// early exits that the compiler can vectorise.
constexpr std::size_t kRefsPerChunk = 4096;

TileRef refAt(const std::uint8_t* refs, std::size_t index) {
  return static_cast<TileRef>(decodeFixed16(refs + 2 * index));
}

// The index of the first reference in [begin, end) whose tile is in the gap,
// or `end` when there is none.
std::size_t findFirstInGap(const TileRemap& remap, const std::uint8_t* refs, std::size_t begin, std::size_t end) {
  for (std::size_t chunk = begin; chunk < end; chunk += kRefsPerChunk) {
    const std::size_t chunkEnd = std::min(end, chunk + kRefsPerChunk);
    unsigned inGap = 0;
    for (std::size_t i = chunk; i < chunkEnd; ++i) inGap += remap.isInGap(refAt(refs, i));
    if (inGap == 0) continue;
    for (std::size_t i = chunk; i < chunkEnd; ++i) {
      if (remap.isInGap(refAt(refs, i))) return i;
    }
  }
  return end;
}

}  // namespace

bool TileBlockTable::remapTiles(std::int16_t upperTileCount) {
  const TileRemap remap(upperTileCount);
  std::uint8_t* const refs = blocks.get();
  const std::size_t refCount = std::size_t{blockCount} * kRefsPerBlock;
  // The references before the first one in the gap are renumbered even when
  // the level is refused; that one and the rest are left as they are.
  const std::size_t firstInGap = findFirstInGap(remap, refs, 0, refCount);
  for (std::size_t i = 0; i < firstInGap; ++i) {
    encodeFixed16(refs + 2 * i, static_cast<std::uint16_t>(remap.apply(refAt(refs, i))));
  }
  if (firstInGap < refCount) {
    printMessage("Level uses more tiles than allowed for 1.23 levels.\n");
    return false;
  }
  return true;
}

bool TileBlockTable::storeBlocks(ByteBuffer& packedSlot, std::uint32_t& packedSizeSlot) {
  const uLong bound = compressBound(byteCount);
  packedSlot = allocateBuffer(bound);
  if (!packedSlot) {
    printOutOfMemory();
    return false;
  }
  uLongf packed = bound;
  if (compress2(packedSlot.get(), &packed, blocks.get(), byteCount, kCompressionLevel) != Z_OK ||
      packed > std::numeric_limits<std::uint32_t>::max()) {
    printMessage("An error occurred while compressing!\n");
    return false;
  }
  packedSizeSlot = static_cast<std::uint32_t>(packed);
  releaseBuffer(blocks);
  return true;
}

}  // namespace tqm
