#include "batch/batch_mode.h"

#include <unordered_set>

namespace tqm {

std::vector<LevelJob> makeJobs(const std::vector<std::string>& levels, const std::vector<std::string>& relative,
                               const BatchMode& mode) {
  std::vector<LevelJob> jobs;
  jobs.reserve(levels.size());
  std::unordered_set<std::string> outputs;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    LevelJob job{levels[i], mode.outputs.outputFor(levels[i], relative[i])};
    // Outputs gathered in one folder can meet; beside their sources, or in
    // place, a level that names an output twice is the same level.
    if (!mode.outputs.folder.empty() && job.outputPath) job.outputTaken = !outputs.insert(*job.outputPath).second;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace tqm
