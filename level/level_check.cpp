#include "level/level_check.h"

#include <zlib.h>

#include "level/level_file.h"
#include "level/little_endian.h"
#include "level/zlib_stream.h"

namespace tqm {

Status checkLevelFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return Status::Truncated(bytes.size());
  const auto version = static_cast<std::int16_t>(decodeFixed16(bytes.data() + 220));
  if (version != kVersion124 && version != kVersion123) return Status::NotVersion124(version);
  if (!levelFileVersion(bytes.first(kHeaderSize), bytes.size())) return Status::Truncated();
  const std::uint32_t storedSize = decodeFixed32(bytes.data() + 222);
  const std::uint32_t stored = decodeFixed32(bytes.data() + 226);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t offset = kHeaderSize;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    const std::uint32_t packedSize = decodeFixed32(bytes.data() + 230 + 8 * k);
    const std::uint32_t unpackedSize = decodeFixed32(bytes.data() + 234 + 8 * k);
    const std::span<const std::uint8_t> packed = bytes.subspan(offset, packedSize);
    offset += packedSize;
    if (!packed.empty()) crc = crc32_z(crc, packed.data(), packed.size());
    const int stream = static_cast<int>(k) + 1;
    std::uint64_t inflated = 0;
    std::uint64_t used = 0;
    const Status status = inflateStreamPrefix(stream, packed, {}, unpackedSize, &inflated, &used);
    if (!status.ok()) return status;
    if (inflated != unpackedSize) return Status::Uncompress(stream, Z_OK);
    if (used != packed.size()) {
      return Status::LayoutMismatch({LayoutFault::Kind::kBytesAfterStreamEnd, stream, packed.size(), used});
    }
  }
  if (static_cast<std::uint32_t>(crc) != stored) return Status::ChecksumMismatch(stored, static_cast<std::uint32_t>(crc));
  if (offset != bytes.size()) {
    return Status::LayoutMismatch({LayoutFault::Kind::kBytesAfterStreams, 0, offset, bytes.size() - offset});
  }
  if (storedSize != bytes.size()) {
    return Status::LayoutMismatch({LayoutFault::Kind::kStoredFileSize, 0, storedSize, bytes.size()});
  }
  return Status::OK();
}

}  // namespace tqm
