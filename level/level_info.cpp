#include "level/level_info.h"

#include <zlib.h>

#include <type_traits>
#include <utility>

#include "level/console_message.h"
#include "level/stream_cursor.h"
#include "level/zlib_limits.h"

namespace tqm {
namespace {

// Reading and writing one field of any of the kinds the stream holds. A
// group of fields is transferred one field at a time, in order.
void readField(StreamCursor& cursor, std::uint16_t& field) { field = cursor.readFixed16(); }
void readField(StreamCursor& cursor, std::int16_t& field) {
  field = static_cast<std::int16_t>(cursor.readFixed16());
}
void readField(StreamCursor& cursor, std::uint32_t& field) { field = cursor.readFixed32(); }
template <typename T, std::size_t N>
void readField(StreamCursor& cursor, std::array<T, N>& group) {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    cursor.readBytes(group.data(), N);
  } else {
    for (T& field : group) readField(cursor, field);
  }
}

void writeField(StreamCursor& cursor, std::uint16_t field) { cursor.writeFixed16(field); }
void writeField(StreamCursor& cursor, std::int16_t field) {
  cursor.writeFixed16(static_cast<std::uint16_t>(field));
}
void writeField(StreamCursor& cursor, std::uint32_t field) { cursor.writeFixed32(field); }
template <typename T, std::size_t N>
void writeField(StreamCursor& cursor, const std::array<T, N>& group) {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    cursor.writeBytes(group.data(), N);
  } else {
    for (const T& field : group) writeField(cursor, field);
  }
}

// The fields before the upper tile start, in stream order.
template <typename Info, typename Transfer>
void forEachLeadingField(Info& info, Transfer&& transfer) {
  transfer(info.headWords);
  transfer(info.headBytes);
  transfer(info.upperTileCount);
  transfer(info.midBytes);
  transfer(info.ownSize);
  transfer(info.slotRowA);
  transfer(info.bulkBlock);
  transfer(info.loneSlot);
  transfer(info.shortPair);
  transfer(info.slotRowB);
  transfer(info.shortBlockA);
  transfer(info.slotRowC);
  transfer(info.shortBlockB);
  transfer(info.tailBlock);
}

// The fields after the per-tile arrays, in stream order.
template <typename Info, typename Transfer>
void forEachTrailingField(Info& info, Transfer&& transfer) {
  for (auto& record : info.records) {
    transfer(record.recordWords);
    transfer(record.recordBytes);
    transfer(record.recordBlock);
  }
  transfer(info.closingBlock);
}

struct TileArrays {
  ByteBuffer array1;
  ByteBuffer array2;
  ByteBuffer array3;
  ByteBuffer array4;
};

bool allocateTileArrays(TileArrays& arrays) {
  arrays.array1 = allocateBuffer(kTileArray1EntrySize * kTileCapacity124);
  arrays.array2 = allocateBuffer(kTileCapacity124);
  arrays.array3 = allocateBuffer(kTileCapacity124);
  arrays.array4 = allocateBuffer(kTileCapacity124);
  return arrays.array1 && arrays.array2 && arrays.array3 && arrays.array4;
}

}  // namespace

bool LevelInfo::decode(const std::uint8_t* packedData, std::uint32_t packedSize,
                       std::uint32_t unpackedSize) {
  if (unpackedSize < kLevelInfoSize124 || !isReachableUnpackedSize(packedSize, unpackedSize)) {
    printMessage("An error occurred while uncompressing!\n");
    return false;
  }
  ByteBuffer work = allocateBuffer(unpackedSize);
  TileArrays arrays;
  if (!work || !allocateTileArrays(arrays)) {
    printOutOfMemory();
    return false;
  }
  uLongf inflated = unpackedSize;
  if (uncompress(work.get(), &inflated, packedData, packedSize) != Z_OK ||
      inflated < kLevelInfoSize124) {
    printMessage("An error occurred while uncompressing!\n");
    return false;
  }

  StreamCursor cursor{work.get()};
  auto read = [&cursor](auto& field) { readField(cursor, field); };
  forEachLeadingField(*this, read);
  read(upperTileStart);
  cursor.readBytes(arrays.array1.get(), kTileArray1EntrySize * kTileCapacity124);
  cursor.readBytes(arrays.array2.get(), kTileCapacity124);
  cursor.readBytes(arrays.array3.get(), kTileCapacity124);
  cursor.readBytes(arrays.array4.get(), kTileCapacity124);
  forEachTrailingField(*this, read);

  tileArray1 = std::move(arrays.array1);
  tileArray2 = std::move(arrays.array2);
  tileArray3 = std::move(arrays.array3);
  tileArray4 = std::move(arrays.array4);
  return true;
}

bool LevelInfo::encode(ByteBuffer& packedSlot, std::uint32_t& packedSizeSlot) {
  const uLong bound = compressBound(kLevelInfoSize123);
  ByteBuffer work = allocateBuffer(kLevelInfoSize123);
  packedSlot = allocateBuffer(bound);
  if (!work || !packedSlot) {
    printOutOfMemory();
    return false;
  }

  StreamCursor cursor{work.get()};
  auto write = [&cursor](const auto& field) { writeField(cursor, field); };
  forEachLeadingField(std::as_const(*this), write);
  write(static_cast<std::uint16_t>(static_cast<int>(kTileCapacity123) - upperTileCount));
  cursor.writeBytes(tileArray1.get(), kTileArray1EntrySize * kTileCapacity123);
  cursor.writeBytes(tileArray2.get(), kTileCapacity123);
  cursor.writeBytes(tileArray3.get(), kTileCapacity123);
  cursor.writeBytes(tileArray4.get(), kTileCapacity123);
  forEachTrailingField(std::as_const(*this), write);

  uLongf packed = bound;
  if (compress2(packedSlot.get(), &packed, work.get(), kLevelInfoSize123, kCompressionLevel) != Z_OK) {
    printMessage("An error occurred while compressing!\n");
    return false;
  }
  packedSizeSlot = static_cast<std::uint32_t>(packed);
  releaseTileArrays();
  return true;
}

void LevelInfo::releaseTileArrays() {
  releaseBuffer(tileArray1);
  releaseBuffer(tileArray2);
  releaseBuffer(tileArray3);
  releaseBuffer(tileArray4);
}

}  // namespace tqm
