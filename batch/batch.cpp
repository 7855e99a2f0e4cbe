#include "batch/batch.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "batch/memory_reuse.h"
#include "batch/worker_thread.h"
#include "batch/write_ahead.h"
#include "report/outcome_codes.h"

namespace tqm {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Levels done and waiting for those before them, beyond the ones in work:
// enough for small levels to be written well ahead of their turn, and no
// more than about this many bytes of converted levels.
constexpr std::size_t kFinishedAhead = 8;
constexpr std::size_t kFinishedBytes = 8 << 20;
// About what handing a level to a worker and its result back costs: two
// threads woken, several times over.
constexpr std::chrono::steady_clock::duration kWorthAWorker = std::chrono::microseconds(50);
// How many levels a worker takes at once where levels are not worth a
// worker each: one hand-over, one wake at most, for several of them.
constexpr std::size_t kRunLength = 4;

// steps.identities() of `paths`, the parts of a long list looked up on up
// to `jobs` threads at once, each part's put in its place as it is done.
std::vector<std::string> identitiesOf(std::span<const std::string_view> paths, unsigned jobs, LevelSteps& steps) {
  std::vector<std::string> all(paths.size());
  runInParts(paths.size(), jobs, [&](std::size_t from, std::size_t to) {
    std::vector<std::string> found = steps.identities(paths.subspan(from, to - from));
    found.resize(to - from);
    std::move(found.begin(), found.end(), all.begin() + static_cast<std::ptrdiff_t>(from));
  });
  return all;
}

// For each level, the last level before it that touches one of its files
// (its source or its output), or kNone.
std::vector<std::size_t> findPredecessors(const std::vector<LevelJob>& levels, unsigned jobs, LevelSteps& steps) {
  std::vector<std::size_t> predecessors(levels.size(), kNone);
  // Each level's source, then its output if it has one.
  std::vector<std::string_view> paths;
  paths.reserve(2 * levels.size());
  for (const LevelJob& level : levels) {
    paths.push_back(level.path);
    if (level.outputPath) paths.push_back(*level.outputPath);
  }
  std::vector<std::string> files = identitiesOf(paths, jobs, steps);
  paths = {};
  // Each file met, by the place in `files` where it was first met (one
  // more; 0 is a free slot), found by its hash (open addressing); and the
  // last level to touch it, at that place in `lastToucher`.
  const std::size_t mask = std::bit_ceil(2 * files.size() + 1) - 1;
  std::vector<std::size_t> firstMet(mask + 1, 0);
  std::vector<std::size_t> lastToucher(files.size(), kNone);
  const std::hash<std::string> hash;
  std::size_t next = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t end = next + (levels[i].outputPath ? 2 : 1);
    for (; next < end; ++next) {
      std::size_t slot = hash(files[next]) & mask;
      while (firstMet[slot] != 0 && files[firstMet[slot] - 1] != files[next]) slot = (slot + 1) & mask;
      if (firstMet[slot] == 0) {
        firstMet[slot] = next + 1;
        lastToucher[next] = i;
        continue;
      }
      std::size_t& last = lastToucher[firstMet[slot] - 1];
      if (last != i && (predecessors[i] == kNone || last > predecessors[i])) predecessors[i] = last;
      last = i;
    }
  }
  // A long batch's identities are let go in parts as well.
  runInParts(files.size(), jobs, [&files](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) std::string().swap(files[i]);
  });
  return predecessors;
}

// Takes the lock, trying again a few times before sleeping for it: the
// batch holds it for a few instructions at a time, so it is usually free
// again sooner than a thread would sleep and be woken.
void lockSoon(std::unique_lock<std::mutex>& lock) {
  for (int tries = 0; tries < 64; ++tries) {
    if (lock.try_lock()) return;
  }
  lock.lock();
}

// What a step that ran out of memory gives: the level fails (or is tried
// again alone), the batch goes on.
LevelWork outOfMemory(Stage stage) {
  LevelWork work;
  work.status = Status::OutOfMemory(stage);
  return work;
}

class Batch {
 public:
  Batch(const std::vector<LevelJob>& levels, unsigned jobs, LevelSteps& steps, std::uint64_t memoryBudget,
        std::uint64_t afreshFrom)
      : levels_(levels),
        steps_(steps),
        // One level shares its files with no other.
        predecessors_(levels.size() > 1 ? findPredecessors(levels, jobs, steps)
                                        : std::vector<std::size_t>(levels.size(), kNone)),
        budget_(memoryBudget),
        afreshFrom_(afreshFrom),
        // One level needs no worker: the calling thread converts it.
        wantedWorkers_(levels.size() > 1 ? std::min<std::size_t>(std::max(jobs, 1u), levels.size()) : 0),
        // The window: every level in work or done ahead has a slot of its
        // own. Made here, before any worker starts; nothing of the batch's
        // bookkeeping allocates after.
        slots_(wantedWorkers_ + kFinishedAhead),
        writeAhead_(slots_.size()) {}

  ~Batch() { stopWorkers(); }

  void run(const LevelFinished& finished) {
    startWorkers();
    for (std::size_t next = 0; next < levels_.size(); ++next) {
      const LevelWork done = finish(next, awaitWork(next));
      finished(next, done);
    }
  }

 private:
  // The memory gate of one conversion: level `index` asks for the memory it
  // will need, and gives it back when its conversion returns.
  class Gate final : public MemoryGate {
   public:
    Gate(Batch& batch, std::size_t index, bool mayWait) : batch_(batch), index_(index), mayWait_(mayWait) {}
    ~Gate() override { batch_.release(held_); }
    bool admit(std::uint64_t bytes) override {
      if (!batch_.admit(index_, bytes, mayWait_)) {
        gaveWay_ = !mayWait_;
        return false;
      }
      held_ += bytes;
      return true;
    }
    // Whether the level was not admitted for it could not wait.
    bool gaveWay() const { return gaveWay_; }
    bool takesMostOfTheRoom(std::uint64_t bytes) const override { return bytes > batch_.afreshFrom_; }

   private:
    Batch& batch_;
    std::size_t index_;
    bool mayWait_;
    bool gaveWay_ = false;
    std::uint64_t held_ = 0;
  };

  // As many workers as the system gives, up to the jobs asked for.
  void startWorkers() {
    threads_.reserve(wantedWorkers_);
    for (std::size_t i = 0; i < wantedWorkers_; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }

  // Ends every worker; the calling thread converts alone until
  // restartWorkers.
  void stopWorkers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    memoryFreed_.notify_all();
    for (WorkerThread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Starts the workers again after a level tried alone. No level is handed
  // out meanwhile (taken_ == dispatched_), so no worker reads threads_
  // while it grows.
  void restartWorkers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = false;
    }
    startWorkers();
  }

  std::optional<LevelWork>& slotOf(std::size_t index) { return slots_[index % slots_.size()]; }

  // Hands levels to the workers while the window has room; a level starts
  // once every level before it that touches one of its files is finished.
  // The levels handed out and not yet taken are [taken_, dispatched_).
  void dispatch(std::size_t next) {
    while (dispatched_ < levels_.size() && dispatched_ - next < slots_.size() && finishedBytes_ < kFinishedBytes &&
           (predecessors_[dispatched_] == kNone || predecessors_[dispatched_] < next)) {
      ++dispatched_;
      if (worthAWorker() || runWaits()) workReady_.notify_one();
    }
  }

  // Whether a run of cheap levels waits for a worker that may take it.
  bool runWaits() const {
    return dispatched_ - taken_ >= kRunLength && workersConverting_ + 1 < threads_.size();
  }

  LevelWork awaitWork(std::size_t next) {
    std::unique_lock lock(mutex_, std::defer_lock);
    lockSoon(lock);
    if (lastTurnCost_) {
      noteCost(*lastTurnCost_);
      --converting_;
      lastTurnCost_.reset();
    }
    if (next > 0) {
      writeAhead_.levelWritten();
      // Idle workers may now finish the flushes of levels written ahead.
      if (flushDue() != kNone) workReady_.notify_all();
    }
    turn_ = next;
    // The level whose turn it is may be waiting for memory.
    memoryFreed_.notify_all();
    for (;;) {
      dispatch(next);
      std::optional<LevelWork>& slot = slotOf(next);
      if (slot) {
        std::optional<LevelWork> work;
        work.swap(slot);
        writeAhead_.taken(next);
        finishedBytes_ -= work->level123.size();
        return std::move(*work);
      }
      if (threads_.empty()) {
        // No worker: the level is converted here.
        taken_ = dispatched_;
        lock.unlock();
        return convertedAtTurn(next);
      }
      if (taken_ == next && converting_ < threads_.size()) {
        // No worker has taken the level yet: it is converted here rather
        // than waited for, in the place of a worker. Small levels are done
        // faster than a thread wakes.
        ++taken_;
        ++converting_;
        const bool cheap = !worthAWorker();
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        LevelWork work = convertedAtTurn(next);
        const auto took = std::chrono::steady_clock::now() - start;
        if (cheap && took < kWorthAWorker) {
          // Workers keep a job for the calling thread meanwhile: what the
          // conversion took is noted at the next turn, under its lock.
          lastTurnCost_ = took;
          return work;
        }
        lockSoon(lock);
        noteCost(took);
        --converting_;
        const bool wake = worthAWorker();
        lock.unlock();
        if (wake) workReady_.notify_one();
        return work;
      }
      if (!worthAWorker() && taken_ < dispatched_ && converting_ < threads_.size()) {
        // The level is a worker's, and cheap levels wait behind it: one is
        // converted here meanwhile, as a worker would.
        const std::size_t index = taken_++;
        ++converting_;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        LevelWork work = convertGuarded(index, false, false);
        const auto took = std::chrono::steady_clock::now() - start;
        lockSoon(lock);
        noteCost(took);
        --converting_;
        keep(index, std::move(work));
        continue;
      }
      resultReady_.wait(lock);
    }
  }

  // A worker's hold on the folder of the levels it reads: none when memory
  // is short for it.
  std::unique_ptr<FolderHold> holdFolders() {
    try {
      return steps_.holdFolders();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // Puts level `index`, converted ahead of its turn, in its slot, with the
  // lock held; forgotten meanwhile (the batch went on alone), it is
  // converted again at its turn.
  void keep(std::size_t index, LevelWork work) {
    if (index >= dispatched_) return;
    finishedBytes_ += work.level123.size();
    writeAhead_.returned(index, work.prepared != nullptr);
    slotOf(index) = std::move(work);
  }

  // Converts level `index`; one that may not wait for memory (the calling
  // thread's, ahead of its turn) and would have is left for its turn.
  LevelWork convertGuarded(std::size_t index, bool afresh = false, bool mayWait = true) {
    try {
      Gate gate(*this, index, mayWait);
      LevelWork work = afresh ? steps_.convertAfresh(levels_[index], gate) : steps_.convert(levels_[index], gate);
      if (gate.gaveWay()) {
        work = LevelWork{};
        work.convertAtTurn = true;
      }
      return work;
    } catch (const std::bad_alloc&) {
      return outOfMemory(Stage::kReading);
    }
  }

  // Level `next` converted at its turn: what it was read from is what
  // its turn finds.
  LevelWork convertedAtTurn(std::size_t next) {
    LevelWork work = convertGuarded(next);
    work.readAtTurn = true;
    return work;
  }

  // Whether the level's source changed since it was read. A level read at
  // its turn and refused (nothing of it is written) is not looked at
  // again. One to be written is, even read at its turn: an exfat-fuse
  // daemon was seen to end, a few times in a hundred, when a level was
  // replaced in place right after it was read and closed, and never with
  // this look between the two.
  bool sourceChangedGuarded(const LevelJob& job, const LevelWork& work) {
    if (work.readAtTurn && !work.status.ok()) return false;
    try {
      return steps_.sourceChanged(job, work);
    } catch (const std::bad_alloc&) {
      return true;  // converted again at its turn, where a shortage is met as such
    }
  }

  Status writeGuarded(const LevelJob& job, const LevelWork& work, PlacingStep* placing) {
    if (!work.status.ok()) return work.status;
    try {
      return steps_.write(job, work, placing);
    } catch (const std::bad_alloc&) {
      return Status::OutOfMemory(Stage::kSaving);
    }
  }

  // Whether a failure is one to try again alone: for want of memory or
  // descriptors, or any failure to save while other levels were in work
  // (their files may hold the room a full drive lacks, whatever error the
  // drive gives for it).
  static bool worthTryingAlone(const Status& status) {
    return isResourceShortage(status) || status.code() == kCannotSave;
  }

  // Writes level `next` at its turn; what its work left, with its outcome
  // as the status and its converted bytes let go.
  LevelWork finish(std::size_t next, LevelWork work) {
    const LevelJob& job = levels_[next];
    if (work.convertAtTurn || sourceChangedGuarded(job, work)) {
      work = LevelWork{};
      work = convertGuarded(next);
    }
    PlacingStep placing;
    Status status = writeGuarded(job, work, &placing);
    // A level short of a resource is tried again alone, with the room one
    // level at a time has: no other level in work, and no worker, whose
    // stack and heap would take room -j 1 does not give them. Under an
    // address-space limit, a conversion short of memory here is tried again
    // afresh at every -j: what the heap keeps of earlier levels differs with
    // -j, a fresh process's does not (one converted afresh already is not).
    const bool shortOfMemory = isConversionShortOfMemory(status);
    const bool afresh = afreshFrom_ != kUnlimitedMemory && shortOfMemory;
    const bool tryAgain =
        afresh || (worthTryingAlone(status) && (othersInWork(next) || (isResourceShortage(status) && !threads_.empty())));
    if (tryAgain && !(shortOfMemory && work.convertedAfresh)) {
      work = LevelWork{};
      waitAloneAt(next);
      stopWorkers();
      afterWorkersIdle();
      work = convertGuarded(next, afresh);
      // A step begun by the first try (a rename whose folder flush
      // failed) lasts until the level's lines, whatever the second gives.
      PlacingStep again;
      status = writeGuarded(job, work, &again);
      if (again) placing = std::move(again);
      restartWorkers();
    }
    work.status = std::move(status);
    work.placing = std::move(placing);
    work.level123 = {};
    work.prepared = nullptr;
    return work;
  }

  // Whether a level other than `next` is handed out, in work or done ahead.
  bool othersInWork(std::size_t next) {
    const std::lock_guard lock(mutex_);
    return !threads_.empty() && (dispatched_ > next + 1 || busy_ > 0);
  }

  // Stops handing out levels, waits for the workers to finish what they
  // have, and forgets every result after `next`: those levels are converted
  // again at their turn.
  void waitAloneAt(std::size_t next) {
    std::unique_lock lock(mutex_);
    taken_ = dispatched_;
    // Levels waiting for memory give up: they are converted again later.
    goingAlone_ = true;
    memoryFreed_.notify_all();
    idle_.wait(lock, [&] { return busy_ == 0; });
    goingAlone_ = false;
    for (std::optional<LevelWork>& slot : slots_) slot.reset();
    writeAhead_.forgetAll();
    finishedBytes_ = 0;
    dispatched_ = next + 1;
    taken_ = dispatched_;
    lock.unlock();
  }

  // Gives the memory that idle workers' allocators keep back to the system,
  // so that a level tried alone has the room it would have at -j 1.
  static void afterWorkersIdle() { releaseFreedMemory(); }

  // Blocks until level `index` may take `bytes` more: while they fit the
  // budget beside what the levels in work and those done ahead hold, or,
  // for the level whose turn it is, once no other level holds any (a level
  // larger than the budget runs alone). False when the level is not to be
  // converted now after all (the batch goes on alone, or stops).
  bool admit(std::size_t index, std::uint64_t bytes, bool mayWait) {
    std::unique_lock lock(mutex_);
    const auto mayTake = [&] {
      const std::uint64_t inUse = reserved_ + finishedBytes_;
      return budget_ == kUnlimitedMemory || (inUse <= budget_ && bytes <= budget_ - inUse) ||
             (index == turn_ && reserved_ == 0);
    };
    const auto givesUp = [&] { return stopping_ || (goingAlone_ && index != turn_); };
    if (mayWait) memoryFreed_.wait(lock, [&] { return givesUp() || mayTake(); });
    if (!mayTake()) return false;
    reserved_ += bytes;
    return true;
  }

  void release(std::uint64_t bytes) {
    if (bytes == 0) return;
    {
      const std::lock_guard lock(mutex_);
      reserved_ -= bytes;
    }
    memoryFreed_.notify_all();
  }

  void work() {
    const std::unique_ptr<FolderHold> hold = holdFolders();
    for (;;) {
      std::size_t first = 0;
      std::size_t count = 0;
      {
        std::unique_lock lock(mutex_, std::defer_lock);
        lockSoon(lock);
        // threads_ is read only once a level is handed out (restartWorkers).
        // Cheap levels leave the calling thread a conversion of its own.
        const auto mayConvert = [&] {
          return taken_ < dispatched_ && converting_ < threads_.size() &&
                 workersConverting_ + (worthAWorker() ? 0 : 1) < threads_.size();
        };
        workReady_.wait(lock, [&] { return stopping_ || mayConvert() || flushDue() != kNone; });
        if (stopping_) return;
        if (!mayConvert()) {
          flushAhead(lock, flushDue());
          continue;
        }
        first = taken_;
        count = worthAWorker() ? 1 : std::min(kRunLength, dispatched_ - taken_);
        taken_ += count;
        ++busy_;
        ++converting_;
        ++workersConverting_;
      }
      for (std::size_t index = first; index < first + count; ++index) {
        const auto start = std::chrono::steady_clock::now();
        LevelWork done = convertGuarded(index);
        const auto took = std::chrono::steady_clock::now() - start;
        std::unique_lock lock(mutex_, std::defer_lock);
        lockSoon(lock);
        noteCost(took);
        // The rest of a run is left when the batch goes on alone or stops:
        // its levels are handed out again.
        const bool last = index + 1 == first + count || goingAlone_ || stopping_;
        if (last) {
          --converting_;
          --workersConverting_;
        }
        // A level whose turn has come is written by the calling thread now;
        // one that waits for others is written ahead here, if memory
        // allows. A failed level has nothing to write.
        if (done.status.ok() && WriteAhead::writesAhead(index, turn_)) {
          lock.unlock();
          try {
            steps_.prepare(levels_[index], done);
          } catch (const std::bad_alloc&) {
            done.prepared = nullptr;
          }
          lockSoon(lock);
        }
        keep(index, std::move(done));
        if (last) --busy_;
        lock.unlock();
        resultReady_.notify_one();
        if (last) {
          idle_.notify_one();
          break;
        }
      }
    }
  }

  // Whether levels take long enough to be worth waking a worker for: a
  // level that takes less than a thread takes to wake and hand its result
  // back is converted sooner by the calling thread at its turn. Where or
  // when a level is converted never changes what the batch gives.
  bool worthAWorker() const { return recentCost_ >= kWorthAWorker; }

  // Notes what converting a level took, with the lock held; wakes the
  // workers for the levels handed out when levels became worth it.
  void noteCost(std::chrono::steady_clock::duration took) {
    const bool was = worthAWorker();
    recentCost_ = (recentCost_ * 3 + took) / 4;
    if (!was && worthAWorker()) workReady_.notify_all();
  }

  // The first level written ahead whose flush an idle worker may finish;
  // kNone when there is none.
  std::size_t flushDue() const { return writeAhead_.flushDue(turn_, dispatched_); }

  // With no level to convert, a worker finishes the flush of a level
  // written ahead, so that its turn need not wait for it. The level is out
  // of its slot meanwhile, and its turn waits for the flush.
  void flushAhead(std::unique_lock<std::mutex>& lock, std::size_t index) {
    std::optional<LevelWork>& slot = slotOf(index);
    writeAhead_.taken(index);
    LevelWork work = std::move(*slot);
    slot.reset();
    ++busy_;
    lock.unlock();
    work.prepared->finishFlush();
    lock.lock();
    if (index < dispatched_) slotOf(index) = std::move(work);
    --busy_;
    resultReady_.notify_one();
    idle_.notify_one();
  }

  // What never changes once the batch is made; read without the lock.
  const std::vector<LevelJob>& levels_;
  LevelSteps& steps_;
  const std::vector<std::size_t> predecessors_;
  const std::uint64_t budget_;
  // From how many bytes a conversion is done afresh; kUnlimitedMemory: none is.
  const std::uint64_t afreshFrom_;
  const std::size_t wantedWorkers_;
  // Written by the calling thread alone, before and after the workers run
  // (startWorkers, stopWorkers); its size is the number of workers.
  std::vector<WorkerThread> threads_;

  // mutex_ guards every member below it. The workers and the calling thread
  // take it only to hand levels, results and memory over; no step (reading,
  // converting, writing, flushing) runs under it.
  //
  // The levels' indices, in the order they pass through:
  //   turn_ <= taken_ <= dispatched_ <= turn_ + slots_.size()
  // Levels before turn_ are written; [turn_, dispatched_) are handed out, of
  // which [taken_, dispatched_) wait for a thread to convert them. Each
  // level in [turn_, dispatched_) owns slot i % size: it holds the level's
  // work once converted, until its turn takes it.
  std::mutex mutex_;
  std::condition_variable workReady_;            // a level handed out, a flush due, or stopping
  std::condition_variable resultReady_;          // a slot filled (for the calling thread)
  std::condition_variable idle_;                 // busy_ went down (for going alone)
  std::condition_variable memoryFreed_;          // reserved_ went down, a new turn, or giving up
  std::vector<std::optional<LevelWork>> slots_;  // sized once, when made
  // Which levels in their slots were written ahead and which flushes are due.
  WriteAhead writeAhead_;
  std::size_t dispatched_ = 0;
  std::size_t taken_ = 0;
  // The level the calling thread waits for or finishes.
  std::size_t turn_ = 0;
  // Workers holding a level outside the lock (converting, writing it ahead
  // or finishing its flush); zero once the batch goes on alone.
  std::size_t busy_ = 0;
  // Levels being converted, by the workers or in a worker's place by the
  // calling thread: at most as many as there are workers.
  std::size_t converting_ = 0;
  // Of those, the ones workers convert (a run of levels counts once).
  std::size_t workersConverting_ = 0;
  // The converted bytes of the levels in slots: at most about kFinishedBytes
  // beyond one level (dispatch stops while it is over).
  std::size_t finishedBytes_ = 0;
  // The memory that conversions under way were admitted with: within
  // budget_ with finishedBytes_, but for a level alone at its turn.
  std::uint64_t reserved_ = 0;
  // What converting a level took lately (a moving average), starting as
  // if levels were worth a worker.
  std::chrono::steady_clock::duration recentCost_ = 2 * kWorthAWorker;
  // What converting a cheap level at its turn took, while the calling
  // thread still counts in converting_ for it (until its next turn). Only
  // the calling thread reads or writes it.
  std::optional<std::chrono::steady_clock::duration> lastTurnCost_;
  // The calling thread waits for the workers, to try a level alone.
  bool goingAlone_ = false;
  bool stopping_ = false;
};

}  // namespace

bool isConversionShortOfMemory(const Status& status) {
  const ErrorCode code = status.code();
  if (code == ErrorCode::kOutOfMemory) return true;
  return (code == ErrorCode::kUncompress || code == ErrorCode::kCompress) && status.zlibError() == Z_MEM_ERROR;
}

bool isResourceShortage(const Status& status) {
  const ErrorCode code = status.code();
  const std::error_code& error = status.systemError();
  if (code == ErrorCode::kOutOfMemory) return true;
  if (code == ErrorCode::kUncompress || code == ErrorCode::kCompress) return status.zlibError() == Z_MEM_ERROR;
  if (code != kCannotOpen && code != kCannotSave) return false;
  if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
      error == std::errc::not_enough_memory || error == std::errc::no_buffer_space) {
    return true;
  }
  // A save may also want room on the disk, which other levels' files,
  // written ahead, may hold.
  if (code != kCannotSave) return false;
  if (error == std::errc::no_space_on_device) return true;
#if defined(EDQUOT) && !defined(_WIN32)
  // No std::errc names "over quota", so the system's number is compared.
  return error.value() == EDQUOT &&
         (error.category() == std::system_category() || error.category() == std::generic_category());
#else
  return false;
#endif
}

void runBatch(const std::vector<LevelJob>& levels, unsigned jobs, LevelSteps& steps, const LevelFinished& finished,
              std::uint64_t memoryBudget, std::uint64_t afreshFrom) {
  Batch(levels, jobs, steps, memoryBudget, afreshFrom).run(finished);
}

}  // namespace tqm
