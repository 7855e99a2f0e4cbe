#include "files/level_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "tools/level_builder.h"
#include "tests/support/memory_env.h"
#include "tests/support/temp_dir.h"

namespace tqm {
namespace {

using testing::ByteVector;
using testing::buildLevelFile;
using testing::writeFileBytes;

TEST(LevelFilesTest, ReadsTheDeclaredStreamsAndNothingAfterThem) {
  testing::TempDir dir;
  testing::LevelParts parts = testing::patternLevelParts();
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
  testing::TempDir dir;
  for (const std::string& path : {dir.file("missing.tqm"), dir.path()}) {
    ByteVector bytes;
    std::optional<FileStamp> stamp;
    const Status status = readLevelFile(systemEnv(), path, &bytes, &stamp);
    EXPECT_EQ(status.code(), ErrorCode::kCannotOpen);
    EXPECT_TRUE(status.systemError()) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tqm")));
}

// A disk whose files fail to read part way, which a real disk seldom shows.
class FailingReadEnv final : public testing::MemoryEnv {
 public:
  class File final : public ReadableFile {
   public:
    explicit File(std::uint64_t size) { stamp_.size = size; }
    const FileStamp& stamp() const override { return stamp_; }
    Status read(std::uint8_t* out, std::size_t size, std::size_t* got) override {
      *got = std::min<std::size_t>(size, 100);
      std::fill(out, out + *got, 0);
      return Status::CannotOpen(std::error_code(EIO, std::generic_category()));
    }

   private:
    FileStamp stamp_;
  };
  Status openReadable(const std::string&, std::unique_ptr<ReadableFile>* file) override {
    *file = std::make_unique<File>(5000);
    return Status::OK();
  }
};

TEST(LevelFilesTest, ReadErrorIsNotTakenForATruncatedLevel) {
  FailingReadEnv env;
  ByteVector bytes;
  std::optional<FileStamp> stamp;
  const Status status = readLevelFile(env, "in.tqm", &bytes, &stamp);
  EXPECT_EQ(status.code(), ErrorCode::kCannotOpen);
  EXPECT_EQ(status.systemError(), std::errc::io_error);
}

// The output path: nothing, the source itself, an earlier conversion, or
// somebody's 1.24 level, which is never replaced.
TEST(LevelFilesTest, OutputCheckKeepsAnotherLevel124Only) {
  testing::TempDir dir;
  testing::LevelParts parts = testing::patternLevelParts();
  parts.version = 515;
  writeFileBytes(dir.file("source.tqm"), buildLevelFile(parts));
  writeFileBytes(dir.file("other124.tqm"), buildLevelFile(parts));
  parts.version = 514;
  writeFileBytes(dir.file("old123.tqm"), buildLevelFile(parts));
  writeFileBytes(dir.file("text.tqm"), ByteVector{'h', 'i'});
  const FileStamp source = *systemEnv().stampOf(dir.file("source.tqm"));
  const std::map<std::string, ErrorCode> cases = {{"missing.tqm", ErrorCode::kOk},
                                                  {"source.tqm", ErrorCode::kOk},
                                                  {"old123.tqm", ErrorCode::kOk},
                                                  {"text.tqm", ErrorCode::kOk},
                                                  {"other124.tqm", ErrorCode::kOutputIsLevel124}};
  for (const auto& [name, code] : cases) {
    EXPECT_EQ(checkOutput(systemEnv(), dir.file(name), dir.file("source.tqm"), source).code(), code) << name;
  }
#ifndef _WIN32
  // Where letter case tells names apart, the same name in other letters is
  // another level (a file system blind to case has one entry for both).
  parts.version = 515;
  writeFileBytes(dir.file("Upper.TQM"), buildLevelFile(parts));
  writeFileBytes(dir.file("Upper.tqm"), buildLevelFile(parts));
  const FileStamp upper = *systemEnv().stampOf(dir.file("Upper.TQM"));
  EXPECT_EQ(checkOutput(systemEnv(), dir.file("Upper.tqm"), dir.file("Upper.TQM"), upper).code(),
            ErrorCode::kOutputIsLevel124);
#endif
}

}  // namespace
}  // namespace tqm
