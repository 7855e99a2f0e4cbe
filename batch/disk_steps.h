// The batch's steps on real files: read and convert a level, see whether
// its source changed, write it (or check, in a dry run, that it could be).
#pragma once

#include <map>
#include <string>

#include "batch/batch.h"
#include "batch/batch_mode.h"
#include "files/env.h"
#include "files/level_files.h"

namespace tqm {

class DiskSteps final : public LevelSteps {
 public:
  DiskSteps(Env& env, const BatchMode& mode)
      : env_(env), mode_(mode), written_(/*sameSourceIsSameLevel=*/mode.outputs.folder.empty()) {}

  LevelWork convert(const LevelJob& job, MemoryGate& gate) override { return convertLevelOf(job, gate, true); }
  void prepare(const LevelJob& job, LevelWork& work) override;
  bool sourceChanged(const LevelJob& job, const LevelWork& work) override;
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* placing) override;
  std::string identity(const std::string& path) override { return env_.identity(path); }

  // The file an output path names once its links are followed: the file a
  // level written there went to.
  std::string fileAt(const std::string& outputPath);

 private:
  // convert, where `mayBeHeld` lets an output that holds the conversion
  // already spare the deflating.
  LevelWork convertLevelOf(const LevelJob& job, MemoryGate& gate, bool mayBeHeld);
  bool inPlace() const;
  // Whether an earlier level wrote `output` under another spelling of its
  // name, for another source (or, in a folder of outputs, at all).
  bool writtenUnderAnotherName(const std::string& output, const std::string& source) const;
  static std::string withoutCase(const std::string& path);

  Env& env_;
  const BatchMode& mode_;
  // Used by the calling thread alone (write): the outputs written so far,
  // and in a dry run those that would be, by identity, with their sources'.
  OutputsWritten written_;
  // The outputs written so far by their paths without letter case, with
  // the path written and the source's identity: where a file system blind
  // to case renumbers its files, two spellings of one output are found
  // through these.
  std::map<std::string, std::pair<std::string, std::string>> writtenNames_;
  std::map<std::string, std::string> predicted_;
};

}  // namespace tqm
