#include "batch/batch_mode.h"

#include <optional>
#include <string>
#include <utility>

#include "report/paths.h"

namespace tqm {

std::vector<LevelJob> makeJobs(WalkedLevels levels, const BatchMode& mode) {
  std::vector<LevelJob> jobs;
  jobs.reserve(levels.paths.size());
  for (std::size_t i = 0; i < levels.paths.size(); ++i) {
    std::optional<std::string> output = mode.steps.outputs.outputFor(levels.paths[i], levels.relative[i]);
    LevelJob job{std::move(levels.paths[i]), std::move(output)};
    job.pathNamed = levels.named[i];
    if (!mode.steps.outputs.folder.empty() && levels.relative[i].empty()) {
      job.outputPath.reset();
      job.outputClimbsOut = true;
    } else if (!mode.steps.outputs.folder.empty()) {
      // Below the folder of outputs every output lies below what was named.
      job.outputNamed = mode.steps.outputs.folder.size();
    } else if (job.outputPath && job.pathNamed < fileNameStart(job.path)) {
      // Beside a level a walk found (or in its place): in its folder, below
      // what was named.
      job.outputNamed = job.pathNamed;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace tqm
