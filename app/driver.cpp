#include "app/driver.h"

#include <optional>
#include <string>

#include "app/batch.h"
#include "app/batch_mode.h"
#include "app/console_message.h"
#include "app/disk_steps.h"
#include "app/level_report.h"
#include "app/processor_count.h"
#include "app/suffix_dialogue.h"

namespace tqm {
namespace {

BatchMode::Destination destinationFor(const std::optional<std::string>& suffix) {
  if (!suffix) return BatchMode::Destination::kNowhere;
  return suffix->empty() ? BatchMode::Destination::kInPlace : BatchMode::Destination::kBeside;
}

BatchMode modeFor(const CommandLine& commandLine, const std::optional<std::string>& suffix) {
  BatchMode mode;
  mode.destination = destinationFor(suffix);
  mode.suffix = suffix.value_or("");
  mode.dryRun = commandLine.dryRun;
  mode.jobs = commandLine.jobs.value_or(usableProcessors());
  return mode;
}

// Converts every level and prints each one's lines in order. True when
// every level converted (or would).
bool convertLevels(const std::vector<std::string>& levels, const BatchMode& mode, Env& env) {
  const std::vector<LevelJob> jobs = makeJobs(levels, mode);
  DiskSteps steps(env, mode);
  bool allConverted = true;
  runBatch(jobs, mode.jobs, steps, [&](std::size_t index, const Status& status) {
    const LevelJob& job = jobs[index];
    printText(levelLines(status, job.path, job.outputPath, mode.dryRun));
    const std::string cause = levelCause(status, job.path, job.outputPath);
    if (!cause.empty()) printError(cause);
    allConverted = allConverted && status.ok();
  });
  return allConverted;
}

int runInteractive(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input, Env& env) {
  if (commandLine.levels.empty()) {
    printMessage("I need levels as argument.\n");
    keys.readKey();
    return 0;
  }
  const std::optional<std::string> suffix = promptSuffix(keys, input);
  if (!suffix) return 1;
  convertLevels(commandLine.levels, modeFor(commandLine, suffix), env);
  keys.readKey();
  return 0;
}

}  // namespace

int runConverter(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input) {
  Env& env = systemEnv();
  if (commandLine.interactive()) return runInteractive(commandLine, keys, input, env);
  return convertLevels(commandLine.levels, modeFor(commandLine, commandLine.suffix), env) ? 0 : 1;
}

}  // namespace tqm
