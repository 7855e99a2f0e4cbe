#include "files/level_files.h"

#include <algorithm>
#include <memory>
#include <new>

namespace tqm {
namespace {

// Reads `size` bytes from `file` into the end of `bytes`: as many as it holds.
Status readMore(ReadableFile& file, std::size_t size, std::vector<std::uint8_t>* bytes) {
  const std::size_t start = bytes->size();
  bytes->resize(start + size);
  std::size_t got = 0;
  const Status status = file.read(bytes->data() + start, size, &got);
  bytes->resize(start + got);
  return status;
}

Status readHeaderBytes(ReadableFile& file, std::vector<std::uint8_t>* bytes) {
  return readMore(file, static_cast<std::size_t>(std::min<std::uint64_t>(file.stamp().size, kHeaderSize)), bytes);
}

}  // namespace

Status readLevelHeader(Env& env, const std::string& path, LevelHeader* header) {
  std::unique_ptr<ReadableFile> file;
  Status status = env.openReadable(path, &file);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> bytes;
  status = readHeaderBytes(*file, &bytes);
  if (!status.ok()) return status;
  return header->DecodeFrom(bytes);
}

Status readLevelFile(Env& env, const std::string& path, std::vector<std::uint8_t>* bytes,
                     std::optional<FileStamp>* stamp) {
  std::unique_ptr<ReadableFile> file;
  Status status = env.openReadable(path, &file);
  if (!status.ok()) return status;
  *stamp = file->stamp();
  try {
    status = readHeaderBytes(*file, bytes);
    if (!status.ok()) return status;
    LevelHeader header;
    if (!header.DecodeFrom(*bytes).ok()) return Status::OK();
    // The declared streams, as far as the file holds them.
    const std::uint64_t wanted = std::min(header.declaredLength(), file->stamp().size);
    if (wanted <= bytes->size()) return Status::OK();
    return readMore(*file, static_cast<std::size_t>(wanted - bytes->size()), bytes);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(Stage::kReading);
  }
}

Status checkOutput(Env& env, const std::string& outputPath, const FileStamp& source) {
  OutputTarget target;
  Status status = env.inspectOutput(outputPath, &target);
  if (!status.ok() || !target.exists || target.stamp.sameFile(source)) return status;
  // Somebody's level, which a conversion must not replace; an earlier
  // conversion (1.23) or any other file may be.
  LevelHeader header;
  const Status read = readLevelHeader(env, outputPath, &header);
  const bool level124 = (read.ok() || read.code() == ErrorCode::kTruncated) && header.version == kVersion124;
  return level124 ? Status::OutputIsLevel124() : Status::OK();
}

Status writeLevel(Env& env, const std::string& outputPath, std::span<const std::uint8_t> level123,
                  const FileStamp& source) {
  const Status status = checkOutput(env, outputPath, source);
  if (!status.ok()) return status;
  return env.replaceFile(outputPath, level123);
}

}  // namespace tqm
