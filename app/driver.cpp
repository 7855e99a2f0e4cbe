#include "app/driver.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "app/console_message.h"
#include "app/failure_cause.h"
#include "app/level_report.h"
#include "app/output_path.h"
#include "app/suffix_dialogue.h"
#include "level/file_conversion.h"
#include "level/level_reading.h"

namespace tqm {
namespace {

void report(const Status& status, const std::string& path, const std::string& outputPath) {
  printText(levelReport(status, path, outputPath));
  const std::string cause = failureCause(status, path, outputPath);
  if (!cause.empty()) printError(cause);
}

void convertOne(const std::string& path, const std::string& suffix) {
  printMessage("\nLoading %s\n", path.c_str());
  const std::optional<std::string> outputPath = makeOutputPath(path, suffix);
  if (!outputPath) {
    // A file that cannot be read is reported as such, whatever its name.
    std::vector<std::uint8_t> bytes;
    const Status readable = readLevelFile(path, &bytes);
    if (!readable.ok()) return report(readable, path, path);
    printMessage("File name is too short to name the output after it: %s\n", path.c_str());
    return;
  }
  report(convertLevelFile(path, *outputPath), path, *outputPath);
}

}  // namespace

int runConverter(std::span<const std::string> paths, ConsoleKeys& keys, std::FILE* input) {
  if (paths.empty()) {
    printMessage("I need levels as argument.\n");
    keys.readKey();
    return 0;
  }
  const std::optional<std::string> suffix = promptSuffix(keys, input);
  if (!suffix) return 1;
  for (const std::string& path : paths) convertOne(path, *suffix);
  keys.readKey();
  return 0;
}

}  // namespace tqm
