#include "level/level_file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "level/console_message.h"
#include "level/file_replacement.h"
#include "level/little_endian.h"

namespace tqm {
namespace {

// The header's fields end at these offsets.
constexpr std::size_t kVersionEnd = 222;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

template <std::size_t N>
const std::uint8_t* readArray(const std::uint8_t* in, std::array<std::uint8_t, N>& field) {
  std::copy(in, in + N, field.begin());
  return in + N;
}

template <std::size_t N>
std::uint8_t* writeArray(std::uint8_t* out, const std::array<std::uint8_t, N>& field) {
  return std::copy(field.begin(), field.end(), out);
}

// Decodes the fields up to and including the version.
void decodeHeaderStart(const std::uint8_t* in, LevelHeader& header) {
  in = readArray(in, header.opaqueA);
  in = readArray(in, header.opaqueB);
  in = readArray(in, header.opaqueC);
  header.opaqueD = *in++;
  in = readArray(in, header.opaqueE);
  header.version = static_cast<std::int16_t>(decodeFixed16(in));
}

// Decodes the fields after the version.
void decodeHeaderRest(const std::uint8_t* in, LevelHeader& header) {
  in += kVersionEnd;
  header.fileSize = decodeFixed32(in);
  header.checksum = decodeFixed32(in + 4);
  in += 8;
  for (StreamSizes& sizes : header.streamSizes) {
    sizes.packedSize = decodeFixed32(in);
    sizes.unpackedSize = decodeFixed32(in + 4);
    in += 8;
  }
}

// The length of the regular file open as `file`; nothing for anything else
// (a directory, a pipe, a device).
std::optional<std::uint64_t> regularFileLength(std::FILE* file) {
#ifdef _WIN32
  struct _stat64 info {};
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
#else
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
#endif
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads up to `size` bytes; returns how many were read.
std::size_t readUpTo(std::FILE* file, std::uint8_t* out, std::size_t size) {
  return std::fread(out, 1, size, file);
}

}  // namespace

void encodeHeader(const LevelHeader& header, std::uint8_t* out) {
  out = writeArray(out, header.opaqueA);
  out = writeArray(out, header.opaqueB);
  out = writeArray(out, header.opaqueC);
  *out++ = header.opaqueD;
  out = writeArray(out, header.opaqueE);
  encodeFixed16(out, static_cast<std::uint16_t>(header.version));
  encodeFixed32(out + 2, header.fileSize);
  encodeFixed32(out + 6, header.checksum);
  out += 10;
  for (const StreamSizes& sizes : header.streamSizes) {
    encodeFixed32(out, sizes.packedSize);
    encodeFixed32(out + 4, sizes.unpackedSize);
    out += 8;
  }
}

bool LevelFile::load(const std::string& path) {
  const auto refuseTruncated = [this, &path] {
    releaseStreams();
    printMessage("Level file is truncated: %s\n", path.c_str());
    return false;
  };
  FileHandle file(std::fopen(path.c_str(), "rb"));
  const std::optional<std::uint64_t> fileLength = file ? regularFileLength(file.get()) : std::nullopt;
  if (!fileLength) {
    printMessage("Failed to load file: %s\n", path.c_str());
    return false;
  }

  std::array<std::uint8_t, kHeaderSize> raw{};
  const std::size_t headerRead = readUpTo(file.get(), raw.data(), raw.size());
  if (headerRead >= kVersionEnd) {
    decodeHeaderStart(raw.data(), *this);
    if (version != kVersion124) {
      printMessage("Level version is not 1.24.\n");
      return false;
    }
  }
  if (headerRead < kHeaderSize) return refuseTruncated();
  decodeHeaderRest(raw.data(), *this);

  // The declared streams must fit in what the file holds before anything is
  // allocated for them.
  std::uint64_t declared = 0;
  for (const StreamSizes& sizes : streamSizes) declared += sizes.packedSize;
  if (*fileLength < kHeaderSize || declared > *fileLength - kHeaderSize) return refuseTruncated();

  for (std::size_t k = 0; k < kStreamCount; ++k) {
    const std::uint32_t size = streamSizes[k].packedSize;
    packedStreams[k] = allocateBuffer(size);
    if (!packedStreams[k]) {
      releaseStreams();
      printOutOfMemory();
      return false;
    }
    if (readUpTo(file.get(), packedStreams[k].get(), size) != size) return refuseTruncated();
  }
  return true;
}

void LevelFile::updateFileSize() {
  std::uint32_t size = kHeaderSize;
  for (const StreamSizes& sizes : streamSizes) size += sizes.packedSize;
  fileSize = size;
}

void LevelFile::updateChecksum() {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    // crc32 restarts from its initial value when given no buffer.
    if (streamSizes[k].packedSize == 0) continue;
    crc = crc32(crc, packedStreams[k].get(), streamSizes[k].packedSize);
  }
  checksum = static_cast<std::uint32_t>(crc);
}

bool LevelFile::save(const std::string& path) {
  std::array<std::uint8_t, kHeaderSize> raw{};
  encodeHeader(*this, raw.data());

  FileReplacement output;
  bool written = output.open(path) && output.write(raw.data(), raw.size());
  for (std::size_t k = 0; written && k < kStreamCount; ++k) {
    written = output.write(packedStreams[k].get(), streamSizes[k].packedSize);
  }
  written = written && output.commit();
  releaseStreams();
  if (!written) printMessage("Failed to save file: %s\n", path.c_str());
  return written;
}

void LevelFile::releaseStreams() {
  for (ByteBuffer& slot : packedStreams) releaseBuffer(slot);
}

}  // namespace tqm
