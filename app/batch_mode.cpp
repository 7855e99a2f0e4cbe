/*
 * Turns a batch's destination into output paths: outputSuffix gives the text added after each
 * source name, and makeJobs pairs each level with the source's own path for in place, a name made
 * with that text beside it, or no output at all.
 */
#include "app/batch_mode.h"

#include "app/output_path.h"

namespace tqm {

std::optional<std::string> BatchMode::outputSuffix() const {
  switch (destination) {
    case Destination::kNowhere: return std::nullopt;
    case Destination::kBeside: return suffix;
    case Destination::kInPlace: return std::string();
  }
  // Reached only for a value outside the three enumerators, which gets no output name.
  return std::nullopt;
}

std::vector<LevelJob> makeJobs(const std::vector<std::string>& levels, const BatchMode& mode) {
  const std::optional<std::string> suffix = mode.outputSuffix();
  std::vector<LevelJob> jobs;
  jobs.reserve(levels.size());
  for (const std::string& path : levels) {
    if (mode.destination == BatchMode::Destination::kInPlace) {
      // In place is the source's own path, whatever its name.
      jobs.push_back({path, path});
    } else {
      jobs.push_back({path, suffix ? makeOutputPath(path, *suffix) : std::nullopt});
    }
  }
  return jobs;
}

}  // namespace tqm
