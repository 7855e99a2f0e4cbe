#include "app/batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "app/file_identity.h"
#include "app/level_job.h"

namespace tqm {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Levels done and waiting for those before them, beyond the ones in work.
constexpr std::size_t kFinishedAhead = 2;

// For each level, the last level before it that touches one of its files
// (its source or its output), or kNone.
std::vector<std::size_t> findPredecessors(const std::vector<LevelJob>& jobs) {
  std::vector<std::size_t> predecessors(jobs.size(), kNone);
  std::unordered_map<std::string, std::size_t> lastToucher;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::vector<std::string> files = {fileIdentity(jobs[i].path)};
    if (jobs[i].outputPath) files.push_back(fileIdentity(*jobs[i].outputPath));
    for (const std::string& file : files) {
      const auto [at, inserted] = lastToucher.try_emplace(file, i);
      if (!inserted) {
        if (at->second != i && (predecessors[i] == kNone || at->second > predecessors[i])) {
          predecessors[i] = at->second;
        }
        at->second = i;
      }
    }
  }
  return predecessors;
}

class Batch {
 public:
  Batch(std::vector<LevelJob> jobs, unsigned workers) : jobs_(std::move(jobs)), workers_(workers) {}

  bool run() {
    const std::vector<std::size_t> predecessors = findPredecessors(jobs_);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers_; ++i) threads.emplace_back([this] { work(); });
    bool allConverted = true;
    const std::size_t window = workers_ + kFinishedAhead;
    std::size_t dispatched = 0;
    for (std::size_t next = 0; next < jobs_.size(); ++next) {
      LevelWork done;
      {
        std::unique_lock lock(mutex_);
        // A level starts once every level before it that touches one of its
        // files is finished, and while the window has room.
        while (dispatched < jobs_.size() && dispatched - next < window &&
               (predecessors[dispatched] == kNone || predecessors[dispatched] < next)) {
          queue_.push_back(dispatched++);
          workReady_.notify_one();
        }
        resultReady_.wait(lock, [&] { return results_.contains(next); });
        done = std::move(results_.at(next));
        results_.erase(next);
      }
      allConverted = finishLevel(jobs_[next], std::move(done)) && allConverted;
    }
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads) thread.join();
    return allConverted;
  }

 private:
  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        index = queue_.front();
        queue_.pop_front();
      }
      LevelWork done = doLevelWork(jobs_[index]);
      {
        const std::lock_guard lock(mutex_);
        results_.emplace(index, std::move(done));
      }
      resultReady_.notify_one();
    }
  }

  const std::vector<LevelJob> jobs_;
  const unsigned workers_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::deque<std::size_t> queue_;
  std::map<std::size_t, LevelWork> results_;
  bool stopping_ = false;
};

}  // namespace

bool convertBatch(const std::vector<std::string>& levels, const std::optional<std::string>& suffix, bool dryRun,
                  unsigned jobs) {
  std::vector<LevelJob> levelJobs;
  levelJobs.reserve(levels.size());
  for (const std::string& path : levels) levelJobs.push_back(makeLevelJob(path, suffix, dryRun));
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), levels.size()));
  return Batch(std::move(levelJobs), workers).run();
}

}  // namespace tqm
