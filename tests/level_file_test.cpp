#include "level/level_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <tuple>

#include "level/file_replacement.h"
#include "level/level_reading.h"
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

// Decodes `bytes`, brings size and checksum up to date and encodes the level again.
ByteVector reencoded(std::span<const std::uint8_t> bytes) {
  LevelFile file;
  EXPECT_TRUE(file.DecodeFrom(bytes).ok());
  EXPECT_TRUE(file.updateFileSize().ok());
  file.updateChecksum();
  ByteVector out;
  file.EncodeTo(&out);
  return out;
}

TEST(LevelFileTest, RoundTripCarriesTheHeaderAndRecomputesSizeAndChecksum) {
  testing::LevelParts parts = smallParts();
  parts.trailing = {1, 2, 3};  // not part of the level
  const ByteVector bytes = buildLevelFile(parts);
  LevelFile file;
  ASSERT_TRUE(file.DecodeFrom(bytes).ok());
  EXPECT_EQ(file.version, 515);
  EXPECT_EQ(file.streamSizes[3].unpackedSize, 1003u);

  const ByteVector saved = reencoded(bytes);
  EXPECT_EQ(saved, resaved(parts));
  LevelFile again;
  ASSERT_TRUE(again.DecodeFrom(saved).ok());
  EXPECT_EQ(again.fileSize, saved.size());
  EXPECT_EQ(again.checksum, testing::crc32Of(std::span(saved).subspan(262)));
}

TEST(LevelFileTest, EmptyStreamsTakeNoBytesAndLeaveTheChecksumAlone) {
  testing::LevelParts parts = smallParts();
  parts.packed[0].clear();
  parts.packed[3].clear();
  EXPECT_EQ(reencoded(buildLevelFile(parts)), resaved(parts));
}

TEST(LevelFileTest, RefusesALevelLargerThanTheFileSizeFieldHolds) {
  LevelFile file;
  file.streamSizes = {{{0xFFFFFFFFu - 262, 0}, {1, 0}, {0, 0}, {0, 0}}};
  const Status status = file.updateFileSize();
  EXPECT_EQ(status.code(), ErrorCode::kTooLarge);
  EXPECT_EQ(status.size(), 0x100000000u);
  file.streamSizes[1].packedSize = 0;
  EXPECT_TRUE(file.updateFileSize().ok());
  EXPECT_EQ(file.fileSize, 0xFFFFFFFFu);
}

struct RefusalCase {
  std::string name;
  std::int16_t version;
  std::size_t keptBytes;  // the file is cut to this length
  std::optional<std::array<std::uint32_t, 4>> packedSizes;
  ErrorCode code;
};

class LevelFileRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LevelFileRefusalTest, RefusesWithTheReason) {
  const RefusalCase& c = GetParam();
  testing::LevelParts parts = smallParts();
  parts.version = c.version;
  parts.packedSizes = c.packedSizes;
  ByteVector bytes = buildLevelFile(parts);
  bytes.resize(std::min(bytes.size(), c.keptBytes));
  LevelFile file;
  const Status status = file.DecodeFrom(bytes);
  EXPECT_EQ(status.code(), c.code);
  EXPECT_EQ(status.stage(), Stage::kReading);
  if (c.code == ErrorCode::kNotVersion124) {
    EXPECT_EQ(status.version(), c.version);
  }
}

constexpr std::size_t kWhole = SIZE_MAX;
constexpr std::uint32_t kHuge = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Files, LevelFileRefusalTest,
    ::testing::Values(
        RefusalCase{"version_514", 514, kWhole, {}, ErrorCode::kNotVersion124},
        RefusalCase{"version_516", 516, kWhole, {}, ErrorCode::kNotVersion124},
        RefusalCase{"version_0", 0, kWhole, {}, ErrorCode::kNotVersion124},
        RefusalCase{"version_514_short", 514, 230, {}, ErrorCode::kNotVersion124},
        RefusalCase{"empty", 515, 0, {}, ErrorCode::kTruncated},
        RefusalCase{"no_version", 515, 221, {}, ErrorCode::kTruncated},
        RefusalCase{"version_only", 515, 222, {}, ErrorCode::kTruncated},
        RefusalCase{"header_short", 515, 261, {}, ErrorCode::kTruncated},
        RefusalCase{"header_only", 515, 262, {}, ErrorCode::kTruncated},
        RefusalCase{"stream_4_short", 515, 262 + 100 + 150 + 200 + 249, {}, ErrorCode::kTruncated},
        RefusalCase{"sizes_beyond_file", 515, kWhole, std::array<std::uint32_t, 4>{100, 150, 200, 251},
                    ErrorCode::kTruncated},
        RefusalCase{"huge_sizes", 515, kWhole, std::array<std::uint32_t, 4>{kHuge, kHuge, kHuge, kHuge},
                    ErrorCode::kTruncated}),
    [](const auto& info) { return info.param.name; });

TEST(LevelReadingTest, ReadsTheDeclaredStreamsAndNothingAfterThem) {
  testing::TempDir dir;
  testing::LevelParts parts = smallParts();
  const ByteVector level = buildLevelFile(parts);
  parts.trailing = ByteVector(100000, 0x5A);
  writeFileBytes(dir.file("in.tqm"), buildLevelFile(parts));
  ByteVector bytes;
  ASSERT_TRUE(readLevelFile(dir.file("in.tqm"), &bytes).ok());
  EXPECT_EQ(bytes, level);

  // A file shorter than its header claims is read as far as it goes, for
  // the conversion to refuse.
  writeFileBytes(dir.file("short.tqm"), std::span(level).first(300));
  ASSERT_TRUE(readLevelFile(dir.file("short.tqm"), &bytes).ok());
  EXPECT_EQ(bytes, ByteVector(level.begin(), level.begin() + 300));
}

TEST(LevelReadingTest, MissingFileOrDirectoryCannotBeOpened) {
  testing::TempDir dir;
  for (const std::string& path : {dir.file("missing.tqm"), dir.path()}) {
    ByteVector bytes;
    const Status status = readLevelFile(path, &bytes);
    EXPECT_EQ(status.code(), ErrorCode::kCannotOpen);
    EXPECT_EQ(status.path(), path);
    EXPECT_TRUE(status.systemError()) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tqm")));
}

class LevelFileSaveTest : public ::testing::Test {
 protected:
  Status save(const std::string& path) { return replaceFile(path, level); }

  testing::TempDir dir;
  const ByteVector level = resaved(smallParts());
};

TEST_F(LevelFileSaveTest, FailureLeavesTheTargetAndNoTemporaryFile) {
  std::filesystem::create_directory(dir.file("occupied.tqm"));
  for (const std::string& path : {dir.file("missing/out.tqm"), dir.file("occupied.tqm")}) {
    const Status status = save(path);
    EXPECT_EQ(status.code(), ErrorCode::kCannotSave) << path;
    EXPECT_EQ(status.path(), path);
    EXPECT_TRUE(status.systemError()) << path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("occupied.tqm")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"occupied.tqm"}));
}

#ifndef _WIN32
TEST_F(LevelFileSaveTest, DiskFullLeavesTheOldFileWhole) {
  writeFileBytes(dir.file("in.tqm"), buildLevelFile(smallParts()));
  const ByteVector before = readFileBytes(dir.file("in.tqm"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{400, 400};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(save(dir.file("in.tqm")).code() == ErrorCode::kCannotSave ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "save must report the failure";
  EXPECT_EQ(readFileBytes(dir.file("in.tqm")), before);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.tqm"});
}

TEST_F(LevelFileSaveTest, ReplacedFileKeepsItsPermissionBits) {
  writeFileBytes(dir.file("in.tqm"), ByteVector{1});
  ASSERT_EQ(chmod(dir.file("in.tqm").c_str(), 0640), 0);
  ASSERT_TRUE(save(dir.file("in.tqm")).ok());
  struct stat info {};
  ASSERT_EQ(stat(dir.file("in.tqm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(LevelFileSaveTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  std::filesystem::create_directory(dir.file("real"));
  writeFileBytes(dir.file("real/level.tqm"), ByteVector{9, 9});
  std::filesystem::create_symlink("real/level.tqm", dir.file("link.tqm"));
  ASSERT_TRUE(save(dir.file("link.tqm")).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tqm")));
  EXPECT_EQ(readFileBytes(dir.file("real/level.tqm")), level);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.tqm", "real"}));
}

TEST_F(LevelFileSaveTest, ReplacedFileKeepsItsExtendedAttributesAndAccessList) {
  const std::string path = dir.file("in.tqm");
  writeFileBytes(path, ByteVector{1});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string comment = "made by hand";
  if (setxattr(path.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  // An access list that lets user 65534 read and write: owner rw, that
  // user rw, group r, mask rw, others none (version 2 entries: tag, perm, id).
  ByteVector acl = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] : {std::tuple{0x01, 6, ~0u}, {0x02, 6, 65534u}, {0x04, 4, ~0u}, {0x10, 6, ~0u},
                                      {0x20, 0, ~0u}}) {
    for (const std::uint32_t value : {static_cast<std::uint32_t>(tag | perm << 16), id}) {
      for (int i = 0; i < 4; ++i) acl.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  const bool hasAcl = setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  ASSERT_TRUE(save(path).ok());
  EXPECT_EQ(readFileBytes(path), level);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  std::string value(64, '\0');
  const ssize_t length = getxattr(path.c_str(), "user.comment", value.data(), value.size());
  ASSERT_GE(length, 0);
  EXPECT_EQ(value.substr(0, static_cast<std::size_t>(length)), comment);
  if (hasAcl) {
    ByteVector kept(acl.size() + 16);
    const ssize_t aclLength = getxattr(path.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GE(aclLength, 0);
    kept.resize(static_cast<std::size_t>(aclLength));
    EXPECT_EQ(kept, acl);
  }
}

TEST_F(LevelFileSaveTest, OnlyARegularFileIsEverReplaced) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir.file("to_fifo.tqm"));
  std::filesystem::create_symlink("/dev/null", dir.file("to_null.tqm"));
  for (const std::string name : {"fifo", "to_fifo.tqm", "to_null.tqm"}) {
    const Status status = save(dir.file(name));
    EXPECT_EQ(status.code(), ErrorCode::kCannotSave) << name;
    EXPECT_EQ(status.path(), dir.file(name));
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "to_fifo.tqm", "to_null.tqm"}));
}

#endif  // _WIN32

}  // namespace
}  // namespace tqm
