#include "level/file_conversion.h"

#include <cstdint>
#include <vector>

#include "level/file_replacement.h"
#include "level/level_reading.h"
#include "level/version_conversion.h"

namespace tqm {

Status convertLevelFile(const std::string& sourcePath, const std::string& outputPath) {
  std::vector<std::uint8_t> level124;
  Status status = readLevelFile(sourcePath, &level124);
  if (!status.ok()) return status;
  std::vector<std::uint8_t> level123;
  status = convertLevel(level124, &level123);
  if (!status.ok()) return status;
  // The source's bytes are no longer needed while the output is written.
  std::vector<std::uint8_t>().swap(level124);
  return replaceFile(outputPath, level123);
}

}  // namespace tqm
