// The batch's steps on real files, one set an operation (as Ninja keeps its
// dry run as a runner of its own): converting and writing, a dry run that
// checks each output, a listing, a check. They share what they know of the
// outputs met so far.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "batch/batch.h"
#include "batch/batch_mode.h"
#include "files/env.h"
#include "files/level_files.h"

namespace tqm {

// What every operation's steps share: the source's checks, the outputs met
// so far, and the refusals made before a level is read.
class DiskSteps : public LevelSteps {
 public:
  DiskSteps(Env& env, const StepsMode& mode)
      : env_(env), mode_(mode), written_(/*sameSourceIsSameLevel=*/mode.outputs.folder.empty()) {}

  bool sourceChanged(const LevelJob& job, const LevelWork& work) override;
  std::unique_ptr<FolderHold> holdFolders() override { return env_.holdFolders(); }
  std::string identity(const std::string& path) override { return env_.identity(path); }
  std::vector<std::string> identities(std::span<const std::string_view> paths) override {
    return env_.identities(paths);
  }

  // The file an output path names once its links are followed: the file a
  // level written there went to.
  std::string fileAt(const std::string& outputPath);

 protected:
  // A level refused before it is read (its place below the folder of
  // outputs, a name too short to name an output after): true, with `*work`
  // holding the refusal.
  bool refusedUnread(const LevelJob& job, LevelWork* work);
  bool inPlace() const { return mode_.outputs.place == OutputNaming::Place::kInPlace; }
  // Whether an earlier level wrote `output` under another spelling of its
  // name, for another source (or, in a folder of outputs, at all).
  bool writtenUnderAnotherName(const std::string& output, const std::string& source) const;

  Env& env_;
  const StepsMode& mode_;
  // Used by the calling thread alone (write): the outputs written so far,
  // and in a dry run those that would be, by identity, with their sources'.
  OutputsWritten written_;
  // The outputs written so far by their paths without letter case, with
  // the path written and the source's identity: where a file system blind
  // to case renumbers its files, two spellings of one output are found
  // through these.
  std::map<std::u32string, std::pair<std::string, std::string>> writtenNames_;
};

// Converting and writing: the level read, converted (not deflated where its
// output holds the conversion already), written ahead and put in place.
class ConvertSteps final : public DiskSteps {
 public:
  using DiskSteps::DiskSteps;
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override { return convertLevelOf(job, gate, true, false); }
  LevelWork convertAfresh(const LevelJob& job, MemoryGate& gate) override {
    return convertLevelOf(job, gate, true, true);
  }
  void prepare(const LevelJob& job, LevelWork& work) override;
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* placing) override;

 private:
  // convert, where `mayBeHeld` lets an output that holds the conversion
  // already spare the deflating, and `afresh` converts in a fresh process.
  LevelWork convertLevelOf(const LevelJob& job, MemoryGate& gate, bool mayBeHeld, bool afresh);
};

// A dry run: each level converted, its output checked as the run checks
// it, nothing written; a listing reads and describes each level instead of
// converting it, and checks its output the same way.
class DryRunSteps : public DiskSteps {
 public:
  using DiskSteps::DiskSteps;
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override { return convertHereOrAfresh(job, gate, false); }
  LevelWork convertAfresh(const LevelJob& job, MemoryGate& gate) override {
    return convertHereOrAfresh(job, gate, true);
  }
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* placing) override;

 private:
  LevelWork convertHereOrAfresh(const LevelJob& job, MemoryGate& gate, bool afresh);

  // The outputs the levels before would have written, by identity, with
  // their sources'.
  std::map<std::string, std::string> predicted_;
};

class ListSteps final : public DryRunSteps {
 public:
  using DryRunSteps::DryRunSteps;
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override { return describe(job, gate, false); }
  LevelWork convertAfresh(const LevelJob& job, MemoryGate& gate) override { return describe(job, gate, true); }
  // A listing says what the file was when it was read.
  bool sourceChanged(const LevelJob&, const LevelWork&) override { return false; }

 private:
  LevelWork describe(const LevelJob& job, MemoryGate& gate, bool afresh);
};

// A check: each level read whole and checked; no output.
class TestSteps final : public DiskSteps {
 public:
  using DiskSteps::DiskSteps;
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override { return check(job, gate, false); }
  LevelWork convertAfresh(const LevelJob& job, MemoryGate& gate) override { return check(job, gate, true); }
  bool sourceChanged(const LevelJob&, const LevelWork&) override { return false; }
  Status write(const LevelJob&, const LevelWork&, PlacingStep*) override { return Status::OK(); }

 private:
  LevelWork check(const LevelJob& job, MemoryGate& gate, bool afresh);
};

// The steps of `mode`'s operation.
std::unique_ptr<DiskSteps> makeDiskSteps(Env& env, const StepsMode& mode);

}  // namespace tqm
