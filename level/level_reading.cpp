/*
 * Opens a level file and loads its bytes. readLevelHeader decodes only the header's bytes.
 * readLevelFile reads the header, then extends the same buffer up to the length the header
 * declares, capped by the file's length.
 */
#include "level/level_reading.h"

#include <algorithm>
#include <new>

#include "level/input_file.h"
#include "level/level_file.h"

namespace tqm {
namespace {

// Reads the header's bytes from `file`: as many of them as it holds.
void readHeaderBytes(InputFile& file, std::vector<std::uint8_t>* bytes) {
  // The vector is sized to at most kHeaderSize, then shrunk to what read delivered, so a short
  // file leaves a short vector for DecodeFrom to judge.
  bytes->resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.length(), kHeaderSize)));
  bytes->resize(file.read(bytes->data(), bytes->size()));
}

}  // namespace

Status readLevelHeader(const std::string& path, LevelHeader* header) {
  InputFile file;
  Status status = file.open(path);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> bytes;
  readHeaderBytes(file, &bytes);
  return header->DecodeFrom(bytes);
}

Status readLevelFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  InputFile file;
  Status status = file.open(path);
  if (!status.ok()) return status;
  try {
    readHeaderBytes(file, bytes);
    LevelHeader header;
    // A header that does not decode is no reading failure: the caller gets the header bytes alone.
    if (!header.DecodeFrom(*bytes).ok()) return Status::OK();
    // The declared streams, as far as the file holds them.
    const std::uint64_t wanted = std::min(header.declaredLength(), file.length());
    // When the declared length does not reach past the header bytes already held, nothing more is
    // read.
    if (wanted <= bytes->size()) return Status::OK();
    const std::size_t start = bytes->size();
    bytes->resize(static_cast<std::size_t>(wanted));
    // Appends after the header bytes, then trims to the count read actually returned.
    bytes->resize(start + file.read(bytes->data() + start, bytes->size() - start));
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(Stage::kReading);
  }
  return Status::OK();
}

}  // namespace tqm
