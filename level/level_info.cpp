#include "level/level_info.h"

#include <zlib.h>

#include <algorithm>
#include <type_traits>

#include "level/level_file.h"
#include "level/stream_cursor.h"
#include "level/zlib_stream.h"

namespace tqm {
namespace {

// Reading and writing one field of any of the kinds the stream holds. A
// group of fields is transferred one field at a time, in order.
void readField(StreamCursor& cursor, std::uint16_t& field) { field = cursor.readFixed16(); }
void readField(StreamCursor& cursor, std::int16_t& field) { field = static_cast<std::int16_t>(cursor.readFixed16()); }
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
void writeField(StreamCursor& cursor, std::int16_t field) { cursor.writeFixed16(static_cast<std::uint16_t>(field)); }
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

// The layouts' lengths, from their fields' widths.
constexpr std::size_t kLeadingSize = 4 * 2 + 3 + 2 + 2 + 4 + 6 * 32 + 8192 + 32 + 2 * 8 + 6 * 32 + 8 + 4 * 32 + 8 + 24;
constexpr std::size_t kUpperTileStartSize = 2;
constexpr std::size_t kTileEntrySize = kTileArray1EntrySize + 3;  // the four arrays' bytes for one tile
constexpr std::size_t kTrailingSize = kRecordCount * (3 * 2 + 3 + 128) + 512;
static_assert(kLeadingSize + kUpperTileStartSize == 8813);
static_assert(kLeadingSize + kUpperTileStartSize + kTileCapacity124 * kTileEntrySize + kTrailingSize ==
              kLevelInfoSize124);
static_assert(kLeadingSize + kUpperTileStartSize + kTileCapacity123 * kTileEntrySize + kTrailingSize ==
              kLevelInfoSize123);

}  // namespace

Status LevelInfo::DecodeFrom(std::span<const std::uint8_t> packed, std::uint32_t unpackedSize) {
  constexpr int kStream = kLevelInfoStream;
  // The declared size is only the most the stream may inflate to; the
  // layout is its first 55533 bytes, and what follows is checked and dropped.
  if (unpackedSize < kLevelInfoSize124) return Status::Uncompress(kStream, Z_OK);
  ScratchBytes work(kLevelInfoSize124);
  std::uint64_t inflated = 0;
  const Status status = inflateStreamPrefix(kStream, packed, work, unpackedSize, &inflated);
  if (!status.ok()) return status;
  if (inflated < kLevelInfoSize124) return Status::Uncompress(kStream, Z_OK);

  StreamCursor cursor(std::span<std::uint8_t>(work.data(), work.size()));
  auto read = [&cursor](auto& field) { readField(cursor, field); };
  forEachLeadingField(*this, read);
  read(upperTileStart);
  for (ScratchBytes* array : {&tileArray1, &tileArray2, &tileArray3, &tileArray4}) {
    cursor.readBytes(array->data(), array->size());
  }
  forEachTrailingField(*this, read);
  // Bytes inflated after the layout are not part of it.
  if (!cursor.ok() || cursor.position() != kLevelInfoSize124) return Status::Uncompress(kStream, Z_OK);
  return Status::OK();
}

Status LevelInfo::EncodeTo(ScratchBytes* packed) const {
  ScratchBytes work;
  const Status status = LayOut123(&work);
  if (!status.ok()) return status;
  return deflateStream(kLevelInfoStream, work, packed);
}

Status LevelInfo::LayOut123(ScratchBytes* unpacked) const {
  ScratchBytes& work = *unpacked;
  work.resize(kLevelInfoSize123);
  StreamCursor cursor(work);
  auto write = [&cursor](const auto& field) { writeField(cursor, field); };
  forEachLeadingField(*this, write);
  write(static_cast<std::uint16_t>(static_cast<int>(kTileCapacity123) - upperTileCount));
  // Entries 0 to 1023 of each array; the entries of tiles 1024 to 4095 are dropped.
  cursor.writeBytes(tileArray1.data(), kTileArray1EntrySize * kTileCapacity123);
  cursor.writeBytes(tileArray2.data(), kTileCapacity123);
  cursor.writeBytes(tileArray3.data(), kTileCapacity123);
  cursor.writeBytes(tileArray4.data(), kTileCapacity123);
  forEachTrailingField(*this, write);
  if (!cursor.ok() || cursor.position() != kLevelInfoSize123) return Status::Compress(kLevelInfoStream, Z_BUF_ERROR);
  return Status::OK();
}

}  // namespace tqm
