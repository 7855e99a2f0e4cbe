#include "app/driver.h"

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/json_report.h"
#include "batch/batch.h"
#include "batch/batch_mode.h"
#include "batch/disk_steps.h"
#include "batch/memory_budget.h"
#include "batch/processor_count.h"
#include "batch/worker_thread.h"
#include "console/console_message.h"
#include "console/progress_line.h"
#include "console/suffix_dialogue.h"
#include "files/folder_walk.h"
#include "files/level_files.h"
#include "files/name_list.h"
#include "files/temporary_files.h"
#include "level/level_summary.h"
#include "level/version_conversion.h"
#include "report/level_report.h"
#include "report/outcome_codes.h"
#include "report/output_names.h"
#include "report/paths.h"
#include "report/tile_map.h"

namespace tqm {
namespace {

// Prints the summary that `make` gives with `print`; one line on standard
// error instead when memory runs out making it.
template <typename Make>
void printSummary(const Make& make, void (*print)(std::string_view)) {
  try {
    print(make());
  } catch (const std::bad_alloc&) {
    printError("tqmconvert: the summary could not be shown for want of memory\n");
  }
}

// How many levels are converted at once: -j, or one a processor.
unsigned jobsFor(const CommandLine& commandLine) { return commandLine.jobs.value_or(usableProcessors()); }

BatchMode modeFor(const CommandLine& commandLine, const std::optional<std::string>& suffix) {
  BatchMode mode;
  const Operation operation = commandLine.run.list   ? Operation::kList
                              : commandLine.run.test ? Operation::kTest
                              : commandLine.dryRun   ? Operation::kDryRun
                                                     : Operation::kConvert;
  mode.steps.operation = operation;
  mode.steps.outputs = commandLine.run.outputFolder ? OutputNaming::intoFolder(*commandLine.run.outputFolder, suffix)
                                                    : OutputNaming::fromAnswer(suffix);
  mode.steps.conversion.tileMap = commandLine.tileMap;
  mode.report.operation = operation;
  mode.report.quiet = commandLine.quiet;
  mode.report.verbose = commandLine.verbose;
  mode.report.json = commandLine.run.json;
  // The dialogue's output stays as it is.
  mode.report.summary = !commandLine.interactive();
  mode.jobs = jobsFor(commandLine);
  return mode;
}

// The levels the arguments name, each with its path relative to the folder
// it was found in: with -r, the levels in the folders (not in the folder of
// outputs). The causes of folders that cannot be read go to standard error,
// and with -v the links the walk did not follow. Returns how many folders
// could not be read.
std::size_t levelsNamed(const std::vector<std::string>& named, const std::vector<std::string>& listed,
                        const CommandLine& commandLine, Env& env, WalkedLevels* levels) {
  if (!commandLine.recursive) {
    for (const std::string& path : named) levels->add(path, path.substr(fileNameStart(path)));
    // A list's names keep their folders below the folder of outputs.
    for (const std::string& path : listed) levels->add(path, listedRelativePath(path).value_or(""));
    return 0;
  }
  WalkNotes notes;
  std::vector<std::string> all = named;
  all.insert(all.end(), listed.begin(), listed.end());
  // A tree of many folders is walked on the cores the batch will use.
  const unsigned jobs = jobsFor(commandLine);
  RunTasks onTheJobs;
  if (jobs > 1) onTheJobs = [jobs](std::span<const std::function<void()>> tasks) { runTogether(tasks, jobs); };
  *levels = collectLevels(all, env, &notes, commandLine.run.outputFolder.value_or(""), onTheJobs);
  // The levels named in the list itself keep their folders.
  const std::unordered_set<std::string> fromList(listed.begin(), listed.end());
  for (std::size_t i = 0; i < levels->paths.size(); ++i) {
    if (levels->named[i] == std::string::npos && fromList.contains(levels->paths[i])) {
      levels->relative[i] = listedRelativePath(levels->paths[i]).value_or("");
    }
  }
  for (const UnreadableFolder& folder : notes.unreadable) printError(folderCause(folder.path, folder.status));
  if (commandLine.verbose) {
    for (const std::string& link : notes.skippedLinks) printError(skippedLinkLine(link));
    for (const std::string& folder : notes.skippedOutputFolders) printError(skippedOutputFolderLine(folder));
  }
  return notes.unreadable.size();
}

// A level's lines and a short cause, printed piece by piece when memory
// has run out.
void printLinesWithoutMemory(const Status& status, const LevelJob& job, bool dryRun) {
  const auto print = [](std::string_view text, void*) { printText(text); };
  levelLinePieces(status, job.path, job.outputPath, dryRun, print, nullptr);
  if (tallyOf(status) != LevelTally::kFailed) return;
  printError("tqmconvert: ");
  printError(job.path);
  printError(": the cause could not be shown for want of memory\n");
}

// Converts every level and prints each one's lines in order. True when no
// level failed (each converted, or would, or was a 1.23 level already).
bool convertLevels(WalkedLevels levels, std::size_t unreadableFolders, const BatchMode& mode, Env& env) {
  const std::vector<LevelJob> jobs = makeJobs(std::move(levels), mode);
  const std::unique_ptr<DiskSteps> steps = makeDiskSteps(env, mode.steps);
  const ReportMode& shown = mode.report;
  const bool list = shown.operation == Operation::kList;
  const bool test = shown.operation == Operation::kTest;
  BatchCounts counts;
  counts.unreadableFolders = unreadableFolders;
  std::uint64_t listedBytes = 0;
  if (list && !shown.json) printText(listHeading());
  {
    ProgressLine progress(jobs.size(), shown.quiet);
    if (!jobs.empty()) progress.update(0, jobs.front().path);
    const auto report = [&](std::size_t index, const LevelWork& done) {
      const LevelJob& job = jobs[index];
      const Status& status = done.status;
      const LevelTally tally = tallyOf(status);
      counts.add(status, !done.substitutions.empty());
      const bool printed = !shown.quiet || tally == LevelTally::kFailed;
      try {
        // With --json standard output holds the report alone.
        if (shown.json) printText(levelJsonLine(job, done, shown.operation));
        if (list) {
          // -l: one row a level, whatever -q says; with -v the whole reason
          // of a level refused for its tiles.
          LevelSummary listed = done.listing ? *done.listing : LevelSummary{};
          listed.outcome = status;
          listedBytes += listed.fileSize;
          if (!shown.json) printText(listRow(listed, job.path, job.outputPath, done.substitutions));
          if (!shown.json && shown.verbose) printText(listDetail(listed));
          // --json keeps causes on standard error.
          if (shown.json) printError(levelCause(status, job.path, job.outputPath));
        } else if (test) {
          // As gzip -t: a line for each level that fails the check, and with
          // -v one for each sound one too.
          if (!status.ok()) printError(levelCause(status, job.path, job.outputPath));
          if (status.ok() && shown.verbose) printError(soundLine(job.path));
        } else if (shown.json) {
          printError(levelCause(status, job.path, job.outputPath));
        } else if (printed) {
          printText(
              levelLines(status, job.path, job.outputPath, shown.dryRun(), convertsThanksToMap(done.substitutions)));
          const std::string cause = levelCause(status, job.path, job.outputPath);
          if (!cause.empty()) printError(cause);
        }
        if (shown.verbose && status.ok()) printError(substitutionLines(job.path, done.substitutions));
        if (shown.verbose && status.ok() && job.outputPath && !list) {
          // Named as the file written, where the output path is a link.
          printError(writtenLine(job.path, steps->fileAt(*job.outputPath), outputChangeOf(status), shown.dryRun()));
        }
        if (index + 1 < jobs.size()) progress.update(index + 1, jobs[index + 1].path);
      } catch (const std::bad_alloc&) {
        // Memory ran out after the level was done with: it still gets its
        // lines, made without allocating.
        if (shown.json) {
          printError("tqmconvert: ");
          printError(job.path);
          printError(": the report line could not be made for want of memory\n");
        } else if (printed && !test) {
          printLinesWithoutMemory(status, job, shown.dryRun());
        }
      }
    };
    try {
      const MemoryLimits limits = currentMemoryLimits();
      // One level at a time needs no budget: it always runs alone.
      const std::optional<std::uint64_t> budget =
          jobs.size() > 1 && mode.jobs > 1 ? levelMemoryBudget(limits, mode.jobs) : std::nullopt;
      runBatch(jobs, mode.jobs, *steps, report, budget.value_or(kUnlimitedMemory), afreshFrom(limits));
    } catch (const std::bad_alloc&) {
      // Only before the first level: a batch under way fails levels instead.
      printError("tqmconvert: not enough memory to start converting\n");
      ++counts.failed;
    }
  }
  const bool allWell = counts.failed == 0 && counts.unreadableFolders == 0;
  if (shown.json) {
    printSummary([&] { return summaryJsonLine(counts, shown.operation, allWell ? 0 : 1); }, printText);
  }
  if (list) {
    if (!shown.json) printText(listTotal(counts, listedBytes));
    return allWell;
  }
  // -q says nothing when everything went well.
  if (shown.summary && (counts.total() > 1 || counts.unreadableFolders > 0) && !(shown.quiet && allWell)) {
    printSummary([&] { return test ? testSummary(counts) : batchSummary(counts, shown.dryRun()); }, printError);
  }
  return counts.failed == 0 && counts.unreadableFolders == 0;
}

// -c: one level from standard input, or the one named, to standard output,
// and nothing else there; the cause of a refusal on standard error.
int convertToStandardOutput(const CommandLine& commandLine, Env& env) {
  if (env.standardOutputIsTerminal()) {
    printError("tqmconvert: a level is not written to a terminal; send standard output to a file or a pipe\n");
    return 1;
  }
  const std::string source = commandLine.levels.empty() ? "(standard input)" : commandLine.levels.front();
  const std::string output = "(standard output)";
  std::vector<std::uint8_t> level124;
  std::vector<std::uint8_t> level123;
  std::unique_ptr<ReadableFile> file;
  Status status = commandLine.levels.empty() ? env.openStandardInput(&file) : env.openReadable(source, &file);
  // A level is never written over itself: standard output may be the file
  // read, as "cat" finds "input file is output file".
  const std::optional<FileStamp> written = env.standardOutputStamp();
  if (status.ok() && written && file->stamp().sameFile(*written) && (file->stamp().device | file->stamp().file) != 0) {
    printError("tqmconvert: " + source + ": input file is output file\n");
    return 1;
  }
  if (status.ok()) status = readLevelStream(*file, &level124);
  file.reset();
  // A 1.23 level is done already: a filter passes it through as it is,
  // as every other mode counts it done.
  if (status.ok() && levelFileVersion(level124, level124.size()) == kVersion123) {
    status = env.writeStandardOutput(level124);
    if (status.ok()) return 0;
    printError(levelCause(status, source, output));
    return 1;
  }
  if (status.ok()) {
    ConversionOptions options;
    options.tileMap = commandLine.tileMap;
    Conversion converted = convertLevel(std::move(level124), options);
    status = converted.outcome;
    level123 = std::move(converted.level123);
    if (status.ok() && commandLine.verbose) printError(substitutionLines(source, converted.substitutions));
  }
  if (status.ok()) status = env.writeStandardOutput(level123);
  if (status.ok()) return 0;
  printError(levelCause(status, source, output));
  return 1;
}

int runInteractive(const CommandLine& commandLine, ConsoleKeys& keys, std::FILE* input, Env& env) {
  if (commandLine.levels.empty()) {
    printMessage("I need levels as argument.\n");
    keys.readKey();
    return 0;
  }
  const std::optional<std::string> suffix = promptSuffix(keys, input);
  if (!suffix) return 1;
  WalkedLevels levels;
  const std::size_t unreadable = levelsNamed(commandLine.levels, {}, commandLine, env, &levels);
  convertLevels(std::move(levels), unreadable, modeFor(commandLine, suffix), env);
  keys.readKey();
  return 0;
}

// Adds the entries of --map-file to the command line's map; a usage error
// when the file cannot be read or holds a bad entry.
std::optional<std::string> readMapFile(Env& env, const std::string& path, std::vector<TileSubstitution>* map) {
  constexpr std::size_t kLongestMapFile = 1 << 20;
  std::unique_ptr<ReadableFile> file;
  Status status = env.openStream(path, &file);
  std::string text(kLongestMapFile + 1, '\0');
  std::size_t got = 0;
  if (status.ok()) status = file->read(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), &got);
  if (!status.ok()) return "--map-file " + path + ": " + levelReason(status);
  if (got > kLongestMapFile) return "--map-file " + path + ": longer than any tile map (1 MiB)";
  text.resize(got);
  const std::optional<std::string> error = readTileMap(text, true, map);
  if (error) return "--map-file " + path + ": " + *error;
  return std::nullopt;
}

}  // namespace

int runConverter(const CommandLine& given, ConsoleKeys* keys, std::FILE* input) {
  Env& env = systemEnv();
  // The map is read whole before anything else.
  CommandLine commandLine = given;
  if (given.run.mapFile) {
    if (const std::optional<std::string> error = readMapFile(env, *given.run.mapFile, &commandLine.tileMap)) {
      printError("tqmconvert: " + *error + "\nTry 'tqmconvert --help' for more information.\n");
      return 2;
    }
  }
  if (commandLine.interactive()) {
    if (keys != nullptr) return runInteractive(commandLine, *keys, input, env);
    ConsoleKeys console;
    return runInteractive(commandLine, console, input, env);
  }
  if (commandLine.run.toStandardOutput) return convertToStandardOutput(commandLine, env);
  std::vector<std::string> listed;
  if (commandLine.run.filesFrom) {
    const Status read = readNameList(env, *commandLine.run.filesFrom, commandLine.run.nulSeparated, &listed);
    if (!read.ok()) {
      printError(levelCause(read, *commandLine.run.filesFrom, std::nullopt));
      return 1;
    }
  }
  WalkedLevels levels;
  const std::size_t unreadable = levelsNamed(commandLine.levels, listed, commandLine, env, &levels);
  return convertLevels(std::move(levels), unreadable, modeFor(commandLine, commandLine.suffix), env) ? 0 : 1;
}

}  // namespace tqm
