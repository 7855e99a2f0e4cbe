#include "files/level_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "files/temporary_files.h"
#include "report/outcome_codes.h"
#include "tests/support/memory_env.h"
#include "tools/level_builder.h"
#include "tools/temp_dir.h"

namespace tqm {
namespace {

using test::buildLevelFile;
using test::ByteVector;
using test::writeFileBytes;

TEST(LevelFilesTest, ReadsTheDeclaredStreamsAndNothingAfterThem) {
  test::TempDir dir;
  test::LevelParts parts = test::patternLevelParts();
  const ByteVector level = buildLevelFile(parts);
  parts.trailing = ByteVector(100000, 0x5A);
  writeFileBytes(dir.file("in.tqm"), buildLevelFile(parts));
  ByteVector bytes;
  std::optional<FileStamp> stamp;
  ASSERT_TRUE(readLevelFile(systemEnv(), dir.file("in.tqm"), &bytes, &stamp).ok());
  EXPECT_EQ(bytes, level);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, level.size() + 100000);
  EXPECT_EQ(systemEnv().stampOf(dir.file("in.tqm")), stamp);

  // A file shorter than its header claims is read as far as it goes, for
  // the conversion to refuse.
  writeFileBytes(dir.file("short.tqm"), std::span(level).first(300));
  bytes.clear();
  ASSERT_TRUE(readLevelFile(systemEnv(), dir.file("short.tqm"), &bytes, &stamp).ok());
  EXPECT_EQ(bytes, ByteVector(level.begin(), level.begin() + 300));
}

TEST(LevelFilesTest, MissingFileOrDirectoryCannotBeOpened) {
  test::TempDir dir;
  for (const std::string& path : {dir.file("missing.tqm"), dir.path()}) {
    ByteVector bytes;
    std::optional<FileStamp> stamp;
    const Status status = readLevelFile(systemEnv(), path, &bytes, &stamp);
    EXPECT_EQ(status.code(), kCannotOpen);
    EXPECT_TRUE(status.systemError()) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tqm")));
}

// A disk whose files fail to read part way, which a real disk seldom shows.
class FailingReadEnv final : public test::MemoryEnv {
 public:
  class File final : public ReadableFile {
   public:
    explicit File(std::uint64_t size) { stamp_.size = size; }
    const FileStamp& stamp() const override { return stamp_; }
    Status read(std::uint8_t* out, std::size_t size, std::size_t* got) override {
      *got = std::min<std::size_t>(size, 100);
      std::fill(out, out + *got, 0);
      return CannotOpen(std::error_code(EIO, std::generic_category()));
    }

   private:
    FileStamp stamp_;
  };
  Status openReadable(const FilePath&, std::unique_ptr<ReadableFile>* file) override {
    *file = std::make_unique<File>(5000);
    return Status::OK();
  }
};

TEST(LevelFilesTest, ReadErrorIsNotTakenForATruncatedLevel) {
  FailingReadEnv env;
  ByteVector bytes;
  std::optional<FileStamp> stamp;
  const Status status = readLevelFile(env, "in.tqm", &bytes, &stamp);
  EXPECT_EQ(status.code(), kCannotOpen);
  EXPECT_EQ(status.systemError(), std::errc::io_error);
}

// The output path: nothing, the source itself or an earlier conversion
// (1.23) is written; a file that holds this very conversion is left as it
// is; somebody's 1.24 level and anything that is no level file are kept.
TEST(LevelFilesTest, OutputCheckReplacesOnlyEarlierConversions) {
  test::TempDir dir;
  test::LevelParts parts = test::patternLevelParts();
  parts.version = 515;
  writeFileBytes(dir.file("source.tqm"), buildLevelFile(parts));
  writeFileBytes(dir.file("other124.tqm"), buildLevelFile(parts));
  parts.version = 514;
  const ByteVector level123 = buildLevelFile(parts);
  writeFileBytes(dir.file("old123.tqm"), level123);
  ByteVector edited = level123;
  edited.back() ^= 1;
  writeFileBytes(dir.file("edited123.tqm"), edited);
  parts.version = 516;
  writeFileBytes(dir.file("v516.tqm"), buildLevelFile(parts));
  // A 1.23 header whose streams run past the file's end is no level file.
  writeFileBytes(dir.file("cut123.tqm"), ByteVector(level123.begin(), level123.begin() + 300));
  writeFileBytes(dir.file("notes.tqm"), ByteVector{'h', 'i'});
  writeFileBytes(dir.file("empty.tqm"), ByteVector{});
  const FileStamp source = *systemEnv().stampOf(dir.file("source.tqm"));
  struct Case {
    const char* name;
    ErrorCode code;
    OutputChange change;
    int otherVersion;
    bool inPlace = true;
  };
  for (const Case& c : {Case{"missing.tqm", ErrorCode::kOk, OutputChange::kNew, kNoVersion},
                        Case{"source.tqm", ErrorCode::kOk, OutputChange::kReplaced, kNoVersion},
                        // Beside its source (a link to it at the output path)
                        // the source is another 1.24 level.
                        Case{"source.tqm", kOutputIsLevel124, OutputChange::kUnknown, kNoVersion, false},
                        Case{"edited123.tqm", ErrorCode::kOk, OutputChange::kReplaced, kNoVersion},
                        Case{"old123.tqm", ErrorCode::kOk, OutputChange::kUpToDate, kNoVersion},
                        Case{"other124.tqm", kOutputIsLevel124, OutputChange::kUnknown, kNoVersion},
                        Case{"v516.tqm", kOutputIsNotLevel, OutputChange::kUnknown, 516},
                        Case{"cut123.tqm", kOutputIsNotLevel, OutputChange::kUnknown, kNoVersion},
                        Case{"notes.tqm", kOutputIsNotLevel, OutputChange::kUnknown, kNoVersion},
                        Case{"empty.tqm", kOutputIsNotLevel, OutputChange::kUnknown, kNoVersion}}) {
    const Status status = checkOutput(systemEnv(), dir.file(c.name), source, c.inPlace, level123);
    EXPECT_EQ(status.code(), c.code) << c.name;
    EXPECT_EQ(outputChangeOf(status), c.change) << c.name;
    EXPECT_EQ(otherVersionOf(status), c.otherVersion) << c.name;
  }
}

// Writing does what the check says: a file that is no level stays, and an
// output that holds the conversion already is not touched at all.
TEST(LevelFilesTest, WriteKeepsWhatItMustNotReplaceAndLeavesUpToDateOutputs) {
  test::TempDir dir;
  test::LevelParts parts = test::patternLevelParts();
  writeFileBytes(dir.file("source.tqm"), buildLevelFile(parts));
  parts.version = 514;
  const ByteVector level123 = buildLevelFile(parts);
  writeFileBytes(dir.file("notes.tqm"), ByteVector{'h', 'i'});
  writeFileBytes(dir.file("done.tqm"), level123);
  const FileStamp source = *systemEnv().stampOf(dir.file("source.tqm"));
  const FileStamp doneBefore = *systemEnv().stampOf(dir.file("done.tqm"));

  EXPECT_EQ(writeLevel(systemEnv(), dir.file("notes.tqm"), level123, source, false, nullptr).code(), kOutputIsNotLevel);
  EXPECT_EQ(test::readFileBytes(dir.file("notes.tqm")), (ByteVector{'h', 'i'}));
  const Status done = writeLevel(systemEnv(), dir.file("done.tqm"), level123, source, false, nullptr);
  EXPECT_EQ(outputChangeOf(done), OutputChange::kUpToDate);
  EXPECT_EQ(*systemEnv().stampOf(dir.file("done.tqm")), doneBefore);
  const Status fresh = writeLevel(systemEnv(), dir.file("new.tqm"), level123, source, false, nullptr);
  // The step a rename begins ends with the level's lines, which a batch
  // prints; until then this thread holds the termination signals back.
  endPuttingInPlace();
  EXPECT_EQ(outputChangeOf(fresh), OutputChange::kNew);
  EXPECT_EQ(test::readFileBytes(dir.file("new.tqm")), level123);
}

}  // namespace
}  // namespace tqm
