#include "batch/disk_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "report/outcome_codes.h"
#include "tests/support/memory_env.h"
#include "tools/level_builder.h"

namespace tqm {
namespace {

// Files in memory whose stamps the test sets: a file can change while its
// stamp stays, as on a file system that keeps times coarsely.
class StampedEnv final : public test::MemoryEnv {
 public:
  struct File {
    test::ByteVector bytes;
    FileStamp stamp;
  };
  std::map<std::string, File> files;
  bool coarse = false;  // what stampMayHideChanges answers

  Status openReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) override {
    const auto found = files.find(path.text);
    if (found == files.end()) return CannotOpen(std::make_error_code(std::errc::no_such_file_or_directory));
    *file = std::make_unique<Reader>(found->second);
    return Status::OK();
  }
  std::optional<FileStamp> stampOf(const std::string& path) override {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second.stamp;
  }
  bool stampMayHideChanges(const FileStamp&) override { return coarse; }

 private:
  class Reader final : public ReadableFile {
   public:
    explicit Reader(File file) : file_(std::move(file)) {}
    const FileStamp& stamp() const override { return file_.stamp; }
    Status read(std::uint8_t* out, std::size_t size, std::size_t* got) override {
      *got = std::min(size, file_.bytes.size() - at_);
      std::memcpy(out, file_.bytes.data() + at_, *got);
      at_ += *got;
      return Status::OK();
    }

   private:
    File file_;
    std::size_t at_ = 0;
  };
};

class NoGate final : public MemoryGate {
 public:
  bool admit(std::uint64_t) override { return true; }
};

// A level rewritten after it was read, with the same size and a stamp that
// did not change: where the stamp may hide such a change, the level is read
// again at its turn; where it cannot, the stamp is trusted.
TEST(DiskStepsTest, SourceWhoseStampMayHideAChangeIsReadAgainAtItsTurn) {
  const test::ByteVector before = test::buildLevelFile(test::makeSampleLevel(64, 10, 1).parts);
  test::ByteVector after = before;
  after[10] ^= 0xFF;  // an opaque header byte: the same size, another level
  for (const bool coarse : {true, false}) {
    SCOPED_TRACE(coarse);
    StampedEnv env;
    env.coarse = coarse;
    env.files["a.tqm"] = {before, FileStamp{1, 2, before.size(), 5'000'000'000, 5'000'000'000}};
    StepsMode mode;
    mode.outputs.place = OutputNaming::Place::kInPlace;
    ConvertSteps steps(env, mode);
    const LevelJob job{"a.tqm", "a.tqm"};
    NoGate gate;
    const LevelWork work = steps.convert(job, gate);
    ASSERT_TRUE(work.status.ok());
    env.files["a.tqm"].bytes = after;
    EXPECT_EQ(steps.sourceChanged(job, work), coarse);
  }
}

// Coarse times are whole ticks of 10 ms; a time to the nanosecond is not.
TEST(DiskStepsTest, StampsKeptToTheTickMayHideChangesForTwoSeconds) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  EXPECT_TRUE(stampMayHideChanges(100 * kSecond, 100 * kSecond + kSecond / 2));
  EXPECT_TRUE(stampMayHideChanges(100 * kSecond, 101 * kSecond + kSecond / 2));
  EXPECT_TRUE(stampMayHideChanges(100 * kSecond + 20'000'000, 100 * kSecond));  // in the future
  EXPECT_FALSE(stampMayHideChanges(100 * kSecond, 103 * kSecond));
  EXPECT_FALSE(stampMayHideChanges(100 * kSecond + 123'456'789, 100 * kSecond + kSecond / 2));
}

}  // namespace
}  // namespace tqm
