#include "batch/disk_steps.h"

#include <functional>

#include "batch/fresh_conversion.h"

#include "files/level_files.h"
#include "level/level_check.h"
#include "level/level_file.h"
#include "level/level_summary.h"
#include "level/version_conversion.h"
#include "report/outcome_codes.h"
#include "report/paths.h"

namespace tqm {

namespace {

// Asks `gate` for the memory converting `level` will need, from its
// header, before anything is inflated: false when it is not admitted.
// `*afresh`: whether it takes most of the room (MemoryGate), so that it is
// converted in a fresh process whatever `afresh` was.
bool admitted(MemoryGate& gate, std::span<const std::uint8_t> level, bool* afresh) {
  LevelHeader header;
  if (!header.DecodeFrom(level).ok()) return true;
  const std::uint64_t needed = conversionMemory(header, level.size());
  if (!gate.admit(needed)) return false;
  *afresh = *afresh || gate.takesMostOfTheRoom(needed);
  return true;
}

// Reads the whole level for a listing or a check, asking `gate` for what
// inflating it takes (about what a conversion takes); false when the level
// is not read whole or not admitted (`work->status` says why).
bool readWholeLevel(Env& env, const LevelJob& job, MemoryGate& gate, std::vector<std::uint8_t>* level,
                    LevelWork* work, bool* afresh) {
  work->status = readWholeFile(env, job.source(), level, &work->source);
  work->version = levelFileVersion(*level, level->size());
  if (work->status.ok() && !admitted(gate, *level, afresh)) work->status = Status::OutOfMemory(Stage::kReading);
  return work->status.ok();
}

}  // namespace

bool DiskSteps::refusedUnread(const LevelJob& job, LevelWork* work) {
  if (job.outputClimbsOut) {
    work->source = env_.stampOf(job.path);
    // Refused before anything is read: no "Converting...".
    work->status = Status(kCannotSave, Stage::kReading).setSystemError(pathFault(PathFault::kClimbsOut));
    return true;
  }
  if (mode_.outputs.place == OutputNaming::Place::kBeside && !job.outputPath) {
    // No output can be named after this file. One that cannot be read is
    // reported as such; what its header holds does not matter here.
    work->source = env_.stampOf(job.path);
    LevelHeader header;
    const Status readable = readLevelHeader(env_, job.source(), &header);
    work->status = readable.code() == kCannotOpen ? readable : NameTooShort();
    return true;
  }
  return false;
}

bool DiskSteps::sourceChanged(const LevelJob& job, const LevelWork& work) {
  return work.readAgainAtTurn || env_.stampOf(job.path) != work.source;
}

std::string DiskSteps::fileAt(const std::string& outputPath) {
  OutputTarget target;
  if (!env_.inspectOutput(outputPath, &target).ok() || target.path.empty()) return outputPath;
  return target.path;
}

namespace {

// Converts a level's bytes: here, or afresh (fresh_conversion.h).
using Converter = std::function<Conversion(std::vector<std::uint8_t>&& level124, bool afresh)>;

// Reads a level and converts it with `convert`, afresh when `afresh` says
// so or the level takes most of the room. On a worker the level is read
// from the folder the worker holds (readLevelFile): its stamp is compared
// with its path's at its turn (sourceChanged). The calling thread, which
// also reads levels at their turn, holds none.
LevelWork readAndConvert(Env& env, const LevelJob& job, MemoryGate& gate, bool afresh, const Converter& convert) {
  LevelWork work;
  std::vector<std::uint8_t> level124;
  work.status = readLevelFile(env, job.source(), &level124, &work.source);
  if (work.source) {
    work.readAgainAtTurn = env.stampMayHideChanges(*work.source);
    work.version = levelFileVersion(level124, work.source->size);
  }
  if (!work.status.ok()) return work;
  if (!admitted(gate, level124, &afresh)) {
    work.status = Status::OutOfMemory(Stage::kReading);
    return work;
  }
  Conversion converted = convert(std::move(level124), afresh);
  work.convertedAfresh = afresh;
  work.status = converted.outcome;
  work.level123 = std::move(converted.level123);
  work.substitutions = std::move(converted.substitutions);
  return work;
}

class NoGate final : public MemoryGate {
 public:
  bool admit(std::uint64_t) override { return true; }
};

}  // namespace

LevelWork ConvertSteps::convertLevelOf(const LevelJob& job, MemoryGate& gate, bool mayBeHeld, bool afresh) {
  LevelWork work;
  if (refusedUnread(job, &work)) return work;
  // A re-run: an output beside the level, or in the folder of outputs,
  // that holds this conversion already is found by inflating it, not by
  // deflating the level.
  const bool heldMayBe = mayBeHeld && job.outputPath && !inPlace();
  std::vector<std::uint8_t> output;
  std::optional<FileStamp> outputStamp;
  const auto readOutput = [&] {
    return readWholeFile(env_, job.output(), &output, &outputStamp).ok() && outputStamp &&
           output.size() == outputStamp->size;
  };
  bool held = false;
  work = readAndConvert(env_, job, gate, afresh, [&](std::vector<std::uint8_t>&& level124, bool inFreshProcess) {
    Conversion converted;
    if (inFreshProcess) {
      // The output is read first, for the fresh process to compare.
      const bool outputRead = heldMayBe && readOutput();
      FreshRequest request{FreshWork::kConvert, mode_.conversion, level124.size(), std::nullopt};
      if (outputRead) request.outputSize = output.size();
      converted = convertInFreshProcess(
          request, std::move(level124),
          outputRead ? std::optional<std::span<const std::uint8_t>>(output) : std::nullopt);
    } else {
      HeldCheck heldCheck;
      if (heldMayBe) {
        heldCheck = [&](const UnpackedLevel123& level) { return readOutput() && holdsConversion(output, level); };
      }
      converted = convertLevel(std::move(level124), mode_.conversion, ConversionOutput::kLevel, heldCheck);
    }
    held = converted.heldAlready;
    return converted;
  });
  if (work.status.ok() && held) work.heldOutput = outputStamp;
  return work;
}

void ConvertSteps::prepare(const LevelJob& job, LevelWork& work) {
  if (!work.status.ok() || !job.outputPath || !work.source || work.heldOutput) return;
  // An output that holds this conversion already is left as it is, with
  // no file made beside it. (Only an output of the conversion's length is
  // opened to see: another level's file is not held open while an earlier
  // level may be renamed over it.)
  const std::optional<FileStamp> existing = env_.stampOf(job.output().text);
  if (existing && existing->size == work.level123.size()) {
    const Status check = checkOutput(env_, job.output(), *work.source, inPlace(), work.level123);
    if (!check.ok() || outputChangeOf(check) == OutputChange::kUpToDate) return;
  }
  work.prepared = env_.prepareReplacement(job.output(), work.level123, work.source->mode);
}

Status ConvertSteps::write(const LevelJob& job, const LevelWork& work, PlacingStep* placing) {
  if (!job.outputPath || !work.source) return Status::OK();
  const FilePath output = job.output();
  if (!mode_.outputs.folder.empty()) {
    // The output's folder, in the folder of outputs, is made when the
    // level is written.
    const std::size_t nameAt = fileNameStart(output.text);
    if (nameAt > 0) {
      const Status made = env_.createFolders(FilePath(output.text.substr(0, nameAt), output.named));
      if (!made.ok()) return made;
    }
  }
  if (inPlace()) {
    return writeLevel(env_, output, work.level123, *work.source, true, work.prepared.get(), nullptr, placing);
  }
  const std::string source = env_.identity(job.path);
  if (writtenUnderAnotherName(output.text, source)) return OutputTaken();
  if (work.heldOutput) {
    // Still the file that held the conversion: left as it is, no write.
    OutputTarget target;
    if (env_.inspectOutput(output, &target).ok() && target.exists && target.stamp == *work.heldOutput) {
      if (written_.holds(target.stamp, *work.source)) return OutputTaken();
      written_.makeRoom();
      writtenNames_.try_emplace(nameOrderKey(output.text), output.text, source);
      written_.add(target.stamp, *work.source);
      return Converted(OutputChange::kUpToDate);
    }
    // Changed since: the level is converted whole, and written.
    NoGate gate;
    const LevelWork again = convertLevelOf(job, gate, false, false);
    return again.status.ok() ? write(job, again, placing) : again.status;
  }
  written_.makeRoom();
  // Noted before the write, so that nothing allocates once the level is
  // written; forgotten again if it is not.
  const auto [named, added] = writtenNames_.try_emplace(nameOrderKey(output.text), output.text, source);
  const Status status =
      writeLevel(env_, output, work.level123, *work.source, false, work.prepared.get(), &written_, placing);
  if (status.ok()) {
    if (const std::optional<FileStamp> written = env_.stampOf(output.text)) written_.add(*written, *work.source);
  } else if (added) {
    writtenNames_.erase(named);
  }
  return status;
}

LevelWork DryRunSteps::convertHereOrAfresh(const LevelJob& job, MemoryGate& gate, bool afresh) {
  LevelWork work;
  if (refusedUnread(job, &work)) return work;
  return readAndConvert(env_, job, gate, afresh, [&](std::vector<std::uint8_t>&& level124, bool inFreshProcess) {
    if (inFreshProcess) {
      const FreshRequest request{FreshWork::kConvert, mode_.conversion, level124.size(), std::nullopt};
      return convertInFreshProcess(request, std::move(level124), std::nullopt);
    }
    return convertLevel(std::move(level124), mode_.conversion);
  });
}

Status DryRunSteps::write(const LevelJob& job, const LevelWork& work, PlacingStep* /*placing*/) {
  if (!job.outputPath || !work.source) return Status::OK();
  // The output is one that would be written, new or replaced, or refused
  // as the run would refuse it. Two levels meet at one output when their
  // outputs are one file.
  const FilePath output = job.output();
  Status status = checkOutput(env_, output, *work.source, inPlace(), work.level123, &written_);
  if (!status.ok()) return status;
  // What the levels before this one would have written: a level named
  // twice would find its own conversion (in place, a 1.23 level).
  const std::string source =
      mode_.outputs.folder.empty() ? env_.identity(job.path) : job.path + "\n" + std::to_string(predicted_.size());
  const auto [at, added] = predicted_.try_emplace(env_.identity(output.text), source);
  if (added) return status;
  if (at->second != source) return OutputTaken();
  return inPlace() ? Status::NotVersion124(kVersion123) : Converted(OutputChange::kUpToDate);
}

LevelWork ListSteps::describe(const LevelJob& job, MemoryGate& gate, bool afresh) {
  LevelWork work;
  if (refusedUnread(job, &work)) return work;
  std::vector<std::uint8_t> level;
  if (readWholeLevel(env_, job, gate, &level, &work, &afresh)) {
    const FreshRequest request{FreshWork::kDescribe, mode_.conversion, level.size(), std::nullopt};
    Conversion listed = afresh ? convertInFreshProcess(request, std::move(level), std::nullopt)
                               : convertLevel(level, mode_.conversion, ConversionOutput::kFactsOnly);
    work.convertedAfresh = afresh;
    work.listing = std::make_unique<LevelSummary>(std::move(listed.facts));
    work.status = work.listing->outcome;
    work.substitutions = std::move(listed.substitutions);
  } else {
    work.listing = std::make_unique<LevelSummary>();
    work.listing->outcome = work.status;
  }
  return work;
}

LevelWork TestSteps::check(const LevelJob& job, MemoryGate& gate, bool afresh) {
  LevelWork work;
  std::vector<std::uint8_t> level;
  if (!readWholeLevel(env_, job, gate, &level, &work, &afresh)) return work;
  if (afresh) {
    const FreshRequest request{FreshWork::kCheck, mode_.conversion, level.size(), std::nullopt};
    work.status = convertInFreshProcess(request, std::move(level), std::nullopt).outcome;
    work.convertedAfresh = true;
  } else {
    work.status = checkLevelFile(level);
  }
  return work;
}

std::unique_ptr<DiskSteps> makeDiskSteps(Env& env, const StepsMode& mode) {
  switch (mode.operation) {
    case Operation::kConvert:
      return std::make_unique<ConvertSteps>(env, mode);
    case Operation::kDryRun:
      return std::make_unique<DryRunSteps>(env, mode);
    case Operation::kList:
      return std::make_unique<ListSteps>(env, mode);
    case Operation::kTest:
      return std::make_unique<TestSteps>(env, mode);
  }
  return std::make_unique<ConvertSteps>(env, mode);
}

bool DiskSteps::writtenUnderAnotherName(const std::string& output, const std::string& source) const {
  const auto found = writtenNames_.find(nameOrderKey(output));
  if (found == writtenNames_.end() || found->second.first == output) return false;
  const bool anotherLevel = !mode_.outputs.folder.empty() || found->second.second != source;
  return anotherLevel && env_.oneFile(found->second.first, output);
}

}  // namespace tqm
