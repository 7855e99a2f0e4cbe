#include "batch/batch_mode.h"

namespace tqm {

std::vector<LevelJob> makeJobs(const std::vector<std::string>& levels, const BatchMode& mode) {
  std::vector<LevelJob> jobs;
  jobs.reserve(levels.size());
  for (const std::string& path : levels) jobs.push_back({path, mode.outputs.outputFor(path)});
  return jobs;
}

}  // namespace tqm
