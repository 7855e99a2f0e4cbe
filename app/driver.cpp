#include "app/driver.h"

#include <cstdint>
#include <optional>
#include <string>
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

void report(const Status& status, const std::string& path, const std::string& outputPath, bool dryRun) {
  printText(levelReport(status, path, outputPath, dryRun));
  const std::string cause = failureCause(status, path, outputPath);
  if (!cause.empty()) printError(cause);
}

// Converts one level; false when it was refused or failed. Without a suffix
// (a dry run without -s or -i) the output path is neither made nor checked.
bool convertOne(const std::string& path, const std::optional<std::string>& suffix, bool dryRun) {
  printMessage("\nLoading %s\n", path.c_str());
  std::string outputPath;
  if (suffix) {
    const std::optional<std::string> made = makeOutputPath(path, *suffix);
    if (!made) {
      // A file that cannot be read is reported as such, whatever its name.
      std::vector<std::uint8_t> bytes;
      const Status readable = readLevelFile(path, &bytes);
      if (!readable.ok()) {
        report(readable, path, path, dryRun);
        return false;
      }
      printMessage("File name is too short to name the output after it: %s\n", path.c_str());
      return false;
    }
    outputPath = *made;
  }
  const Status status = convertLevelFile(path, outputPath, dryRun ? Output::kNone : Output::kWrite);
  report(status, path, outputPath, dryRun);
  return status.ok();
}

int runInteractive(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input) {
  if (commandLine.levels.empty()) {
    printMessage("I need levels as argument.\n");
    keys.readKey();
    return 0;
  }
  const std::optional<std::string> suffix = promptSuffix(keys, input);
  if (!suffix) return 1;
  for (const std::string& path : commandLine.levels) convertOne(path, suffix, false);
  keys.readKey();
  return 0;
}

}  // namespace

int runConverter(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input) {
  if (commandLine.interactive()) return runInteractive(commandLine, keys, input);
  bool allConverted = true;
  for (const std::string& path : commandLine.levels) {
    allConverted = convertOne(path, commandLine.suffix, commandLine.dryRun) && allConverted;
  }
  return allConverted ? 0 : 1;
}

}  // namespace tqm
