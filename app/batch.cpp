#include "app/batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace tqm {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Levels done and waiting for those before them, beyond the ones in work:
// enough for small levels to be written well ahead of their turn, and no
// more than about this many bytes of converted levels.
constexpr std::size_t kFinishedAhead = 8;
constexpr std::size_t kFinishedBytes = 8 << 20;

// For each level, the last level before it that touches one of its files
// (its source or its output), or kNone.
std::vector<std::size_t> findPredecessors(const std::vector<LevelJob>& levels, LevelSteps& steps) {
  std::vector<std::size_t> predecessors(levels.size(), kNone);
  std::unordered_map<std::string, std::size_t> lastToucher;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::vector<std::string> files = {steps.identity(levels[i].path)};
    if (levels[i].outputPath) files.push_back(steps.identity(*levels[i].outputPath));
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

LevelWork convertOrReport(LevelSteps& steps, const LevelJob& job) {
  try {
    return steps.convert(job);
  } catch (const std::bad_alloc&) {
    LevelWork work;
    work.status = Status::OutOfMemory(Stage::kReading);
    return work;
  }
}

class Batch {
 public:
  Batch(const std::vector<LevelJob>& levels, LevelSteps& steps)
      : levels_(levels), steps_(steps), predecessors_(findPredecessors(levels, steps)) {}

  void run(unsigned jobs, const std::function<void(std::size_t, const Status&)>& finished) {
    startWorkers(std::min<std::size_t>(std::max(jobs, 1u), levels_.size()));
    for (std::size_t next = 0; next < levels_.size(); ++next) {
      const Status status = finish(next, awaitWork(next));
      bool flushesDue = false;
      {
        const std::lock_guard lock(mutex_);
        ++written_;
        flushesDue = !unflushed_.empty();
      }
      // Idle workers may now finish the flushes of levels written ahead.
      if (flushesDue) workReady_.notify_all();
      finished(next, status);
    }
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  // As many workers as the system gives, up to `wanted`.
  void startWorkers(std::size_t wanted) {
    threads_.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }

  // Hands levels to the workers while the window has room; a level starts
  // once every level before it that touches one of its files is finished.
  void dispatch(std::size_t next) {
    const std::size_t window = threads_.size() + kFinishedAhead;
    while (dispatched_ < levels_.size() && dispatched_ - next < window && finishedBytes_ < kFinishedBytes &&
           (predecessors_[dispatched_] == kNone || predecessors_[dispatched_] < next)) {
      queue_.push_back(dispatched_++);
      workReady_.notify_one();
    }
  }

  LevelWork awaitWork(std::size_t next) {
    std::unique_lock lock(mutex_);
    turn_ = next;
    for (;;) {
      dispatch(next);
      if (const auto found = results_.find(next); found != results_.end()) {
        LevelWork work = std::move(found->second);
        finishedBytes_ -= work.level123.size();
        results_.erase(found);
        unflushed_.erase(next);
        return work;
      }
      if (threads_.empty()) {
        // No worker: the level is converted here.
        queue_.clear();
        lock.unlock();
        return convertOrReport(steps_, levels_[next]);
      }
      resultReady_.wait(lock);
    }
  }

  Status finish(std::size_t next, LevelWork work) {
    const LevelJob& job = levels_[next];
    if (steps_.sourceChanged(job, work)) work = convertOrReport(steps_, job);
    Status status = work.status.ok() ? steps_.write(job, work) : work.status;
    if (status.isResourceShortage() && !threads_.empty()) {
      // Others held memory or descriptors meanwhile: try again alone.
      work = LevelWork{};
      waitAloneAt(next);
      work = convertOrReport(steps_, job);
      status = work.status.ok() ? steps_.write(job, work) : work.status;
    }
    return status;
  }

  // Stops handing out levels, waits for the workers to finish what they
  // have, and forgets every result after `next`: those levels are converted
  // again at their turn.
  void waitAloneAt(std::size_t next) {
    std::unique_lock lock(mutex_);
    queue_.clear();
    idle_.wait(lock, [&] { return busy_ == 0; });
    results_.clear();
    unflushed_.clear();
    finishedBytes_ = 0;
    dispatched_ = next + 1;
  }

  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] { return stopping_ || !queue_.empty() || flushDue() != kNone; });
        if (queue_.empty() && !stopping_) {
          flushAhead(lock, flushDue());
          continue;
        }
        if (queue_.empty()) return;
        index = queue_.front();
        queue_.pop_front();
        ++busy_;
      }
      LevelWork done = convertOrReport(steps_, levels_[index]);
      bool ahead = false;
      {
        const std::lock_guard lock(mutex_);
        ahead = index != turn_;
      }
      // A level whose turn has come is written by the calling thread now;
      // one that waits for others is written ahead here, if memory allows.
      if (ahead) {
        try {
          steps_.prepare(levels_[index], done);
        } catch (const std::bad_alloc&) {
          done.prepared = nullptr;
        }
      }
      {
        const std::lock_guard lock(mutex_);
        finishedBytes_ += done.level123.size();
        if (done.prepared) unflushed_.emplace(index, written_);
        results_.insert_or_assign(index, std::move(done));
        --busy_;
      }
      resultReady_.notify_one();
      idle_.notify_one();
    }
  }

  // The first level written ahead whose flush is not finished and that
  // waited for another level's write since (whose folder flush also put
  // its blocks on the disk's books, so that its own flush is short); kNone
  // when there is none.
  std::size_t flushDue() const {
    for (const auto& [index, writtenBefore] : unflushed_) {
      if (writtenBefore < written_) return index;
    }
    return kNone;
  }

  // With no level to convert, a worker finishes the flush of a level
  // written ahead, so that its turn need not wait for it. The level is out
  // of results_ meanwhile, and its turn waits for the flush.
  void flushAhead(std::unique_lock<std::mutex>& lock, std::size_t index) {
    unflushed_.erase(index);
    const auto found = results_.find(index);
    if (found == results_.end()) return;
    LevelWork work = std::move(found->second);
    results_.erase(found);
    ++busy_;
    lock.unlock();
    work.prepared->finishFlush();
    lock.lock();
    results_.insert_or_assign(index, std::move(work));
    --busy_;
    resultReady_.notify_one();
    idle_.notify_one();
  }

  const std::vector<LevelJob>& levels_;
  LevelSteps& steps_;
  const std::vector<std::size_t> predecessors_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::condition_variable idle_;
  std::deque<std::size_t> queue_;
  std::map<std::size_t, LevelWork> results_;
  // Levels in results_ written ahead and not yet flushed, with the number
  // of levels written before them.
  std::map<std::size_t, std::size_t> unflushed_;
  // Levels the calling thread has written (or failed).
  std::size_t written_ = 0;
  std::size_t dispatched_ = 0;
  std::size_t busy_ = 0;
  // The level the calling thread waits for or finishes.
  std::size_t turn_ = 0;
  // The converted bytes of the levels in results_.
  std::size_t finishedBytes_ = 0;
  bool stopping_ = false;
};

}  // namespace

void runBatch(const std::vector<LevelJob>& levels, unsigned jobs, LevelSteps& steps,
              const std::function<void(std::size_t index, const Status&)>& finished) {
  Batch(levels, steps).run(jobs, finished);
}

}  // namespace tqm
