#include "files/level_files.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

#include "report/outcome_codes.h"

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

Status readWholeFile(Env& env, const std::string& path, std::vector<std::uint8_t>* bytes,
                     std::optional<FileStamp>* stamp) {
  std::unique_ptr<ReadableFile> file;
  Status status = env.openReadable(path, &file);
  if (!status.ok()) return status;
  *stamp = file->stamp();
  if (file->stamp().size > kLargestLevelFile) return Status::TooLarge(file->stamp().size);
  try {
    return readMore(*file, static_cast<std::size_t>(file->stamp().size), bytes);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(Stage::kReading);
  }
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

namespace {

// The version word of the level file at `path`, nothing when it holds no
// level file (or cannot be read: then the replacement meets the reason).
std::optional<std::int16_t> versionAt(Env& env, const std::string& path) {
  std::unique_ptr<ReadableFile> file;
  if (!env.openReadable(path, &file).ok()) return std::nullopt;
  std::vector<std::uint8_t> header;
  if (!readHeaderBytes(*file, &header).ok()) return std::nullopt;
  return levelFileVersion(header, file->stamp().size);
}

// Whether the file at `path` holds exactly `bytes`.
bool holdsExactly(Env& env, const std::string& path, std::span<const std::uint8_t> bytes) {
  std::unique_ptr<ReadableFile> file;
  if (!env.openReadable(path, &file).ok() || file->stamp().size != bytes.size()) return false;
  std::vector<std::uint8_t> held;
  // One byte more than expected tells a file that grew meanwhile.
  return readMore(*file, bytes.size() + 1, &held).ok() && std::equal(held.begin(), held.end(), bytes.begin(), bytes.end());
}

// What a conversion may replace: nothing, the source itself, or an earlier
// conversion (a 1.23 level). Somebody's 1.24 level and any file that is no
// level file are kept.
Status keepAllButLevels123(Env& env, const std::string& outputPath, const FileStamp& source, bool inPlace,
                           const OutputTarget& target) {
  if (!target.exists) return Status::OK();
  // The source itself only in place: beside it (an output path that is a
  // link to the source) it is another 1.24 level, which stays.
  if (target.stamp.sameFile(source)) return inPlace ? Status::OK() : OutputIsLevel124();
  const std::optional<std::int16_t> version = versionAt(env, outputPath);
  if (version == kVersion123) return Status::OK();
  if (version == kVersion124) return OutputIsLevel124();
  return OutputIsNotLevel(version ? *version : kNoVersion);
}

OutputChange changeFor(const OutputTarget& target) {
  return target.exists ? OutputChange::kReplaced : OutputChange::kNew;
}

}  // namespace

Status checkOutput(Env& env, const std::string& outputPath, const FileStamp& source, bool inPlace,
                   std::span<const std::uint8_t> level123) {
  OutputTarget target;
  Status status = env.inspectOutput(outputPath, &target);
  if (status.ok()) status = keepAllButLevels123(env, outputPath, source, inPlace, target);
  if (!status.ok()) return status;
  if (target.exists && holdsExactly(env, outputPath, level123)) return Converted(OutputChange::kUpToDate);
  return Converted(changeFor(target));
}

Status writeLevel(Env& env, const std::string& outputPath, std::span<const std::uint8_t> level123,
                  const FileStamp& source, bool inPlace, PreparedReplacement* prepared) {
  // An output that holds this very conversion is left as it is: no new
  // file, no new times, nothing for a backup to copy again.
  const Status check = checkOutput(env, outputPath, source, inPlace, level123);
  if (!check.ok() || outputChangeOf(check) == OutputChange::kUpToDate) return check;
  OutputChange change = OutputChange::kUnknown;
  const auto rule = [&](const OutputTarget& target) {
    change = changeFor(target);
    return keepAllButLevels123(env, outputPath, source, inPlace, target);
  };
  const Status status = env.replaceFile(outputPath, level123, rule, prepared);
  return status.ok() ? Converted(change) : status;
}

}  // namespace tqm
