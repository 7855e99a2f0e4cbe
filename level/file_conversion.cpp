#include "level/file_conversion.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "level/file_replacement.h"
#include "level/level_file.h"
#include "level/level_reading.h"
#include "level/version_conversion.h"

namespace tqm {

namespace {

// True when `outputPath` is a file other than the source that holds a 1.24
// level: somebody's level, which a conversion must not replace.
bool isAnotherLevel124(const std::string& outputPath, const std::string& sourcePath) {
  std::error_code error;
  if (!std::filesystem::exists(outputPath, error) || std::filesystem::equivalent(outputPath, sourcePath, error)) {
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!readLevelFile(outputPath, &bytes).ok()) return false;
  LevelHeader header;
  const Status status = header.DecodeFrom(bytes);
  return status.code() != ErrorCode::kNotVersion124 && header.version == kVersion124;
}

}  // namespace

Status convertLevelFile(const std::string& sourcePath, const std::string& outputPath, Output output) {
  std::unique_ptr<FileReplacement> replacement;
  const Status status = prepareLevelFile(sourcePath, outputPath, output, &replacement);
  if (!status.ok() || !replacement) return status;
  return replacement->publish();
}

Status prepareLevelFile(const std::string& sourcePath, const std::string& outputPath, Output output,
                        std::unique_ptr<FileReplacement>* replacement) {
  std::vector<std::uint8_t> level124;
  Status status = readLevelFile(sourcePath, &level124);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> level123;
  status = convertLevel(level124, &level123);
  if (!status.ok()) return status;
  // The source's bytes are no longer needed while the output is written.
  std::vector<std::uint8_t>().swap(level124);
  if (!outputPath.empty() && isAnotherLevel124(outputPath, sourcePath)) return Status::OutputIsLevel124(outputPath);
  if (output == Output::kNone) return Status::OK();
  auto prepared = std::make_unique<FileReplacement>();
  status = prepared->open(outputPath);
  if (status.ok()) status = prepared->write(level123);
  if (status.ok()) status = prepared->finishWriting();
  if (status.ok()) *replacement = std::move(prepared);
  return status;
}

}  // namespace tqm
