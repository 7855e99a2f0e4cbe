#include "files/level_files.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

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

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/:";
#else
constexpr std::string_view kSeparators = "/";
#endif

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// On a file system blind to letter case (FAT, exFAT) two spellings of one
// name are one file, though the file system may give each spelling an
// inode number of its own: the output is the source itself when it differs
// from it only in letter case, in the same folder, and the folder holds one
// entry for both.
bool isTheSourceInAnotherCase(Env& env, const std::string& outputPath, const std::string& sourcePath) {
  const std::size_t outputCut = outputPath.find_last_of(kSeparators) + 1;  // 0 without a folder
  const std::size_t sourceCut = sourcePath.find_last_of(kSeparators) + 1;
  const std::string folder = outputPath.substr(0, outputCut);
  const std::string name = outputPath.substr(outputCut);
  if (folder != sourcePath.substr(0, sourceCut) || name == sourcePath.substr(sourceCut) ||
      !equalWithoutCase(name, sourcePath.substr(sourceCut))) {
    return false;
  }
  std::vector<FolderEntry> entries;
  if (!env.listFolder(folder.empty() ? "." : folder, &entries).ok()) return false;
  return std::count_if(entries.begin(), entries.end(),
                       [&](const FolderEntry& entry) { return equalWithoutCase(entry.name, name); }) == 1;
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

namespace {

// What a conversion may replace: nothing, the source itself, an earlier
// conversion (1.23) or any other file, but not somebody else's 1.24 level.
Status keepOtherLevels(Env& env, const std::string& outputPath, const std::string& sourcePath,
                       const FileStamp& source, const OutputTarget& target) {
  if (!target.exists || target.stamp.sameFile(source)) return Status::OK();
  if (isTheSourceInAnotherCase(env, outputPath, sourcePath)) return Status::OK();
  // Somebody's level, which a conversion must not replace; an earlier
  // conversion (1.23) or any other file may be.
  LevelHeader header;
  const Status read = readLevelHeader(env, outputPath, &header);
  const bool level124 = (read.ok() || read.code() == ErrorCode::kTruncated) && header.version == kVersion124;
  return level124 ? Status::OutputIsLevel124() : Status::OK();
}

}  // namespace

Status checkOutput(Env& env, const std::string& outputPath, const std::string& sourcePath, const FileStamp& source) {
  OutputTarget target;
  const Status status = env.inspectOutput(outputPath, &target);
  if (!status.ok()) return status;
  return keepOtherLevels(env, outputPath, sourcePath, source, target);
}

Status writeLevel(Env& env, const std::string& outputPath, std::span<const std::uint8_t> level123,
                  const std::string& sourcePath, const FileStamp& source, PreparedReplacement* prepared) {
  const auto rule = [&](const OutputTarget& target) {
    return keepOtherLevels(env, outputPath, sourcePath, source, target);
  };
  return env.replaceFile(outputPath, level123, rule, prepared);
}

}  // namespace tqm
