// How a batch runs, as one value: where each level's output goes, whether
// anything is written, how many levels are converted at once.
#pragma once

#include <string>
#include <vector>

#include "batch/batch.h"
#include "files/folder_walk.h"
#include "level/version_conversion.h"
#include "report/output_names.h"

namespace tqm {

struct BatchMode {
  OutputNaming outputs;  // where each level's output goes
  bool dryRun = false;   // outputs are checked, nothing is written
  bool test = false;     // each level is checked whole (-t), nothing is converted
  bool list = false;     // each level is read and summarized (-l), in a dry run
  unsigned jobs = 1;
  bool quiet = false;            // only the levels that failed on standard output
  bool verbose = false;          // a line on standard error for each written level
  bool summary = false;          // the counts on standard error after the batch
  bool json = false;             // JSON Lines on standard output instead of the lines
  ConversionOptions conversion;  // what every conversion is asked (--map)
};

// One job a level, with its output path as `mode` names it.
std::vector<LevelJob> makeJobs(const WalkedLevels& levels, const BatchMode& mode);

}  // namespace tqm
