/*
 * Each test builds a 1.24 level with the helpers in tools/level_builder and passes it to
 * convertLevel. Successful conversions are compared byte for byte with expectedConvertedFile.
 * Refusals are checked for their error code and stage, and for leaving the output buffer
 * untouched. The last test uses the overload that takes a callback, which reports whether an
 * existing output already holds the conversion.
 */
#include "level/version_conversion.h"

#include <gtest/gtest.h>

#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::ByteVector;

// Returns whatever convertLevel left in the buffer even on failure, so a failed conversion shows
// up twice: as the status check here and as the byte comparison in the caller.
ByteVector convertOrFail(const test::SampleLevel& level) {
  ByteVector out;
  const Status status = convertLevel(test::buildLevelFile(level.parts), &out);
  EXPECT_TRUE(status.ok()) << static_cast<int>(status.code());
  return out;
}

TEST(VersionConversionTest, ConvertsLevelsWithEveryUpperTileCount) {
  for (const std::int16_t upperTileCount : {0, 10, 300, 1024}) {
    SCOPED_TRACE(upperTileCount);
    // The seed is count + 1, so each count also gets different pattern bytes. Counts 0 and 1024
    // are the extremes: convertibleRefs then draws only low tiles or only upper ones.
    const test::SampleLevel level = test::makeSampleLevel(2000, upperTileCount, upperTileCount + 1u);
    EXPECT_EQ(convertOrFail(level), test::expectedConvertedFile(level));
  }
}

TEST(VersionConversionTest, CarriesBytesAfterTheLastWholeTileBlock) {
  test::SampleLevel level = test::makeSampleLevel(400);
  // 400 refs take 800 bytes, exactly 100 whole 8-byte blocks; the 3 tail bytes make 803, of which
  // expectedConvertedFile renumbers 803 / 8 * 4 = 400 refs and leaves the tail as it is.
  const ByteVector blocks = test::makeTileBlocks(level.refs, ByteVector{0xFF, 0xFF, 0x00});
  level.parts.packed[2] = test::deflateBytes(blocks);
  level.parts.unpackedSizes[2] = static_cast<std::uint32_t>(blocks.size());
  EXPECT_EQ(convertOrFail(level), test::expectedConvertedFile(level));
}

TEST(VersionConversionTest, BytesAfterStreamFourAreNotPartOfTheLevel) {
  test::SampleLevel level = test::makeSampleLevel(400);
  // expectedConvertedFile clears trailing, so the expected output lacks these five bytes.
  level.parts.trailing = {1, 2, 3, 4, 5};
  EXPECT_EQ(convertOrFail(level), test::expectedConvertedFile(level));
}

// Each way a level is refused, with the stage it reached: the program says
// "Converting..." only for levels whose streams were unpacked.
TEST(VersionConversionTest, RefusalsSayWhatFailedAndHowFarTheLevelGot) {
  struct Case {
    std::string name;
    ByteVector file;
    ErrorCode code;
    Stage stage;
  };
  test::SampleLevel gap = test::makeSampleLevel(400);
  // For any upper tile count from 0 to 1024, tile 2000 lies at or above 1024 - count and below
  // 4096 - count, so it falls in the gap that expectedTileRef has no number for.
  gap.refs[333] = 2000;
  // makeSampleLevel already packed the old refs, so stream 3 must be packed again for the change
  // to reach the file.
  test::packStreams(gap);
  test::SampleLevel damaged1 = test::makeSampleLevel(400);
  // 300 bytes of 0x11 are not a zlib stream, so unpacking fails before any rewriting.
  damaged1.parts.packed[0] = ByteVector(300, 0x11);
  test::SampleLevel damaged3 = test::makeSampleLevel(400);
  damaged3.parts.packed[2] = ByteVector(300, 0x11);
  test::SampleLevel version123 = test::makeSampleLevel(400);
  // 514 is the version number convertedFileDeflatedAt and expectedConvertedFile give their
  // outputs, so this input is already a converted level.
  version123.parts.version = 514;
  ByteVector cut = test::buildLevelFile(test::makeSampleLevel(400).parts);
  cut.pop_back();

  const std::vector<Case> cases = {
      {"gap", test::buildLevelFile(gap.parts), ErrorCode::kTileWithoutNumber, Stage::kRewriting},
      {"damaged stream 1", test::buildLevelFile(damaged1.parts), ErrorCode::kUncompress, Stage::kUnpacking},
      {"damaged stream 3", test::buildLevelFile(damaged3.parts), ErrorCode::kUncompress, Stage::kUnpacking},
      {"version 1.23", test::buildLevelFile(version123.parts), ErrorCode::kNotVersion124, Stage::kReading},
      {"cut short", cut, ErrorCode::kTruncated, Stage::kReading},
      {"empty", {}, ErrorCode::kTruncated, Stage::kReading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to a non-empty value, so the check below shows a refusal neither clears nor
    // overwrites the caller's buffer.
    ByteVector out = {9};
    const Status status = convertLevel(c.file, &out);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.stage(), c.stage);
    EXPECT_EQ(out, ByteVector{9}) << "a refused level writes nothing";
  }
}

// An output holds a conversion when it is the same 1.23 level, however its
// streams 1 and 3 were deflated; any other difference is another file.
TEST(VersionConversionTest, OutputHoldsTheConversionWhateverDeflatedIt) {
  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 51);
  // expectedConvertedFile deflates streams 1 and 3 at level 9, so these bytes differ from theirs
  // only in how those streams were packed.
  const ByteVector ours = test::expectedConvertedFile(level);
  // The same level, its streams 1 and 3 deflated at level 1.
  const ByteVector theirs = test::convertedFileDeflatedAt(level, 1);
  // Guards the test: if both levels deflated to the same bytes, the "deflated by another" case
  // would prove nothing.
  ASSERT_NE(theirs, ours);

  // What each output looks like to the check.
  ByteVector badChecksum = theirs;
  // Offset 226 is where buildLevelFile puts the checksum; flipping its low bit leaves the streams
  // intact.
  badChecksum[226] ^= 1;
  ByteVector trailing = ours;
  trailing.push_back(0);
  ByteVector stream4Changed = ours;
  // The converted file has no trailing bytes, so its last byte is the last packed byte of stream
  // 4.
  stream4Changed.back() ^= 1;
  struct Case {
    const char* name;
    ByteVector output;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"ours", ours, true},
      {"deflated by another", theirs, true},
      {"a wrong checksum", badChecksum, false},
      {"a byte after its streams", trailing, false},
      {"a byte of stream 4 changed", stream4Changed, false},
      {"the 1.24 level", test::buildLevelFile(level.parts), false},
  };
  const ByteVector source = test::buildLevelFile(level.parts);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    // The callback gets the unpacked 1.23 level and decides whether the existing output already
    // holds it. When it does, heldAlready is set and level123 stays empty.
    const Conversion conversion =
        convertLevel(source, ConversionOptions{}, ConversionOutput::kLevel, [&](const UnpackedLevel123& unpacked) {
          asked = true;
          return holdsConversion(c.output, unpacked);
        });
    EXPECT_TRUE(asked);
    ASSERT_TRUE(conversion.outcome.ok());
    EXPECT_EQ(conversion.heldAlready, c.holds);
    // A conversion not held is the whole level.
    EXPECT_EQ(conversion.level123, c.holds ? ByteVector{} : ours);
  }
}

}  // namespace
}  // namespace tqm
