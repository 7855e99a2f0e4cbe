// The batch's rules, on a disk in memory: order, files shared between
// levels, sources that change before their turn, and resources that run
// short while several levels are in work.
#include "batch/batch.h"
#include "batch/batch_mode.h"
#include "batch/worker_thread.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "report/outcome_codes.h"
#include "tests/support/allocation_faults.h"
#endif

namespace tqm {
namespace {

using std::chrono::seconds;

LevelWork shortOfMemory() {
  LevelWork work;
  work.status = Status::OutOfMemory(Stage::kReading);
  return work;
}

// A level written ahead: its flush may be finished on a worker, but only
// before its turn, and never while the level is written.
class MemoryPrepared final : public PreparedReplacement {
 public:
  void finishFlush() override {
    EXPECT_FALSE(atTurn) << "flushed at or after its turn";
    flushes.fetch_add(1);
  }
  std::atomic<bool> atTurn{false};
  std::atomic<int> flushes{0};
};

// A disk of named contents: a level is "1.24:<text>", its conversion
// "1.23:<text>". Records what the batch does with it.
class MemorySteps : public LevelSteps {
 public:
  explicit MemorySteps(std::map<std::string, std::string> disk) : disk_(std::move(disk)) {}

  void prepare(const LevelJob& job, LevelWork& work) override {
    if (work.status.ok() && job.outputPath) work.prepared = std::make_unique<MemoryPrepared>();
  }

  LevelWork convert(const LevelJob& job, MemoryGate& gate) override {
    if (!gate.admit(memoryOf(job))) return shortOfMemory();
    const std::string file = identity(job.path);
    {
      std::unique_lock lock(mutex_);
      ++inWork_;
      mostInWork_ = std::max(mostInWork_, inWork_);
      if (job.outputPath && identity(*job.outputPath) != file) {
        EXPECT_FALSE(busyFiles_.contains(identity(*job.outputPath))) << "two levels on one file at once";
      }
      EXPECT_TRUE(busyFiles_.insert(file).second) << "two levels on one file at once: " << file;
    }
    LevelWork work = convertNow(job);
    {
      const std::lock_guard lock(mutex_);
      --inWork_;
      busyFiles_.erase(file);
      converted_.push_back(job.path);
    }
    changed_.notify_all();
    return work;
  }

  bool sourceChanged(const LevelJob& job, const LevelWork& work) override {
    const std::lock_guard lock(mutex_);
    const auto found = disk_.find(identity(job.path));
    const std::optional<FileStamp> now =
        found == disk_.end() ? std::nullopt : std::optional(FileStamp{0, std::hash<std::string>()(found->second)});
    return now != work.source;
  }

  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* /*placing*/) override {
    if (auto* prepared = dynamic_cast<MemoryPrepared*>(work.prepared.get())) {
      prepared->atTurn = true;
      EXPECT_LE(prepared->flushes.load(), 1);
    }
    const std::lock_guard lock(mutex_);
    if (!job.outputPath) return Status::OK();
    const auto existing = disk_.find(identity(*job.outputPath));
    if (existing != disk_.end() && existing->second.starts_with("1.24") &&
        identity(*job.outputPath) != identity(job.path)) {
      return OutputIsLevel124();
    }
    disk_[identity(*job.outputPath)] = converted(work);
    return Status::OK();
  }

  std::string identity(const std::string& path) override {
    const auto link = links_.find(path);
    return link == links_.end() ? path : link->second;
  }

  // What converting a level needs: its text's length.
  std::uint64_t memoryOf(const LevelJob& job) {
    const std::lock_guard lock(mutex_);
    const auto found = disk_.find(identity(job.path));
    return found == disk_.end() ? 0 : found->second.size();
  }

  std::map<std::string, std::string> disk_;
  std::map<std::string, std::string> links_;  // another name of a file
  std::vector<std::string> converted_;
  int mostInWork_ = 0;  // the most levels in work at once
  std::mutex mutex_;
  std::condition_variable changed_;

 protected:
  virtual LevelWork convertNow(const LevelJob& job) {
    const std::lock_guard lock(mutex_);
    LevelWork work;
    const auto found = disk_.find(identity(job.path));
    if (found == disk_.end()) {
      work.status = CannotOpen(std::error_code(ENOENT, std::generic_category()));
      return work;
    }
    work.source = FileStamp{0, std::hash<std::string>()(found->second)};
    if (!found->second.starts_with("1.24:")) {
      work.status = Status::NotVersion124(514);
      return work;
    }
    work.level123.assign(found->second.begin() + 5, found->second.end());
    return work;
  }

  static std::string converted(const LevelWork& work) {
    return "1.23:" + std::string(work.level123.begin(), work.level123.end());
  }

  int inWork_ = 0;
  std::set<std::string> busyFiles_;
};

struct Finished {
  std::vector<std::pair<std::size_t, ErrorCode>> outcomes;
  void operator()(std::size_t index, const LevelWork& done) { outcomes.emplace_back(index, done.status.code()); }
};

std::vector<LevelJob> inPlace(const std::vector<std::string>& paths) {
  std::vector<LevelJob> jobs;
  for (const std::string& path : paths) jobs.push_back({path, path});
  return jobs;
}

TEST(BatchTest, EveryJobCountGivesWhatOneAtATimeGives) {
  const std::map<std::string, std::string> disk = {{"a", "1.24:a"}, {"b", "1.24:b"}, {"c", "1.23:c"},
                                                   {"d", "1.24:d"}, {"e", "1.24:e"}, {"d_x", "1.24:mine"}};
  // b is also named "hard_b"; "a" twice; d's output is another 1.24 level;
  // "b_x" is written by b and read later.
  std::vector<LevelJob> jobs = {{"a", "a_x"}, {"b", "b_x"},     {"hard_b", "hard_b_x"}, {"missing", "missing_x"},
                                {"c", "c_x"}, {"b_x", "b_x_x"}, {"d", "d_x"},           {"a", "a_x"},
                                {"e", "e_x"}};
  std::optional<Finished> one;
  std::map<std::string, std::string> oneDisk;
  for (const unsigned workers : {1u, 2u, 4u, 16u}) {
    SCOPED_TRACE(workers);
    MemorySteps steps(disk);
    steps.links_ = {{"hard_b", "b"}, {"hard_b_x", "b_x"}};
    Finished finished;
    runBatch(jobs, workers, steps, std::ref(finished));
    ASSERT_EQ(finished.outcomes.size(), jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(finished.outcomes[i].first, i);
    if (!one) {
      one = finished;
      oneDisk = steps.disk_;
      // b_x was read once b had written it; d's output was somebody's level.
      EXPECT_EQ(steps.disk_.at("b_x"), "1.23:b");
      EXPECT_EQ(finished.outcomes[5].second, ErrorCode::kNotVersion124);
      EXPECT_EQ(finished.outcomes[6].second, kOutputIsLevel124);
      continue;
    }
    EXPECT_EQ(finished.outcomes, one->outcomes);
    EXPECT_EQ(steps.disk_, oneDisk);
  }
}

// Levels that take a while to convert: no more of them are in work at once
// than the jobs asked for, the calling thread's conversions included (it
// converts a level no worker has taken yet instead of waiting for one).
class SlowSteps : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return MemorySteps::convertNow(job);
  }
};

TEST(BatchTest, NoMoreLevelsInWorkThanJobs) {
  std::map<std::string, std::string> disk;
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.emplace_back("l");
    paths.back().append(std::to_string(i));
    disk[paths.back()] = "1.24:" + paths.back();
  }
  for (const unsigned workers : {1u, 2u, 3u}) {
    SCOPED_TRACE(workers);
    SlowSteps steps(disk);
    Finished finished;
    runBatch(inPlace(paths), workers, steps, std::ref(finished));
    ASSERT_EQ(finished.outcomes.size(), paths.size());
    EXPECT_LE(steps.mostInWork_, static_cast<int>(workers));
    EXPECT_EQ(steps.mostInWork_, static_cast<int>(workers)) << "the jobs were not all used";
  }
}

// Levels named "slow..." take a while, the others none.
class SomeSlowSteps : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    if (!job.path.starts_with("slow")) return MemorySteps::convertNow(job);
    {
      const std::lock_guard lock(mutex_);
      mostSlowInWork = std::max(mostSlowInWork, ++slowInWork_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      const std::lock_guard lock(mutex_);
      --slowInWork_;
    }
    return MemorySteps::convertNow(job);
  }

 public:
  int mostSlowInWork = 0;

 private:
  int slowInWork_ = 0;
};

// Quick levels may all be converted by the calling thread; slow levels
// after them are spread over the workers again.
TEST(BatchTest, SlowLevelsAfterQuickOnesUseEveryJob) {
  std::map<std::string, std::string> disk;
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back("quick" + std::to_string(i));
  for (int i = 0; i < 24; ++i) paths.push_back("slow" + std::to_string(i));
  for (const std::string& path : paths) disk[path] = "1.24:" + path;
  SomeSlowSteps steps(disk);
  Finished finished;
  // Written nowhere (a dry run): nothing is written ahead either.
  std::vector<LevelJob> jobs;
  for (const std::string& path : paths) jobs.push_back({path, std::nullopt});
  runBatch(jobs, 3, steps, std::ref(finished));
  ASSERT_EQ(finished.outcomes.size(), paths.size());
  for (const auto& [index, outcome] : finished.outcomes) EXPECT_EQ(outcome, ErrorCode::kOk) << index;
  EXPECT_EQ(steps.mostSlowInWork, 3) << "the slow levels did not use every job";
}

// The first level takes a while: the levels after it are written ahead by
// the workers that converted them, and at their turn only put in place.
class SlowFirstSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  void prepare(const LevelJob& job, LevelWork& work) override {
    MemorySteps::prepare(job, work);
    const std::lock_guard lock(mutex_);
    writtenAhead.insert(job.path);
    changed_.notify_all();
  }
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* /*placing*/) override {
    {
      const std::lock_guard lock(mutex_);
      if (work.prepared != nullptr) putInPlace.insert(job.path);
    }
    return MemorySteps::write(job, work, nullptr);
  }
  std::set<std::string> writtenAhead;
  std::set<std::string> putInPlace;

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    if (job.path == "first") {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, seconds(10), [&] { return writtenAhead.contains("second"); });
    }
    return MemorySteps::convertNow(job);
  }
};

TEST(BatchTest, LevelsAreWrittenAheadOfTheirTurn) {
  SlowFirstSteps steps({{"first", "1.24:1"}, {"second", "1.24:2"}});
  Finished finished;
  runBatch({{"first", "first_x"}, {"second", "second_x"}}, 2, steps, std::ref(finished));
  ASSERT_EQ(finished.outcomes.size(), 2u);
  EXPECT_EQ(finished.outcomes[1].second, ErrorCode::kOk);
  EXPECT_EQ(steps.writtenAhead, std::set<std::string>{"second"});
  EXPECT_EQ(steps.putInPlace, std::set<std::string>{"second"})
      << "the level written ahead was not the one put in place";
  EXPECT_EQ(steps.disk_.at("second_x"), "1.23:2");
}

// A batch of one level starts no thread: the calling thread converts it.
class ThreadRecordingSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  std::vector<std::thread::id> threads;

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    {
      const std::lock_guard lock(mutex_);
      threads.push_back(std::this_thread::get_id());
    }
    return MemorySteps::convertNow(job);
  }
};

TEST(BatchTest, OneLevelIsConvertedOnTheCallingThread) {
  ThreadRecordingSteps steps(std::map<std::string, std::string>{{"a", "1.24:a"}});
  Finished finished;
  runBatch(inPlace({"a"}), 8, steps, std::ref(finished));
  ASSERT_EQ(finished.outcomes.size(), 1u);
  EXPECT_EQ(finished.outcomes[0].second, ErrorCode::kOk);
  EXPECT_EQ(steps.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// The first level's write waits until the third was converted, then
// changes the third's source: it is converted again at its turn.
class ChangingSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* /*placing*/) override {
    if (job.path == "first") {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, seconds(10), [&] { return std::count(converted_.begin(), converted_.end(), "third"); });
      disk_["third"] = "1.24:new";
      disk_.erase("second");
    }
    return MemorySteps::write(job, work, nullptr);
  }
};

TEST(BatchTest, SourceThatChangedBeforeItsTurnIsConvertedAgain) {
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    ChangingSteps steps({{"first", "1.24:1"}, {"second", "1.24:2"}, {"third", "1.24:old"}});
    Finished finished;
    runBatch(inPlace({"first", "second", "third"}), workers, steps, std::ref(finished));
    EXPECT_EQ(steps.disk_.at("third"), "1.23:new");
    EXPECT_FALSE(steps.disk_.contains("second"));
    ASSERT_EQ(finished.outcomes.size(), 3u);
    EXPECT_EQ(finished.outcomes[1].second, kCannotOpen);
    EXPECT_EQ(finished.outcomes[2].second, ErrorCode::kOk);
  }
}

// Converting fails for want of descriptors whenever another level is in
// work; level "poor" fails even alone.
class ShortSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  std::vector<std::pair<std::string, int>> attempts;  // level, others in work

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    // Long enough for the other workers to start theirs.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::lock_guard lock(mutex_);
    attempts.emplace_back(job.path, inWork_ - 1);
    if (job.path == "poor" || inWork_ > 1) {
      LevelWork work;
      work.status = CannotOpen(std::error_code(EMFILE, std::generic_category()));
      return work;
    }
    mutex_.unlock();
    LevelWork work = MemorySteps::convertNow(job);
    mutex_.lock();
    return work;
  }
};

TEST(BatchTest, LevelShortOfResourcesWhileOthersWorkIsTriedAgainAlone) {
  std::map<std::string, std::string> disk;
  std::vector<std::string> paths;
  for (char c = 'a'; c <= 'l'; ++c) {
    paths.push_back(std::string(1, c));
    disk[paths.back()] = "1.24:" + paths.back();
  }
  paths.insert(paths.begin() + 5, "poor");
  disk["poor"] = "1.24:poor";
  ShortSteps steps(disk);
  Finished finished;
  runBatch(inPlace(paths), 8, steps, std::ref(finished));
  ASSERT_EQ(finished.outcomes.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(finished.outcomes[i].second, paths[i] == "poor" ? kCannotOpen : ErrorCode::kOk) << paths[i];
    if (paths[i] != "poor") {
      EXPECT_EQ(steps.disk_.at(paths[i]), "1.23:" + paths[i]);
    }
  }
  EXPECT_TRUE(std::any_of(steps.attempts.begin(), steps.attempts.end(), [](const auto& a) { return a.second > 0; }))
      << "no level ever overlapped another: the test shows nothing";
  // The last attempt of every level was made alone.
  std::map<std::string, int> lastAttempt;
  for (const auto& [path, others] : steps.attempts) lastAttempt[path] = others;
  for (const auto& [path, others] : lastAttempt) EXPECT_EQ(others, 0) << path;
}

// A drive that reports a full disk as "operation not permitted" (as a FUSE
// driver for FAT does) while other levels are in work: the save is tried
// again alone, whatever its error; a save that fails alone fails.
class FullDriveSteps final : public SlowSteps {
 public:
  using SlowSteps::SlowSteps;
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* /*placing*/) override {
    {
      const std::lock_guard lock(mutex_);
      if (job.path == "readonly") return CannotSave(std::error_code(EROFS, std::generic_category()));
      if (inWork_ > 0) {
        ++refusedWhileBusy;
        return CannotSave(std::error_code(EPERM, std::generic_category()));
      }
    }
    return MemorySteps::write(job, work, nullptr);
  }
  int refusedWhileBusy = 0;
};

TEST(BatchTest, SaveThatFailsWhileOthersWorkIsTriedAgainAloneWhateverItsError) {
  std::map<std::string, std::string> disk;
  std::vector<std::string> paths;
  for (char c = 'a'; c <= 'p'; ++c) {
    paths.push_back(std::string(1, c));
    disk[paths.back()] = "1.24:" + paths.back();
  }
  paths.insert(paths.begin() + 3, "readonly");
  disk["readonly"] = "1.24:r";
  FullDriveSteps steps(disk);
  Finished finished;
  runBatch(inPlace(paths), 8, steps, std::ref(finished));
  ASSERT_EQ(finished.outcomes.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(finished.outcomes[i].second, paths[i] == "readonly" ? kCannotSave : ErrorCode::kOk) << paths[i];
  }
  EXPECT_GT(steps.refusedWhileBusy, 0) << "no save ever overlapped a conversion: the test shows nothing";
}

// A batch long enough that its files are told apart on several threads,
// in parts (ThreadSanitizer watches them): every second level is another
// name of the level before it, and is converted only once that one is done
// (MemorySteps checks that no two levels are on one file at once; here
// each level also checks that the level before it, on the same file, was
// finished).
class PairedSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override {
    const std::size_t index = std::stoul(job.path.substr(1));
    if (index % 2 == 1 && finished[index - 1].load() == 0) early.fetch_add(1);
    return MemorySteps::convert(job, gate);
  }
  std::vector<std::atomic<int>> finished = std::vector<std::atomic<int>>(20000);
  std::atomic<int> early{0};
};

TEST(BatchTest, LongBatchFindsSharedFilesInEveryPart) {
  constexpr int kLevels = 20000;
  std::map<std::string, std::string> disk;
  std::map<std::string, std::string> links;
  std::vector<LevelJob> jobs;
  for (int i = 0; i < kLevels; ++i) {
    std::string name = "l";
    name += std::to_string(i);
    if (i % 2 == 0) {
      disk[name] = "1.24:" + std::to_string(i);
    } else {
      links[name] = jobs.back().path;
    }
    jobs.push_back({name, std::nullopt});
  }
  PairedSteps steps(disk);
  steps.links_ = links;
  Finished finished;
  runBatch(jobs, 8, steps, [&](std::size_t index, const LevelWork& done) {
    steps.finished[index] = 1;
    finished(index, done);
  });
  ASSERT_EQ(finished.outcomes.size(), jobs.size());
  EXPECT_EQ(steps.early.load(), 0) << "a level was converted before the level sharing its file was done";
}

// Every task runs once, on as many threads as there are jobs at most, the
// calling thread among them; a task's failure comes back to the caller
// once all have run.
TEST(RunTogetherTest, EveryTaskRunsOnceAndFailuresComeBack) {
  for (const unsigned jobs : {1u, 3u, 64u}) {
    SCOPED_TRACE(jobs);
    std::vector<std::atomic<int>> runs(40);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      tasks.emplace_back([&, i] {
        runs[i].fetch_add(1);
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
    }
    runTogether(tasks, jobs);
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_LE(threads.size(), jobs);
    if (jobs == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
  std::atomic<int> ran{0};
  const std::vector<std::function<void()>> failing = {[&] { ++ran; },
                                                       [&] {
                                                         ++ran;
                                                         throw std::bad_alloc();
                                                       },
                                                       [&] { ++ran; }};
  EXPECT_THROW(runTogether(failing, 2), std::bad_alloc);
  EXPECT_EQ(ran.load(), 3);
}

// A long batch's jobs, made in parts on several threads, are the jobs made
// in turn: each level's path, output and how much of each was named, for
// outputs beside the levels and in a folder of outputs, a level that
// climbs out of it and one whose name is too short among them.
TEST(MakeJobsTest, JobsMadeInPartsAreTheJobsMadeInTurn) {
  WalkedLevels walked;
  for (std::size_t i = 0; i < 3 * kStepsWorthAThread + 7; ++i) {
    const std::string inside = "f" + std::to_string(i / 100) + "/l" + std::to_string(i) + ".tqm";
    walked.add("tree/" + inside, inside, 4);
  }
  walked.add("a.tqm", "a.tqm");
  walked.add("../up.tqm", "");
  walked.add("tree/tq", "tq", 4);
  for (const OutputNaming& outputs :
       {OutputNaming::fromAnswer("_v"), OutputNaming::intoFolder("out", "_v"), OutputNaming::fromAnswer("")}) {
    BatchMode inTurn;
    inTurn.steps.outputs = outputs;
    BatchMode inParts = inTurn;
    inParts.jobs = 3;
    const std::vector<LevelJob> expected = makeJobs(walked, inTurn);
    const std::vector<LevelJob> made = makeJobs(walked, inParts);
    ASSERT_EQ(made.size(), walked.paths.size());
    ASSERT_EQ(expected.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
      SCOPED_TRACE(made[i].path);
      EXPECT_EQ(made[i].path, walked.paths[i]);
      EXPECT_EQ(made[i].outputPath, expected[i].outputPath);
      EXPECT_EQ(made[i].pathNamed, expected[i].pathNamed);
      EXPECT_EQ(made[i].outputNamed, expected[i].outputNamed);
      EXPECT_EQ(made[i].outputClimbsOut, expected[i].outputClimbsOut);
    }
  }
}

// Levels are taken into work only while the memory they ask for fits the
// budget; one larger than the budget runs alone at its turn. The outcome
// is what one level at a time gives.
class MeasuredSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  std::uint64_t mostHeld = 0;
  std::uint64_t largestAlongsideOthers = 0;

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    const std::uint64_t size = memoryOf(job);
    {
      const std::lock_guard lock(mutex_);
      held_ += size;
      mostHeld = std::max(mostHeld, held_);
      if (inWork_ > 1) largestAlongsideOthers = std::max(largestAlongsideOthers, size);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    LevelWork work = MemorySteps::convertNow(job);
    const std::lock_guard lock(mutex_);
    held_ -= size;
    return work;
  }

 private:
  std::uint64_t held_ = 0;
};

TEST(BatchTest, LevelsInWorkStayWithinTheMemoryBudget) {
  std::map<std::string, std::string> disk;
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "level" + std::to_string(i);
    // Most levels are small; every fifth one is larger than the budget.
    const std::size_t size = i % 5 == 2 ? 5000 : 300 + 10 * static_cast<std::size_t>(i);
    paths.push_back(name);
    disk[name] = "1.24:" + std::string(size, static_cast<char>('a' + i));
  }
  constexpr std::uint64_t kBudget = 2000;
  std::optional<Finished> one;
  std::map<std::string, std::string> oneDisk;
  for (const unsigned workers : {1u, 4u, 8u}) {
    SCOPED_TRACE(workers);
    MeasuredSteps steps(disk);
    Finished finished;
    std::vector<LevelJob> jobs;
    for (const std::string& path : paths) jobs.push_back({path, path + "_x"});
    runBatch(jobs, workers, steps, std::ref(finished), kBudget);
    if (!one) {
      one = finished;
      oneDisk = steps.disk_;
    }
    EXPECT_EQ(finished.outcomes, one->outcomes);
    EXPECT_EQ(steps.disk_, oneDisk);
    // Beyond one level alone, what is in work fits the budget (converted
    // levels waiting to be written count too, so this is the most).
    EXPECT_LE(steps.largestAlongsideOthers, kBudget);
    EXPECT_LE(steps.mostHeld, std::max<std::uint64_t>(kBudget, 5005));
  }
}

// Quick levels: a worker takes several at a time, and the calling thread
// converts the next ones meanwhile rather than wait for its turn's. A
// level the calling thread takes ahead of its turn that memory does not
// admit yet is left for its turn rather than hold up the batch (which
// would wait for ever for a level over the budget); the batch gives what
// one level at a time gives.
class QuickSteps final : public MemorySteps {
 public:
  using MemorySteps::MemorySteps;
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override {
    // Outside going alone, the batch's gate refuses only a level taken
    // ahead of its turn that may not wait.
    struct Watched final : MemoryGate {
      Watched(MemoryGate& gate, std::atomic<int>& refused) : gate_(gate), refused_(refused) {}
      bool admit(std::uint64_t bytes) override {
        const bool admitted = gate_.admit(bytes);
        if (!admitted) refused_.fetch_add(1);
        return admitted;
      }
      MemoryGate& gate_;
      std::atomic<int>& refused_;
    } watched(gate, refusals);
    return MemorySteps::convert(job, watched);
  }
  std::atomic<int> refusals{0};

 protected:
  LevelWork convertNow(const LevelJob& job) override {
    // A few microseconds of work: far less than waking a thread takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
    return MemorySteps::convertNow(job);
  }
};

TEST(BatchTest, QuickLevelAheadOfItsTurnWaitsForMemoryAtItsTurn) {
  std::map<std::string, std::string> disk;
  std::vector<LevelJob> jobs;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "quick" + std::to_string(i);
    // Every 13th level is larger than the budget: it runs alone at its turn.
    disk[name] = "1.24:" + std::string(i % 13 == 6 ? 900 : 20, 'q');
    jobs.push_back({name, name + "_x"});
  }
  constexpr std::uint64_t kBudget = 500;
  QuickSteps alone(disk);
  Finished one;
  runBatch(jobs, 1, alone, std::ref(one), kBudget);
  bool refusedAhead = false;
  for (int round = 0; round < 20 && !refusedAhead; ++round) {
    for (const unsigned workers : {2u, 4u}) {
      SCOPED_TRACE(workers);
      QuickSteps steps(disk);
      Finished finished;
      runBatch(jobs, workers, steps, std::ref(finished), kBudget);
      EXPECT_EQ(finished.outcomes, one.outcomes);
      EXPECT_EQ(steps.disk_, alone.disk_);
      refusedAhead = refusedAhead || steps.refusals.load() > 0;
    }
  }
  EXPECT_TRUE(refusedAhead) << "no level ahead of its turn was refused memory: the test shows nothing";
}

#ifndef _WIN32
// A disk whose every step allocates as the real ones do (the converted
// level, the written file), and whose own books never do: a failed
// allocation anywhere reaches the batch, not the fake.
class AllocatingSteps final : public LevelSteps {
 public:
  explicit AllocatingSteps(std::size_t levels) : disk_(levels) {
    for (std::size_t i = 0; i < levels; ++i) disk_[i] = "1.24:" + std::string(100 + i, 'a');
  }
  LevelWork convert(const LevelJob& job, MemoryGate& gate) override {
    if (!gate.admit(1000)) return shortOfMemory();
    LevelWork work;
    const std::string& text = disk_[index(job)];
    work.source = FileStamp{0, text.size()};
    work.level123.assign(text.begin() + 5, text.end());
    return work;
  }
  void prepare(const LevelJob& job, LevelWork& work) override {
    if (job.outputPath) work.prepared = std::make_unique<MemoryPrepared>();
  }
  bool sourceChanged(const LevelJob&, const LevelWork&) override { return false; }
  Status write(const LevelJob& job, const LevelWork& work, PlacingStep* /*placing*/) override {
    disk_[index(job)] = "1.23:" + std::string(work.level123.begin(), work.level123.end());
    return Status::OK();
  }
  std::string identity(const std::string& path) override { return path; }

  std::vector<std::string> disk_;

 private:
  static std::size_t index(const LevelJob& job) { return static_cast<std::size_t>(std::stoul(job.path)); }
};

// No failed allocation, wherever it falls, ends the batch or mixes up its
// order: every level gets its outcome once, in order, and is either
// converted or failed for want of memory; its file is its old level or its
// whole conversion. Only before the first level may the batch give up.
TEST(BatchTest, NoFailedAllocationEndsTheBatch) {
  constexpr std::size_t kLevels = 12;
  std::vector<LevelJob> jobs;
  for (std::size_t i = 0; i < kLevels; ++i) jobs.push_back({std::to_string(i), std::to_string(i)});
  for (const unsigned workers : {1u, 4u}) {
    long allocations = 0;
    {
      AllocatingSteps steps(kLevels);
      const long before = test::allocationCount();
      runBatch(
          jobs, workers, steps, [](std::size_t, const LevelWork&) {}, 1 << 20);
      allocations = test::allocationCount() - before;
    }
    for (long nth = 1; nth <= allocations + 5; ++nth) {
      SCOPED_TRACE(std::to_string(workers) + " workers, allocation " + std::to_string(nth));
      AllocatingSteps steps(kLevels);
      std::vector<std::pair<std::size_t, ErrorCode>> outcomes;
      outcomes.reserve(kLevels);
      bool gaveUp = false;
      {
        const test::AllocationFault fault(nth);
        try {
          runBatch(
              jobs, workers, steps,
              [&](std::size_t index, const LevelWork& done) { outcomes.emplace_back(index, done.status.code()); },
              1 << 20);
        } catch (const std::bad_alloc&) {
          gaveUp = true;
        }
      }
      if (gaveUp) {
        EXPECT_TRUE(outcomes.empty());
        continue;
      }
      ASSERT_EQ(outcomes.size(), kLevels);
      for (std::size_t i = 0; i < kLevels; ++i) {
        EXPECT_EQ(outcomes[i].first, i);
        const std::string& file = steps.disk_[i];
        if (outcomes[i].second == ErrorCode::kOk) {
          EXPECT_EQ(file, "1.23:" + std::string(100 + i, 'a'));
        } else {
          EXPECT_EQ(outcomes[i].second, ErrorCode::kOutOfMemory);
          EXPECT_TRUE(file == "1.24:" + std::string(100 + i, 'a') || file == "1.23:" + std::string(100 + i, 'a'));
        }
      }
    }
  }
}
#endif

// A failure that another moment may not have (memory, descriptors, room on
// the disk for an output) is tried again alone; a property of the level or
// of its files is not.
TEST(BatchTest, OnlyWantOfAResourceIsAShortage) {
  // As the Windows file layer words them; the POSIX one uses the system's
  // category, below.
  const auto system = [](int error) { return std::error_code(error, std::generic_category()); };
  struct Case {
    std::string name;
    Status status;
    bool shortage;
  };
  std::vector<Case> cases = {
      {"no memory", Status::OutOfMemory(Stage::kReading), true},
      {"zlib without memory", Status::Uncompress(1, Z_MEM_ERROR), true},
      {"damaged stream", Status::Uncompress(1, Z_DATA_ERROR), false},
      {"open: no descriptor", CannotOpen(system(EMFILE)), true},
      {"open: no such file", CannotOpen(system(ENOENT)), false},
      {"save: no descriptor", CannotSave(system(ENFILE)), true},
      {"save: disk full", CannotSave(system(ENOSPC)), true},
      {"save: no permission", CannotSave(system(EACCES)), false},
      {"save: file too large", CannotSave(system(EFBIG)), false},
      {"not 1.24", Status::NotVersion124(514), false},
  };
#ifndef _WIN32
  const auto posix = [](int error) { return std::error_code(error, std::system_category()); };
  cases.push_back({"save: disk full (POSIX)", CannotSave(posix(ENOSPC)), true});
  cases.push_back({"save: no descriptor (POSIX)", CannotSave(posix(EMFILE)), true});
  cases.push_back({"save: over quota (POSIX)", CannotSave(posix(EDQUOT)), true});
  cases.push_back({"save: no permission (POSIX)", CannotSave(posix(EACCES)), false});
#endif
  for (const Case& c : cases) EXPECT_EQ(isResourceShortage(c.status), c.shortage) << c.name;
}

}  // namespace
}  // namespace tqm
