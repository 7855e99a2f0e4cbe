#include "level/level_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>

#include "tests/support/level_builder.h"
#include "tests/support/temp_dir.h"

namespace tqm {
namespace {

using testing::ByteVector;
using testing::buildLevelFile;
using testing::readFileBytes;
using testing::writeFileBytes;

// A level with four small streams of different lengths; the container never
// looks inside them.
testing::LevelParts smallParts() {
  testing::LevelParts parts;
  for (std::size_t k = 0; k < 4; ++k) {
    parts.packed[k] = testing::patternBytes(100 + 50 * k, static_cast<std::uint32_t>(k + 1));
    parts.unpackedSizes[k] = static_cast<std::uint32_t>(1000 + k);
  }
  parts.fileSize = 1;
  parts.checksum = 2;
  return parts;
}

// What save must write for a level loaded from `parts`: the same bytes with
// file size and checksum recomputed and nothing after stream 4.
ByteVector resaved(testing::LevelParts parts) {
  ByteVector streams;
  for (const ByteVector& stream : parts.packed) streams.insert(streams.end(), stream.begin(), stream.end());
  parts.fileSize = static_cast<std::uint32_t>(262 + streams.size());
  parts.checksum = testing::crc32Of(streams);
  parts.trailing.clear();
  return buildLevelFile(parts);
}

bool allSlotsEmpty(const LevelFile& file) {
  for (const ByteBuffer& slot : file.packedStreams) {
    if (slot) return false;
  }
  return true;
}

class LevelFileTest : public ::testing::Test {
 protected:
  std::string loadCapturing(const std::string& path, bool expected) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(file.load(path), expected) << path;
    return ::testing::internal::GetCapturedStdout();
  }

  bool saveCapturing(const std::string& path, std::string* output = nullptr) {
    ::testing::internal::CaptureStdout();
    const bool saved = file.save(path);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (output) *output = printed;
    return saved;
  }

  testing::TempDir dir;
  LevelFile file;
};

TEST_F(LevelFileTest, RoundTripCarriesTheHeaderAndRecomputesSizeAndChecksum) {
  testing::LevelParts parts = smallParts();
  parts.trailing = {1, 2, 3};  // not part of the level
  writeFileBytes(dir.file("in.tqm"), buildLevelFile(parts));

  EXPECT_EQ(loadCapturing(dir.file("in.tqm"), true), "");
  EXPECT_EQ(file.version, 515);
  EXPECT_EQ(file.streamSizes[3].unpackedSize, 1003u);
  file.updateFileSize();
  file.updateChecksum();
  ASSERT_TRUE(saveCapturing(dir.file("out.tqm")));

  const ByteVector saved = readFileBytes(dir.file("out.tqm"));
  EXPECT_EQ(saved, resaved(parts));
  EXPECT_EQ(file.fileSize, saved.size());
  EXPECT_EQ(file.checksum, testing::crc32Of(std::span(saved).subspan(262)));
  EXPECT_TRUE(allSlotsEmpty(file));
}

TEST_F(LevelFileTest, EmptyStreamsTakeNoBytesAndLeaveTheChecksumAlone) {
  testing::LevelParts parts = smallParts();
  parts.packed[0].clear();
  parts.packed[3].clear();
  writeFileBytes(dir.file("in.tqm"), buildLevelFile(parts));
  loadCapturing(dir.file("in.tqm"), true);
  file.updateFileSize();
  file.updateChecksum();
  ASSERT_TRUE(saveCapturing(dir.file("in.tqm")));
  EXPECT_EQ(readFileBytes(dir.file("in.tqm")), resaved(parts));
}

struct RefusalCase {
  std::string name;
  std::int16_t version;
  std::size_t keptBytes;  // the file is cut to this length
  std::optional<std::array<std::uint32_t, 4>> packedSizes;
  bool versionMessage;
};

class LevelFileRefusalTest : public LevelFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LevelFileRefusalTest, RefusesHoldsNothingAndTheNextFileStillLoads) {
  const RefusalCase& c = GetParam();
  testing::LevelParts parts = smallParts();
  parts.version = c.version;
  parts.packedSizes = c.packedSizes;
  ByteVector bytes = buildLevelFile(parts);
  bytes.resize(std::min(bytes.size(), c.keptBytes));
  const std::string path = dir.file("bad.tqm");
  writeFileBytes(path, bytes);

  const std::string printed = loadCapturing(path, false);
  EXPECT_EQ(printed, c.versionMessage ? "Level version is not 1.24.\n" : "Level file is truncated: " + path + "\n");
  EXPECT_TRUE(allSlotsEmpty(file));

  writeFileBytes(dir.file("good.tqm"), buildLevelFile(smallParts()));
  loadCapturing(dir.file("good.tqm"), true);
  file.releaseStreams();
}

constexpr std::size_t kWhole = SIZE_MAX;
constexpr std::uint32_t kHuge = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Files, LevelFileRefusalTest,
    ::testing::Values(RefusalCase{"version_514", 514, kWhole, {}, true},
                      RefusalCase{"version_516", 516, kWhole, {}, true},
                      RefusalCase{"version_0", 0, kWhole, {}, true},
                      RefusalCase{"version_514_short", 514, 230, {}, true},
                      RefusalCase{"empty", 515, 0, {}, false},
                      RefusalCase{"no_version", 515, 221, {}, false},
                      RefusalCase{"version_only", 515, 222, {}, false},
                      RefusalCase{"header_short", 515, 261, {}, false},
                      RefusalCase{"header_only", 515, 262, {}, false},
                      RefusalCase{"stream_4_short", 515, 262 + 100 + 150 + 200 + 249, {}, false},
                      RefusalCase{"sizes_beyond_file", 515, kWhole, std::array<std::uint32_t, 4>{100, 150, 200, 251}, false},
                      RefusalCase{"huge_sizes", 515, kWhole, std::array<std::uint32_t, 4>{kHuge, kHuge, kHuge, kHuge},
                                  false}),
    [](const auto& info) { return info.param.name; });

TEST_F(LevelFileTest, MissingFileOrDirectoryFailsToLoad) {
  for (const std::string& path : {dir.file("missing.tqm"), dir.path()}) {
    EXPECT_EQ(loadCapturing(path, false), "Failed to load file: " + path + "\n");
    EXPECT_TRUE(allSlotsEmpty(file));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tqm")));
}

class LevelFileSaveTest : public LevelFileTest {
 protected:
  void SetUp() override {
    writeFileBytes(dir.file("in.tqm"), buildLevelFile(smallParts()));
    loadCapturing(dir.file("in.tqm"), true);
    file.updateFileSize();
    file.updateChecksum();
  }
};

TEST_F(LevelFileSaveTest, FailureLeavesTheTargetAndNoTemporaryFile) {
  std::filesystem::create_directory(dir.file("occupied.tqm"));
  for (const std::string& path : {dir.file("missing/out.tqm"), dir.file("occupied.tqm")}) {
    SetUp();
    std::string printed;
    EXPECT_FALSE(saveCapturing(path, &printed));
    EXPECT_EQ(printed, "Failed to save file: " + path + "\n");
    EXPECT_TRUE(allSlotsEmpty(file));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("occupied.tqm")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.tqm", "occupied.tqm"}));
}

#ifndef _WIN32
TEST_F(LevelFileSaveTest, DiskFullLeavesTheOldFileWhole) {
  const ByteVector before = readFileBytes(dir.file("in.tqm"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{400, 400};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(file.save(dir.file("in.tqm")) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "save must report the failure";
  EXPECT_EQ(readFileBytes(dir.file("in.tqm")), before);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.tqm"});
}

TEST_F(LevelFileSaveTest, ReplacedFileKeepsItsPermissionBits) {
  ASSERT_EQ(chmod(dir.file("in.tqm").c_str(), 0640), 0);
  ASSERT_TRUE(saveCapturing(dir.file("in.tqm")));
  struct stat info {};
  ASSERT_EQ(stat(dir.file("in.tqm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(LevelFileSaveTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  std::filesystem::create_directory(dir.file("real"));
  writeFileBytes(dir.file("real/level.tqm"), ByteVector{9, 9});
  std::filesystem::create_symlink("real/level.tqm", dir.file("link.tqm"));
  ASSERT_TRUE(saveCapturing(dir.file("link.tqm")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tqm")));
  EXPECT_EQ(readFileBytes(dir.file("real/level.tqm")), resaved(smallParts()));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.tqm", "link.tqm", "real"}));
}

#endif  // _WIN32

}  // namespace
}  // namespace tqm
