/*
 * Checks a level file in one pass. It decodes the header of any version, accepts 1.24 and 1.23,
 * and makes sure the declared streams fit in the buffer. It then walks the four packed streams,
 * adding each to a running CRC-32 and inflating it to confirm its size and that its zlib data
 * fills it. The checksum, trailing bytes and stored file size are compared only after every stream
 * has inflated.
 */
#include "level/level_check.h"

#include <zlib.h>

#include "level/level_file.h"
#include "level/zlib_stream.h"

namespace tqm {

Status checkLevelFile(std::span<const std::uint8_t> bytes) {
  LevelHeader header;
  const Status decoded = header.DecodeAnyVersion(bytes);
  if (!decoded.ok()) return decoded;
  if (header.version != kVersion124 && header.version != kVersion123) return Status::NotVersion124(header.version);
  // Every subspan taken below lies inside bytes only because the header plus the four packed sizes
  // fit here.
  if (header.declaredLength() > bytes.size()) return Status::Truncated();
  const std::uint32_t storedSize = header.fileSize;
  const std::uint32_t stored = header.checksum;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t offset = kHeaderSize;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    const std::uint32_t packedSize = header.streamSizes[k].packedSize;
    const std::uint32_t unpackedSize = header.streamSizes[k].unpackedSize;
    const std::span<const std::uint8_t> packed = bytes.subspan(offset, packedSize);
    offset += packedSize;
    if (!packed.empty()) crc = crc32_z(crc, packed.data(), packed.size());
    // Statuses number streams 1 to 4, as the format counts them.
    const int stream = static_cast<int>(k) + 1;
    std::uint64_t inflated = 0;
    std::uint64_t used = 0;
    const Status status = inflateStreamPrefix(stream, packed, {}, unpackedSize, &inflated, &used);
    if (!status.ok()) return status;
    // Z_OK as zlib's result marks a stream that inflated without error but to the wrong size.
    if (inflated != unpackedSize) return Status::Uncompress(stream, Z_OK);
    // A stream whose zlib data ends before its packed size does leaves used short of
    // packed.size().
    if (used != packed.size()) {
      return Status::LayoutMismatch({LayoutFault::Kind::kBytesAfterStreamEnd, stream, packed.size(), used});
    }
  }
  if (static_cast<std::uint32_t>(crc) != stored)
    return Status::ChecksumMismatch(stored, static_cast<std::uint32_t>(crc));
  // offset is now the declared length, so any bytes beyond it are refused, such as 10 extra after
  // a 1000-byte level, even when the checksum matched.
  if (offset != bytes.size()) {
    return Status::LayoutMismatch({LayoutFault::Kind::kBytesAfterStreams, 0, offset, bytes.size() - offset});
  }
  if (storedSize != bytes.size()) {
    return Status::LayoutMismatch({LayoutFault::Kind::kStoredFileSize, 0, storedSize, bytes.size()});
  }
  return Status::OK();
}

}  // namespace tqm
