#include "level/tile_block_table.h"

#include <zlib.h>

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
  ByteBuffer inflatedData = allocateBuffer(unpackedSize);
  if (!inflatedData) {
    printOutOfMemory();
    return false;
  }
  uLongf inflated = unpackedSize;
  if (uncompress(inflatedData.get(), &inflated, packedData, packedSize) != Z_OK ||
      inflated != unpackedSize) {
    printMessage("An error occurred while uncompressing!\n");
    return false;
  }
  blocks = std::move(inflatedData);
  byteCount = unpackedSize;
  return true;
}

bool TileBlockTable::remapTiles(std::int16_t upperTileCount) {
  const TileRemap remap(upperTileCount);
  std::uint8_t* ref = blocks.get();
  std::uint8_t* const end = ref + std::size_t{blockCount} * kBlockSize;
  for (; ref != end; ref += 2) {
    const auto value = static_cast<TileRef>(decodeFixed16(ref));
    if (remap.isInGap(value)) {
      printMessage("Level uses more tiles than allowed for 1.23 levels.\n");
      return false;
    }
    const TileRef renumbered = remap.apply(value);
    if (renumbered != value) encodeFixed16(ref, static_cast<std::uint16_t>(renumbered));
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
