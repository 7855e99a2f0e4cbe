#include "app/driver.h"

#include <optional>

#include "app/console_message.h"
#include "app/level_report.h"
#include "app/output_path.h"
#include "app/suffix_dialogue.h"
#include "level/file_conversion.h"

namespace tqm {
namespace {

void convertOne(const std::string& path, const std::string& suffix) {
  printMessage("\nLoading %s\n", path.c_str());
  const std::optional<std::string> outputPath = makeOutputPath(path, suffix);
  if (!outputPath) {
    printMessage("File name is too short to name the output after it: %s\n", path.c_str());
    return;
  }
  printText(levelReport(convertLevelFile(path, *outputPath), path, *outputPath));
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
