#include "app/level_job.h"

#include <new>

#include "app/console_message.h"
#include "app/failure_cause.h"
#include "app/level_report.h"
#include "app/output_path.h"
#include "level/file_conversion.h"
#include "level/file_replacement.h"
#include "level/level_reading.h"

namespace tqm {

LevelJob makeLevelJob(const std::string& path, const std::optional<std::string>& suffix, bool dryRun) {
  LevelJob job;
  job.path = path;
  job.dryRun = dryRun;
  if (suffix) {
    job.outputPath = makeOutputPath(path, *suffix);
    job.nameTooShort = !job.outputPath;
  }
  return job;
}

namespace {

LevelWork doLevelWorkOrThrow(const LevelJob& job) {
  LevelWork work;
  if (job.nameTooShort) {
    // A file that cannot be read is reported as such, whatever its name;
    // what its header holds does not matter here.
    LevelHeader header;
    const Status readable = readLevelHeader(job.path, &header);
    if (readable.code() == ErrorCode::kCannotOpen) work.status = readable;
    return work;
  }
  work.status = convertLevelFromFile(job.path, job.outputPath.value_or(""), &work.level123);
  return work;
}

}  // namespace

LevelWork doLevelWork(const LevelJob& job) {
  try {
    return doLevelWorkOrThrow(job);
  } catch (const std::bad_alloc&) {
    // Memory for a path or a level read whole; the conversion reports its own.
    LevelWork work;
    work.status = Status::OutOfMemory(Stage::kReading);
    return work;
  }
}

bool finishLevel(const LevelJob& job, LevelWork work) {
  printMessage("\nLoading %s\n", job.path.c_str());
  if (job.nameTooShort && work.status.ok()) {
    printMessage("File name is too short to name the output after it: %s\n", job.path.c_str());
    return false;
  }
  if (work.status.ok() && !job.dryRun) work.status = replaceFile(*job.outputPath, work.level123);
  const std::string outputPath = job.outputPath.value_or(job.path);
  printText(levelReport(work.status, job.path, outputPath, job.dryRun));
  const std::string cause = failureCause(work.status, job.path, outputPath);
  if (!cause.empty()) printError(cause);
  return work.status.ok();
}

}  // namespace tqm
