// How a batch runs, as one value: where each level's output goes, whether
// anything is written, how many levels are converted at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/batch.h"

namespace tqm {

struct BatchMode {
  enum class Destination {
    kNowhere,  // a dry run without -s or -i: no output path is made or checked
    kBeside,   // NAME + suffix + .tqm beside the source
    kInPlace,  // the source's own path: the level replaces its source
  };
  Destination destination = Destination::kNowhere;
  std::string suffix;  // for kBeside
  bool dryRun = false;  // outputs are checked, nothing is written
  unsigned jobs = 1;
  bool quiet = false;    // only the levels that failed on standard output
  bool verbose = false;  // a line on standard error for each written level
  bool summary = false;  // the counts on standard error after the batch

  // The text the output names take after the source name, if they are made.
  std::optional<std::string> outputSuffix() const;
};

// One job a level, with its output path as `mode` makes it.
std::vector<LevelJob> makeJobs(const std::vector<std::string>& levels, const BatchMode& mode);

}  // namespace tqm
