#include "files/level_files.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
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

// Reads from `file` until `bytes` holds `total` bytes or the file ends, in
// pieces that grow with what arrived: a stream whose header declares more
// than it brings never makes room for more than twice what it brought.
Status readUpTo(ReadableFile& file, std::uint64_t total, std::vector<std::uint8_t>* bytes) {
  constexpr std::size_t kFirstPiece = 1 << 16;
  while (bytes->size() < total) {
    const std::uint64_t piece = std::min<std::uint64_t>(total - bytes->size(), std::max(kFirstPiece, bytes->size()));
    const std::size_t before = bytes->size();
    const Status status = readMore(file, static_cast<std::size_t>(piece), bytes);
    if (!status.ok() || bytes->size() - before < piece) return status;
  }
  return Status::OK();
}

Status readHeaderBytes(ReadableFile& file, std::vector<std::uint8_t>* bytes) {
  return readMore(file, static_cast<std::size_t>(std::min<std::uint64_t>(file.stamp().size, kHeaderSize)), bytes);
}

}  // namespace

Status readLevelStream(ReadableFile& file, std::vector<std::uint8_t>* bytes) {
  try {
    Status status = readUpTo(file, kHeaderSize, bytes);
    if (!status.ok()) return status;
    const std::optional<std::uint64_t> declared = declaredFileLength(*bytes);
    if (!declared) return Status::OK();
    return readUpTo(file, *declared, bytes);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(Stage::kReading);
  }
}

Status readLevelHeader(Env& env, const FilePath& path, LevelHeader* header) {
  std::unique_ptr<ReadableFile> file;
  Status status = env.openReadable(path, &file);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> bytes;
  status = readHeaderBytes(*file, &bytes);
  if (!status.ok()) return status;
  return header->DecodeFrom(bytes);
}

Status readWholeFile(Env& env, const FilePath& path, std::vector<std::uint8_t>* bytes,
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

Status readLevelFile(Env& env, const FilePath& path, std::vector<std::uint8_t>* bytes,
                     std::optional<FileStamp>* stamp) {
  std::unique_ptr<ReadableFile> file;
  Status status = env.openReadableAhead(path, &file);
  if (!status.ok()) return status;
  *stamp = file->stamp();
  try {
    status = readHeaderBytes(*file, bytes);
    if (!status.ok()) return status;
    const std::optional<std::uint64_t> declared = declaredFileLength(*bytes);
    if (!declared) return Status::OK();
    // The declared streams, as far as the file holds them.
    const std::uint64_t wanted = std::min(*declared, file->stamp().size);
    if (wanted <= bytes->size()) return Status::OK();
    return readMore(*file, static_cast<std::size_t>(wanted - bytes->size()), bytes);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory(Stage::kReading);
  }
}

namespace {

// The version word of the level file at `path` in `*version`, nothing when
// it holds no level file; the reason when it cannot be opened (another
// program holds it, say) as a failure to save.
Status versionAt(Env& env, const FilePath& path, std::optional<std::int16_t>* version) {
  std::unique_ptr<ReadableFile> file;
  const Status opened = env.openReadable(path, &file);
  if (!opened.ok()) return opened.systemError() ? CannotSave(opened.systemError()) : Status::OK();
  std::vector<std::uint8_t> header;
  if (readHeaderBytes(*file, &header).ok()) *version = levelFileVersion(header, file->stamp().size);
  return Status::OK();
}

// Whether the file at `path` holds exactly `bytes`.
bool holdsExactly(Env& env, const FilePath& path, std::span<const std::uint8_t> bytes) {
  std::unique_ptr<ReadableFile> file;
  if (!env.openReadable(path, &file).ok() || file->stamp().size != bytes.size()) return false;
  std::vector<std::uint8_t> held;
  // One byte more than expected tells a file that grew meanwhile.
  return readMore(*file, bytes.size() + 1, &held).ok() &&
         std::equal(held.begin(), held.end(), bytes.begin(), bytes.end());
}

// What a conversion may replace: nothing, the source itself, or an earlier
// conversion (a 1.23 level). Somebody's 1.24 level and any file that is no
// level file are kept.
Status keepAllButLevels123(Env& env, const FilePath& outputPath, const FileStamp& source, bool inPlace,
                           const OutputsWritten* written, const OutputTarget& target) {
  if (!target.exists) return Status::OK();
  // Another level's output of this batch, whatever name reached it.
  if (written && written->holds(target.stamp, source)) return OutputTaken();
  // The source itself only in place: beside it (an output path that is a
  // link to the source) it is another 1.24 level, which stays.
  if (target.stamp.sameFile(source)) return inPlace ? Status::OK() : OutputIsLevel124(/*theSource=*/true);
  std::optional<std::int16_t> version;
  const Status read = versionAt(env, outputPath, &version);
  if (!read.ok()) return read;
  if (version == kVersion123) return Status::OK();
  if (version == kVersion124) return OutputIsLevel124();
  return OutputIsNotLevel(version ? *version : kNoVersion);
}

OutputChange changeFor(const OutputTarget& target) {
  return target.exists ? OutputChange::kReplaced : OutputChange::kNew;
}

}  // namespace

Status checkOutput(Env& env, const FilePath& outputPath, const FileStamp& source, bool inPlace,
                   std::span<const std::uint8_t> level123, const OutputsWritten* written) {
  OutputTarget target;
  Status status = env.inspectOutput(outputPath, &target);
  if (status.ok()) status = keepAllButLevels123(env, outputPath, source, inPlace, written, target);
  if (!status.ok()) return status;
  if (target.exists && holdsExactly(env, outputPath, level123)) return Converted(OutputChange::kUpToDate);
  return Converted(changeFor(target));
}

Status writeLevel(Env& env, const FilePath& outputPath, std::span<const std::uint8_t> level123, const FileStamp& source,
                  bool inPlace, PreparedReplacement* prepared, const OutputsWritten* written, PlacingStep* placing) {
  // An output that holds this very conversion is left as it is: no new
  // file, no new times, nothing for a backup to copy again.
  const Status check = checkOutput(env, outputPath, source, inPlace, level123, written);
  if (!check.ok() || outputChangeOf(check) == OutputChange::kUpToDate) return check;
  OutputChange change = OutputChange::kUnknown;
  const auto rule = [&](const OutputTarget& target) {
    change = changeFor(target);
    return keepAllButLevels123(env, outputPath, source, inPlace, written, target);
  };
  const Status status = env.replaceFile(outputPath, level123, rule, prepared, source.mode, placing);
  return status.ok() ? Converted(change) : status;
}

bool OutputsWritten::holds(const FileStamp& output, const FileStamp& source) const {
  const auto found = outputs_.find({output.device, output.file});
  return found != outputs_.end() && !(sameSourceIsSameLevel_ && found->second == std::pair{source.device, source.file});
}

void OutputsWritten::makeRoom() {
  if (room_.empty()) room_.try_emplace(FileNumber{});
}

void OutputsWritten::add(const FileStamp& output, const FileStamp& source) noexcept {
  if (room_.empty() || outputs_.contains({output.device, output.file})) return;
  auto entry = room_.extract(room_.begin());
  entry.key() = {output.device, output.file};
  entry.mapped() = {source.device, source.file};
  outputs_.insert(std::move(entry));
}

}  // namespace tqm
