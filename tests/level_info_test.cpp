#include "level/level_info.h"

#include <gtest/gtest.h>

#include "tests/support/level_builder.h"

namespace tqm {
namespace {

using testing::ByteVector;

struct Encoded {
  bool ok = false;
  ByteVector packed;
  std::string printed;
};

class LevelInfoTest : public ::testing::Test {
 protected:
  // Decodes `packed` (declared as `unpackedSize` bytes) and reports what was printed.
  std::string decodeCapturing(const ByteVector& packed, std::uint32_t unpackedSize, bool expected) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(info.decode(packed.data(), static_cast<std::uint32_t>(packed.size()), unpackedSize), expected);
    return ::testing::internal::GetCapturedStdout();
  }

  Encoded encode() {
    Encoded result;
    ByteBuffer slot;
    std::uint32_t packedSize = 0;
    ::testing::internal::CaptureStdout();
    result.ok = info.encode(slot, packedSize);
    result.printed = ::testing::internal::GetCapturedStdout();
    if (result.ok) result.packed.assign(slot.get(), slot.get() + packedSize);
    return result;
  }

  bool holdsTileArrays() const {
    return info.tileArray1 || info.tileArray2 || info.tileArray3 || info.tileArray4;
  }

  LevelInfo info;
};

TEST_F(LevelInfoTest, RewritesThe124LayoutAsThe123Layout) {
  const ByteVector stream = testing::makeLevelInfo124(10, 42);
  EXPECT_EQ(decodeCapturing(testing::deflateBytes(stream), kLevelInfoSize124, true), "");
  EXPECT_EQ(info.upperTileCount, 10);
  EXPECT_EQ(info.ownSize, kLevelInfoSize124);
  info.ownSize = kLevelInfoSize123;
  const Encoded encoded = encode();
  ASSERT_TRUE(encoded.ok);
  EXPECT_EQ(encoded.printed, "");
  EXPECT_FALSE(holdsTileArrays());
  ASSERT_GE(encoded.packed.size(), 2u);
  EXPECT_EQ(encoded.packed[0], 0x78);
  EXPECT_EQ(encoded.packed[1], 0xDA);
  const ByteVector out = testing::inflateBytes(encoded.packed, kLevelInfoSize123);

  // Rows before the own size and from it to the upper tile start stand where they stood.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 15, stream.begin()));
  EXPECT_EQ(out[15] | out[16] << 8 | out[17] << 16 | out[18] << 24, 34029);
  EXPECT_TRUE(std::equal(out.begin() + 19, out.begin() + 8811, stream.begin() + 19));
  EXPECT_EQ(out[8811] | out[8812] << 8, 1014);
  // Each per-tile array keeps its first 1024 entries.
  EXPECT_TRUE(std::equal(out.begin() + 8813, out.begin() + 12909, stream.begin() + 8813));
  EXPECT_TRUE(std::equal(out.begin() + 12909, out.begin() + 13933, stream.begin() + 25197));
  EXPECT_TRUE(std::equal(out.begin() + 13933, out.begin() + 14957, stream.begin() + 29293));
  EXPECT_TRUE(std::equal(out.begin() + 14957, out.begin() + 15981, stream.begin() + 33389));
  // Records and closing block move 21504 bytes earlier.
  EXPECT_TRUE(std::equal(out.begin() + 15981, out.end(), stream.begin() + 37485));
  EXPECT_EQ(out, testing::expectedLevelInfo123(stream));
}

TEST_F(LevelInfoTest, UpperTileStartIs1024LessTheUpperTileCount) {
  struct Case {
    std::int16_t upperTileCount;
    std::uint16_t storedStart;
    std::uint16_t expectedStart;
  };
  for (const Case& c : {Case{0, 0, 1024}, Case{10, 0xFFFF, 1014}, Case{1024, 7, 0}, Case{-1, 1014, 1025},
                        Case{-32768, 0, static_cast<std::uint16_t>(1024 + 32768)}}) {
    decodeCapturing(testing::deflateBytes(testing::makeLevelInfo124(c.upperTileCount, 3, c.storedStart)),
                    kLevelInfoSize124, true);
    const ByteVector out = testing::inflateBytes(encode().packed, kLevelInfoSize123);
    EXPECT_EQ(out[8811] | out[8812] << 8, c.expectedStart) << c.upperTileCount;
  }
}

TEST_F(LevelInfoTest, BytesBeyondTheLayoutAreIgnored) {
  const ByteVector stream = testing::makeLevelInfo124(10, 5, 0, 1000);
  decodeCapturing(testing::deflateBytes(stream), kLevelInfoSize124 + 1000, true);
  info.ownSize = kLevelInfoSize123;
  const Encoded encoded = encode();
  EXPECT_EQ(testing::inflateBytes(encoded.packed, kLevelInfoSize123), testing::expectedLevelInfo123(stream));
}

TEST_F(LevelInfoTest, RefusesStreamsThatDoNotInflateToTheWholeLayout) {
  struct Case {
    std::string name;
    ByteVector packed;
    std::uint32_t unpackedSize;
  };
  const ByteVector whole = testing::deflateBytes(testing::makeLevelInfo124(10));
  ByteVector damaged = whole;
  damaged[damaged.size() / 2] ^= 0x55;
  const ByteVector shortStream = testing::deflateBytes(ByteVector(kLevelInfoSize124 - 1, 7));
  const std::vector<Case> cases = {
      {"damaged", damaged, kLevelInfoSize124},
      {"cut", ByteVector(whole.begin(), whole.end() - 10), kLevelInfoSize124},
      {"longer than declared", whole, kLevelInfoSize124 - 1},
      {"shorter than the layout, declared short", shortStream, kLevelInfoSize124 - 1},
      {"shorter than the layout, declared long", shortStream, kLevelInfoSize124 + 100},
      {"not zlib", ByteVector(100, 0xAB), kLevelInfoSize124},
      {"unreachable size", ByteVector(20, 0), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeCapturing(c.packed, c.unpackedSize, false), "An error occurred while uncompressing!\n")
        << c.name;
    EXPECT_FALSE(holdsTileArrays()) << c.name;
  }
}

}  // namespace
}  // namespace tqm
