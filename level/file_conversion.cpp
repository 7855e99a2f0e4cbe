#include "level/file_conversion.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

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
  LevelHeader header;
  const Status status = readLevelHeader(outputPath, &header);
  return (status.ok() || status.code() == ErrorCode::kTruncated) && header.version == kVersion124;
}

}  // namespace

Status convertLevelFromFile(const std::string& sourcePath, const std::string& outputPath,
                            std::vector<std::uint8_t>* level123) {
  std::vector<std::uint8_t> level124;
  Status status = readLevelFile(sourcePath, &level124);
  if (!status.ok()) return status;
  status = convertLevel(level124, level123);
  if (!status.ok()) return status;
  if (!outputPath.empty() && isAnotherLevel124(outputPath, sourcePath)) return Status::OutputIsLevel124(outputPath);
  return Status::OK();
}

}  // namespace tqm
