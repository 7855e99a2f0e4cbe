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

// What a run does with each level, as one value.
enum class Operation {
  kConvert,  // convert and write
  kDryRun,   // convert, check each output, write nothing (-n)
  kList,     // read and describe each level without deflating (-l), outputs checked as -n does
  kTest,     // check each level whole (-t)
};

// What the steps need.
struct StepsMode {
  Operation operation = Operation::kConvert;
  OutputNaming outputs;          // where each level's output goes
  ConversionOptions conversion;  // what every conversion is asked (--map)
};

// What the report needs.
struct ReportMode {
  Operation operation = Operation::kConvert;
  bool quiet = false;    // only the levels that failed on standard output
  bool verbose = false;  // a line on standard error for each written level
  bool summary = false;  // the counts on standard error after the batch
  bool json = false;     // JSON Lines on standard output instead of the lines
  // Outputs are checked and nothing is written (-n, -l).
  bool dryRun() const { return operation == Operation::kDryRun || operation == Operation::kList; }
};

// How a batch runs, as one value: the steps', the report's, and how many
// levels are converted at once.
struct BatchMode {
  StepsMode steps;
  ReportMode report;
  unsigned jobs = 1;
};

// One job a level, with its output path as `mode` names it.
std::vector<LevelJob> makeJobs(WalkedLevels levels, const BatchMode& mode);

}  // namespace tqm
