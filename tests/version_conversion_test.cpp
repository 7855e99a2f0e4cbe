#include "level/version_conversion.h"

#include <gtest/gtest.h>

#include "tests/support/level_builder.h"
#include "tests/support/temp_dir.h"

namespace tqm {
namespace {

using testing::ByteVector;

class VersionConversionTest : public ::testing::Test {
 protected:
  // Loads `level`, converts it and reports what was printed.
  std::string convertCapturing(const testing::LevelParts& level, bool expected) {
    testing::writeFileBytes(dir.file("level.tqm"), testing::buildLevelFile(level));
    EXPECT_TRUE(file.load(dir.file("level.tqm")));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(convert(file, info, tiles), expected);
    return ::testing::internal::GetCapturedStdout();
  }

  void expectEmpty() {
    for (const ByteBuffer& slot : file.packedStreams) EXPECT_FALSE(slot);
    EXPECT_FALSE(info.tileArray1 || info.tileArray2 || info.tileArray3 || info.tileArray4);
    EXPECT_FALSE(tiles.blocks);
  }

  void expectConverts(const testing::SampleLevel& level) {
    EXPECT_EQ(convertCapturing(level.parts, true), "Converting...\n");
    EXPECT_FALSE(info.tileArray1 || tiles.blocks);
    file.updateFileSize();
    file.updateChecksum();
    ASSERT_TRUE(file.save(dir.file("out.tqm")));
    EXPECT_EQ(testing::readFileBytes(dir.file("out.tqm")), testing::expectedConvertedFile(level));
  }

  testing::TempDir dir;
  LevelFile file;
  LevelInfo info;
  TileBlockTable tiles;
};

TEST_F(VersionConversionTest, ConvertsLevelsWithEveryUpperTileCount) {
  for (const std::int16_t upperTileCount : {0, 10, 300, 1024}) {
    SCOPED_TRACE(upperTileCount);
    expectConverts(testing::makeSampleLevel(2000, upperTileCount, upperTileCount + 1u));
  }
}

TEST_F(VersionConversionTest, CarriesBytesAfterTheLastWholeTileBlock) {
  testing::SampleLevel level = testing::makeSampleLevel(400);
  const ByteVector blocks = testing::makeTileBlocks(level.refs, ByteVector{0xFF, 0xFF, 0x00});
  level.parts.packed[2] = testing::deflateBytes(blocks);
  level.parts.unpackedSizes[2] = static_cast<std::uint32_t>(blocks.size());
  expectConverts(level);
}

TEST_F(VersionConversionTest, FailedStepsReleaseEverythingAndTheNextLevelConverts) {
  struct Case {
    std::string name;
    std::size_t stream;  // 0 or 2: which stream is spoiled
    ByteVector packed;
    std::string printed;
  };
  testing::SampleLevel gap = testing::makeSampleLevel(400);
  gap.refs[333] = 2000;
  testing::packStreams(gap);
  const std::vector<Case> cases = {
      {"gap", 2, gap.parts.packed[2],
       "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n"},
      {"damaged stream 1", 0, ByteVector(300, 0x11), "An error occurred while uncompressing!\n"},
      {"damaged stream 3", 2, ByteVector(300, 0x11), "An error occurred while uncompressing!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SampleLevel level = testing::makeSampleLevel(400);
    level.parts.packed[c.stream] = c.packed;
    EXPECT_EQ(convertCapturing(level.parts, false), c.printed);
    expectEmpty();
    expectConverts(testing::makeSampleLevel(400, 10, 77));
  }
}

}  // namespace
}  // namespace tqm
