#include "batch/batch_mode.h"

#include <optional>
#include <string>
#include <utility>

#include "batch/worker_thread.h"
#include "report/paths.h"

namespace tqm {

std::vector<LevelJob> makeJobs(WalkedLevels levels, const BatchMode& mode) {
  const OutputNaming& outputs = mode.steps.outputs;
  std::vector<LevelJob> jobs(levels.paths.size());
  // A long batch's jobs are made in parts on the jobs' threads; each
  // level's walked strings are let go there as well.
  runInParts(jobs.size(), mode.jobs, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      LevelJob& job = jobs[i];
      job.outputPath = outputs.outputFor(levels.paths[i], levels.relative[i]);
      job.path = std::move(levels.paths[i]);
      job.pathNamed = levels.named[i];
      if (!outputs.folder.empty() && levels.relative[i].empty()) {
        job.outputPath.reset();
        job.outputClimbsOut = true;
      } else if (!outputs.folder.empty()) {
        // Below the folder of outputs every output lies below what was named.
        job.outputNamed = outputs.folder.size();
      } else if (job.outputPath && job.pathNamed < fileNameStart(job.path)) {
        // Beside a level a walk found (or in its place): in its folder, below
        // what was named.
        job.outputNamed = job.pathNamed;
      }
      levels.relative[i] = std::string();
    }
  });
  return jobs;
}

}  // namespace tqm
