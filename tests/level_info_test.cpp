/*
 * Tests LevelInfo, which inflates the 1.24 info stream and re-deflates it in the 1.23 layout once
 * ownSize is set to kLevelInfoSize123. The fixture keeps one LevelInfo that each DecodeFrom
 * refills. encode checks the status and the zlib header bytes. Outputs are inflated and compared
 * slice by slice against the 1.24 input at fixed offsets, then whole against expectedLevelInfo123.
 * Refusal cases check that any stream not inflating to the whole layout is reported as a stream 1
 * unpacking error.
 */
#include "level/level_info.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::ByteVector;

class LevelInfoTest : public ::testing::Test {
 protected:
  // Encodes the decoded record; the result must be a level-9 zlib stream.
  ByteVector encode() {
    // EncodeTo writes into scratch storage, which is copied out so the result outlives it.
    ScratchBytes scratch;
    const Status status = info.EncodeTo(&scratch);
    const ByteVector packed(scratch.begin(), scratch.end());
    EXPECT_TRUE(status.ok());
    EXPECT_GE(packed.size(), 2u);
    // Guards the indexing below when the output is shorter than a zlib header.
    if (packed.size() >= 2) {
      EXPECT_EQ(packed[0], 0x78);
      EXPECT_EQ(packed[1], 0xDA);
    }
    return packed;
  }

  LevelInfo info;
};

TEST_F(LevelInfoTest, RewritesThe124LayoutAsThe123Layout) {
  const ByteVector stream = test::makeLevelInfo124(10, 42);
  ASSERT_TRUE(info.DecodeFrom(test::deflateBytes(stream), kLevelInfoSize124).ok());
  EXPECT_EQ(info.upperTileCount, 10);
  EXPECT_EQ(info.ownSize, kLevelInfoSize124);
  // EncodeTo lays the record out by ownSize, so it is set to the 1.23 size before encoding.
  info.ownSize = kLevelInfoSize123;
  const ByteVector out = test::inflateBytes(encode(), kLevelInfoSize123);

  // Rows before the own size and from it to the upper tile start stand where they stood.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 15, stream.begin()));
  // Little-endian 32-bit value at offset 15.
  EXPECT_EQ(out[15] | out[16] << 8 | out[17] << 16 | out[18] << 24, 34029);
  EXPECT_TRUE(std::equal(out.begin() + 19, out.begin() + 8811, stream.begin() + 19));
  // Upper tile start at offset 8811: 1024 less the upper tile count of 10 gives 1014.
  EXPECT_EQ(out[8811] | out[8812] << 8, 1014);
  // Each per-tile array keeps its first 1024 entries.
  EXPECT_TRUE(std::equal(out.begin() + 8813, out.begin() + 12909, stream.begin() + 8813));
  EXPECT_TRUE(std::equal(out.begin() + 12909, out.begin() + 13933, stream.begin() + 25197));
  EXPECT_TRUE(std::equal(out.begin() + 13933, out.begin() + 14957, stream.begin() + 29293));
  EXPECT_TRUE(std::equal(out.begin() + 14957, out.begin() + 15981, stream.begin() + 33389));
  // Records and closing block move 21504 bytes earlier.
  EXPECT_TRUE(std::equal(out.begin() + 15981, out.end(), stream.begin() + 37485));
  EXPECT_EQ(out, test::expectedLevelInfo123(stream));
}

TEST_F(LevelInfoTest, UpperTileStartIs1024LessTheUpperTileCount) {
  struct Case {
    std::int16_t upperTileCount;
    std::uint16_t storedStart;
    std::uint16_t expectedStart;
  };
  // The stored start never matters: 0 gives 1024, 1024 gives 0, -1 gives 1025, and -32768 gives
  // 33792, which still fits 16 bits.
  for (const Case& c : {Case{0, 0, 1024}, Case{10, 0xFFFF, 1014}, Case{1024, 7, 0}, Case{-1, 1014, 1025},
                        Case{-32768, 0, static_cast<std::uint16_t>(1024 + 32768)}}) {
    ASSERT_TRUE(info.DecodeFrom(test::deflateBytes(test::makeLevelInfo124(c.upperTileCount, 3, c.storedStart)),
                                kLevelInfoSize124)
                    .ok());
    const ByteVector out = test::inflateBytes(encode(), kLevelInfoSize123);
    EXPECT_EQ(out[8811] | out[8812] << 8, c.expectedStart) << c.upperTileCount;
  }
}

TEST_F(LevelInfoTest, BytesBeyondTheLayoutAreIgnored) {
  // The stream carries 1000 bytes past the 1.24 layout, and its declared size includes them.
  const ByteVector stream = test::makeLevelInfo124(10, 5, 0, 1000);
  ASSERT_TRUE(info.DecodeFrom(test::deflateBytes(stream), kLevelInfoSize124 + 1000).ok());
  info.ownSize = kLevelInfoSize123;
  EXPECT_EQ(test::inflateBytes(encode(), kLevelInfoSize123), test::expectedLevelInfo123(stream));
}

TEST_F(LevelInfoTest, DeclaredSizeBeyondWhatThePackedBytesGiveIsOnlyALimit) {
  const ByteVector stream = test::makeLevelInfo124(10, 6);
  const ByteVector packed = test::deflateBytes(stream);
  // A declared size above what the stream inflates to only caps inflation; both values succeed and
  // encode the same as the exact size.
  for (const std::uint32_t declared : {57'340'985u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(info.DecodeFrom(packed, declared).ok()) << declared;
    info.ownSize = kLevelInfoSize123;
    EXPECT_EQ(test::inflateBytes(encode(), kLevelInfoSize123), test::expectedLevelInfo123(stream));
  }
}

TEST_F(LevelInfoTest, RefusesStreamsThatDoNotInflateToTheWholeLayout) {
  struct Case {
    std::string name;
    ByteVector packed;
    std::uint32_t unpackedSize;
    // Z_OK here marks a length fault rather than a zlib failure.
    int zlibError;  // what zlib said, or Z_OK when the lengths are wrong
  };
  const ByteVector whole = test::deflateBytes(test::makeLevelInfo124(10));
  ByteVector damaged = whole;
  // Flipping a byte mid-stream makes zlib report a data error.
  damaged[damaged.size() / 2] ^= 0x55;
  // A valid zlib stream that inflates to one byte less than the 1.24 layout.
  const ByteVector shortStream = test::deflateBytes(ByteVector(kLevelInfoSize124 - 1, 7));
  // A stream longer than its declared size fails, and so does one shorter than the layout however
  // large its declared size.
  const std::vector<Case> cases = {
      {"damaged", damaged, kLevelInfoSize124, Z_DATA_ERROR},
      {"cut", ByteVector(whole.begin(), whole.end() - 10), kLevelInfoSize124, Z_DATA_ERROR},
      {"longer than declared", whole, kLevelInfoSize124 - 1, Z_OK},
      {"shorter than the layout, declared short", shortStream, kLevelInfoSize124 - 1, Z_OK},
      {"shorter than the layout, declared long", shortStream, kLevelInfoSize124 + 100, Z_OK},
      {"not zlib", ByteVector(100, 0xAB), kLevelInfoSize124, Z_DATA_ERROR},
      {"not zlib, declared huge", ByteVector(20, 0), 0xFFFFFFFFu, Z_DATA_ERROR},
  };
  for (const Case& c : cases) {
    const Status status = info.DecodeFrom(c.packed, c.unpackedSize);
    EXPECT_EQ(status.code(), ErrorCode::kUncompress) << c.name;
    EXPECT_EQ(status.stream(), 1) << c.name;
    EXPECT_EQ(status.zlibError(), c.zlibError) << c.name;
    EXPECT_EQ(status.stage(), Stage::kUnpacking) << c.name;
  }
}

}  // namespace
}  // namespace tqm
