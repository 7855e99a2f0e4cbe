#include "app/driver.h"

#include <optional>
#include <string>

#include "app/batch.h"
#include "app/console_message.h"
#include "app/processor_count.h"
#include "app/suffix_dialogue.h"

namespace tqm {
namespace {

unsigned jobsFor(const CommandLine& commandLine) { return commandLine.jobs.value_or(usableProcessors()); }

int runInteractive(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input) {
  if (commandLine.levels.empty()) {
    printMessage("I need levels as argument.\n");
    keys.readKey();
    return 0;
  }
  const std::optional<std::string> suffix = promptSuffix(keys, input);
  if (!suffix) return 1;
  convertBatch(commandLine.levels, suffix, false, jobsFor(commandLine));
  keys.readKey();
  return 0;
}

}  // namespace

int runConverter(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input) {
  if (commandLine.interactive()) return runInteractive(commandLine, keys, input);
  const bool allConverted =
      convertBatch(commandLine.levels, commandLine.suffix, commandLine.dryRun, jobsFor(commandLine));
  return allConverted ? 0 : 1;
}

}  // namespace tqm
