/*
 * Converts between the 262-byte level header and its fields, and between a whole level file and
 * its header plus four packed stream buffers. Decoding checks lengths before it reads; encoding
 * writes the header and then the streams in order. After streams are replaced through
 * setPackedStream, updateFileSize and updateChecksum recompute the header's size and CRC-32 fields
 * before EncodeTo.
 */
#include "level/level_file.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "level/little_endian.h"

namespace tqm {
namespace {

// Where the header's fields end.
constexpr std::size_t kVersionEnd = 222;

// Copies exactly N bytes and returns the position after them; the caller has already made sure the
// bytes are there.
template <std::size_t N>
const std::uint8_t* readArray(const std::uint8_t* in, std::array<std::uint8_t, N>& field) {
  std::copy(in, in + N, field.begin());
  return in + N;
}

// Returns the position after the N bytes written, so the calls chain through the header in file
// order.
template <std::size_t N>
std::uint8_t* writeArray(std::uint8_t* out, const std::array<std::uint8_t, N>& field) {
  return std::copy(field.begin(), field.end(), out);
}

}  // namespace

Status LevelHeader::DecodeFrom(std::span<const std::uint8_t> bytes) {
  // The version is checked as soon as it is there, so that a short file of
  // another version is refused for its version.
  if (bytes.size() < kVersionEnd) return Status::Truncated(bytes.size());
  // The opaque fields take 180 + 4 + 3 + 1 + 32 = 220 bytes, so the version word is bytes 220 and
  // 221.
  version = static_cast<std::int16_t>(decodeFixed16(bytes.data() + kVersionEnd - 2));
  if (version != kVersion124) return Status::NotVersion124(version);
  return DecodeAnyVersion(bytes);
}

Status LevelHeader::DecodeAnyVersion(std::span<const std::uint8_t> bytes) {
  // After the version come fileSize at 222, checksum at 226 and four 8-byte size pairs from 230,
  // ending at 262.
  if (bytes.size() < kHeaderSize) return Status::Truncated(bytes.size());
  const std::uint8_t* in = bytes.data();
  in = readArray(in, opaqueA);
  in = readArray(in, opaqueB);
  in = readArray(in, opaqueC);
  opaqueD = *in++;
  in = readArray(in, opaqueE);
  version = static_cast<std::int16_t>(decodeFixed16(in));
  in += 2;
  fileSize = decodeFixed32(in);
  checksum = decodeFixed32(in + 4);
  in += 8;
  for (StreamSizes& sizes : streamSizes) {
    sizes.packedSize = decodeFixed32(in);
    sizes.unpackedSize = decodeFixed32(in + 4);
    in += 8;
  }
  return Status::OK();
}

void LevelHeader::EncodeTo(std::span<std::uint8_t, kHeaderSize> out) const {
  std::uint8_t* at = out.data();
  at = writeArray(at, opaqueA);
  at = writeArray(at, opaqueB);
  at = writeArray(at, opaqueC);
  *at++ = opaqueD;
  at = writeArray(at, opaqueE);
  // at+2 and at+6 follow the 2-byte version, and the 10-byte step then reaches the first size pair
  // at offset 230.
  encodeFixed16(at, static_cast<std::uint16_t>(version));
  encodeFixed32(at + 2, fileSize);
  encodeFixed32(at + 6, checksum);
  at += 10;
  for (const StreamSizes& sizes : streamSizes) {
    encodeFixed32(at, sizes.packedSize);
    encodeFixed32(at + 4, sizes.unpackedSize);
    at += 8;
  }
}

// Summed in 64 bits so four sizes near 2^32 cannot wrap: 262 + 4 × 0xFFFFFFFF still fits.
std::uint64_t LevelHeader::declaredLength() const {
  std::uint64_t length = kHeaderSize;
  for (const StreamSizes& sizes : streamSizes) length += sizes.packedSize;
  return length;
}

std::optional<std::uint64_t> declaredFileLength(std::span<const std::uint8_t> header) {
  LevelHeader decoded;
  if (!decoded.DecodeAnyVersion(header).ok()) return std::nullopt;
  return decoded.declaredLength();
}

// A whole header whose declared streams overrun fileLength is treated as no level file.
std::optional<std::int16_t> levelFileVersion(std::span<const std::uint8_t> header, std::uint64_t fileLength) {
  LevelHeader decoded;
  if (!decoded.DecodeAnyVersion(header).ok() || decoded.declaredLength() > fileLength) return std::nullopt;
  return decoded.version;
}

Status LevelFile::DecodeFrom(std::span<const std::uint8_t> bytes) {
  Status status = LevelHeader::DecodeFrom(bytes);
  if (!status.ok()) return status;
  // The declared streams must be there before anything is copied.
  if (declaredLength() > bytes.size()) return Status::Truncated();
  std::size_t offset = kHeaderSize;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    // Stream k starts where stream k-1 ended: with packed sizes 100, 0, 50 and 20, the streams
    // start at 262, 362, 362 and 412.
    const std::span<const std::uint8_t> stream = bytes.subspan(offset, streamSizes[k].packedSize);
    packedStreams[k].assign(stream.begin(), stream.end());
    offset += stream.size();
  }
  return Status::OK();
}

// Changes only the stream and its packed size, so fileSize and checksum stay stale until
// updateFileSize and updateChecksum run. The cast keeps just the low 32 bits, hence the limit on
// size.
void LevelFile::setPackedStream(int stream, ScratchBytes packed) {
  const std::size_t k = streamIndex(stream);
  streamSizes[k].packedSize = static_cast<std::uint32_t>(packed.size());
  packedStreams[k] = std::move(packed);
}

void LevelFile::EncodeTo(std::vector<std::uint8_t>* out) const {
  out->clear();
  out->reserve(declaredLength());
  // The first 262 bytes are made before the header writes into them, because EncodeTo takes a span
  // of exactly kHeaderSize.
  out->resize(kHeaderSize);
  LevelHeader::EncodeTo(std::span<std::uint8_t, kHeaderSize>(out->data(), kHeaderSize));
  for (const ScratchBytes& stream : packedStreams) out->insert(out->end(), stream.begin(), stream.end());
}

Status LevelFile::updateFileSize() {
  const std::uint64_t size = declaredLength();
  // fileSize is a 32-bit field, so a total above 4294967295 bytes is refused rather than
  // truncated.
  if (size > std::numeric_limits<std::uint32_t>::max()) return Status::TooLarge(size);
  fileSize = static_cast<std::uint32_t>(size);
  return Status::OK();
}

void LevelFile::updateChecksum() {
  uLong crc = crc32(0L, Z_NULL, 0);
  // An empty stream leaves the running value as it is.
  for (const ScratchBytes& stream : packedStreams) {
    // Running crc32_z over each stream in turn gives the CRC-32 of the streams laid end to end.
    if (!stream.empty()) crc = crc32_z(crc, stream.data(), stream.size());
  }
  checksum = static_cast<std::uint32_t>(crc);
}

}  // namespace tqm
