/*
 * Checks how TileRemap renumbers 16-bit tile references for a given upper tile count, first on
 * listed cases and then for every pattern against the level builder's step-by-step model. It also
 * covers TileBlockTable's cycle of decoding, remapping and encoding. Tables are loaded from a
 * deflated stream with its declared unpacked size, remapped, and packed again, and the results are
 * compared with streams the level builder makes. Refusals are checked for their error code, stage
 * and the tile details they carry.
 */
#include "level/tile_block_table.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::ByteVector;

struct RemapCase {
  std::int16_t upperTileCount;
  int ref;                 // 1.24 reference, as its 16-bit pattern
  std::optional<int> out;  // 1.23 reference; nothing when refused
};

// Going through uint16_t turns patterns of 32768 and above into negative int16_t values, so 65535
// becomes -1 as a TileRef.
std::int16_t asRef(int pattern) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern)); }

// googletest calls this to name a failing parameter in its output.
void PrintTo(const RemapCase& c, std::ostream* os) { *os << "count " << c.upperTileCount << ", ref " << c.ref; }

class TileRemapTest : public ::testing::TestWithParam<RemapCase> {};

TEST_P(TileRemapTest, RenumbersOrRefuses) {
  const RemapCase& c = GetParam();
  const TileRemap remap(c.upperTileCount);
  const TileRef ref = asRef(c.ref);
  EXPECT_EQ(remap.isInGap(ref), !c.out.has_value());
  if (c.out) {
    EXPECT_EQ(remap.apply(ref), asRef(*c.out));
  }
}

// An empty optional, so a case that must land in the gap reads kRefused.
constexpr std::optional<int> kRefused;

// By the rows for counts 10, 0 and 1024, the gap runs from 1024 minus the count up to 4096 minus
// the count, and an upper tile moves down by 3072. With count 10, 4086 becomes 1014. A low tile
// plus 4096 becomes that tile plus 1024, so 4096 + 1013 = 5109 gives 2037.
INSTANTIATE_TEST_SUITE_P(References, TileRemapTest,
                         ::testing::Values(
                             // Upper tile count 10: gap 1014 to 4085.
                             RemapCase{10, 0, 0}, RemapCase{10, 1013, 1013}, RemapCase{10, 1014, kRefused},
                             RemapCase{10, 4085, kRefused}, RemapCase{10, 4086, 1014}, RemapCase{10, 4095, 1023},
                             RemapCase{10, 4096, 1024}, RemapCase{10, 5109, 2037}, RemapCase{10, 5110, kRefused},
                             RemapCase{10, 8182, 2038}, RemapCase{10, 8191, 2047},
                             // References of 8192 and above, and negative ones.
                             RemapCase{10, 8192 + 5, 8192 + 5 - 6144}, RemapCase{10, 8192 + 4090, 8192 + 4090 - 9216},
                             RemapCase{10, 8192 + 2000, kRefused}, RemapCase{10, 32768 + 5, 32768 + 5},
                             RemapCase{10, 32768 + 2000, kRefused}, RemapCase{10, 65535, 65535},
                             // Upper tile count 0: no upper group.
                             RemapCase{0, 1023, 1023}, RemapCase{0, 1024, kRefused}, RemapCase{0, 4095, kRefused},
                             RemapCase{0, 4096, 1024}, RemapCase{0, 5119, 2047}, RemapCase{0, 5120, kRefused},
                             // Upper tile count 1024: every tile below 3072 is in the gap.
                             RemapCase{1024, 0, kRefused}, RemapCase{1024, 3071, kRefused}, RemapCase{1024, 3072, 0},
                             RemapCase{1024, 4095, 1023}, RemapCase{1024, 7168, 1024}, RemapCase{1024, 8191, 2047},
                             // The pattern of -1: the upper tile start lies above the range.
                             RemapCase{-1, 1024, 1024}, RemapCase{-1, 1025, kRefused}, RemapCase{-1, 4095, kRefused},
                             RemapCase{-1, 4096, 4096}, RemapCase{-1, 5120, 2048}, RemapCase{-1, 5121, kRefused}));

TEST(TileRemapModelTest, AgreesWithTheStepByStepRenumberingForEveryReference) {
  // Every 16-bit pattern is tried for each count, including negative counts and counts above 1024.
  // ASSERT stops at the first mismatch, and its message gives the count and the pattern.
  for (const std::int16_t upperTileCount : {0, 1, 10, 512, 1023, 1024, -1, -32768, 1025, 3000, 4096, 5000, 32767}) {
    const TileRemap remap(upperTileCount);
    for (int pattern = 0; pattern < 65536; ++pattern) {
      const TileRef ref = asRef(pattern);
      const std::optional<std::int16_t> expected = test::expectedTileRef(ref, upperTileCount);
      ASSERT_EQ(remap.isInGap(ref), !expected) << upperTileCount << " " << pattern;
      if (expected) {
        ASSERT_EQ(remap.apply(ref), *expected) << upperTileCount << " " << pattern;
      }
    }
  }
}

class TileBlockTableTest : public ::testing::Test {
 protected:
  Status load(const ByteVector& stream) {
    // The declared unpacked size is the stream's exact length, so a load fails only if the table
    // itself refuses the stream.
    return table.DecodeFrom(test::deflateBytes(stream), static_cast<std::uint32_t>(stream.size()));
  }

  // Packs the table; the result must be a level-9 zlib stream.
  ByteVector store() {
    ScratchBytes scratch;
    EXPECT_TRUE(table.EncodeTo(&scratch).ok());
    const ByteVector packed(scratch.begin(), scratch.end());
    EXPECT_GE(packed.size(), 2u);
    // The header bytes are read only when present, so a short result fails the size check instead
    // of reading past the end.
    if (packed.size() >= 2) {
      EXPECT_EQ(packed[0], 0x78);
      EXPECT_EQ(packed[1], 0xDA);
    }
    return packed;
  }

  TileBlockTable table;
};

TEST_F(TileBlockTableTest, RenumbersEveryReferenceAndPacksAtLevel9) {
  // The 4000 references here make 1000 blocks, four references to a block.
  const std::vector<std::int16_t> refs = test::convertibleRefs(4000, 10, 9);
  ASSERT_TRUE(load(test::makeTileBlocks(refs)).ok());
  EXPECT_EQ(table.blockCount, 1000u);
  EXPECT_TRUE(table.remapTiles(10).ok());
  std::vector<std::int16_t> expected;
  for (std::int16_t ref : refs) expected.push_back(*test::expectedTileRef(ref, 10));
  const ByteVector packed = store();
  // The repacked bytes must equal, byte for byte, the level builder's level-9 deflate of the
  // renumbered references.
  EXPECT_EQ(packed, test::deflateBytes(test::makeTileBlocks(expected), 9));
}

TEST_F(TileBlockTableTest, RefusalNamesTheFirstReferenceInTheGapAndEveryTileThere) {
  // With 10 upper tiles, tile 1014 is the first of the gap; 5110 is tile
  // 1014 with the flag set, 2000 another tile in the gap.
  const std::vector<std::int16_t> refs = {4096, 4086, 5110, 4095, 2000, 1014, 0, 0};
  const ByteVector stream = test::makeTileBlocks(refs);
  ASSERT_TRUE(load(stream).ok());
  // Index 2 holds 5110, the first reference in the gap. Tile 1014 is referenced there and again at
  // index 5, hence two references, and tile 2000 is referenced once.
  const Status status = table.remapTiles(10);
  EXPECT_EQ(status.code(), ErrorCode::kTileWithoutNumber);
  EXPECT_EQ(status.stage(), Stage::kRewriting);
  EXPECT_EQ(status.tileFault().ref, 5110);
  EXPECT_EQ(status.tileFault().tile, 1014);
  EXPECT_EQ(status.tileFault().index, 2u);
  EXPECT_EQ(status.tileFault().tileReferences, 2u);
  // Every tile in the gap, in tile order, with its references.
  EXPECT_EQ(status.tileFault().gapTiles, (std::vector<GapTile>{{1014, 2}, {2000, 1}}));
  EXPECT_EQ(status.tileFault().gapStart, 1014);
  EXPECT_EQ(status.tileFault().upperStart, 4086);
  EXPECT_EQ(ByteVector(table.blocks.begin(), table.blocks.end()), stream) << "a refused table is left as it was";
}

TEST_F(TileBlockTableTest, CarriesBytesAfterTheLastWholeBlock) {
  const ByteVector tail = {0x00, 0x10, 0xFF, 0x0F, 0x01};  // would be in the gap if renumbered
  // Four references make one whole block. The five tail bytes are fewer than a block and pass
  // through as they are, while 4096 becomes 1024, 4095 becomes 1023, and 1 and 2 stay.
  ASSERT_TRUE(load(test::makeTileBlocks(std::vector<std::int16_t>{4096, 1, 2, 4095}, tail)).ok());
  EXPECT_EQ(table.blockCount, 1u);
  ASSERT_TRUE(table.remapTiles(10).ok());
  const ByteVector expected = test::makeTileBlocks(std::vector<std::int16_t>{1024, 1, 2, 1023}, tail);
  // The 13 is the 8 bytes of four 16-bit references plus the 5 tail bytes.
  EXPECT_EQ(test::inflateBytes(store(), 13), expected);
}

TEST_F(TileBlockTableTest, EmptyStreamConverts) {
  ASSERT_TRUE(load({}).ok());
  EXPECT_EQ(table.blockCount, 0u);
  // Even count 1024, which puts every tile below 3072 in the gap, has nothing to refuse in an
  // empty table.
  EXPECT_TRUE(table.remapTiles(1024).ok());
  EXPECT_EQ(test::inflateBytes(store(), 0), ByteVector{});
}

TEST_F(TileBlockTableTest, RefusesStreamsThatDoNotInflateToTheirDeclaredSize) {
  const ByteVector stream = test::makeTileBlocks(test::convertibleRefs(400, 10, 1));
  const ByteVector packed = test::deflateBytes(stream);
  struct Case {
    std::string name;
    ByteVector packed;
    std::uint32_t unpackedSize;
    int zlibError;  // what zlib said, or Z_OK when the lengths are wrong
  };
  // A declared size too large, too small or unreachable, a cut stream, and one byte too many must
  // all be refused as uncompress errors of the same stream. When inflating ends cleanly but the
  // length disagrees, the zlib error stays Z_OK. When the output fills before the stream ends, it
  // is Z_BUF_ERROR.
  const std::vector<Case> cases = {
      {"shorter than declared", packed, static_cast<std::uint32_t>(stream.size() + 8), Z_OK},
      {"longer than declared", packed, static_cast<std::uint32_t>(stream.size() - 8), Z_BUF_ERROR},
      {"cut", ByteVector(packed.begin(), packed.end() - 4), static_cast<std::uint32_t>(stream.size()), Z_DATA_ERROR},
      {"unreachable size", ByteVector(16, 0), 0x7FFFFFFFu, Z_OK},
      {"one byte declared as none", test::deflateBytes(ByteVector{7}), 0, Z_OK},
      {"one byte more than declared", test::deflateBytes(ByteVector(9, 7)), 8, Z_OK},
  };
  for (const Case& c : cases) {
    const Status status = table.DecodeFrom(c.packed, c.unpackedSize);
    EXPECT_EQ(status.code(), ErrorCode::kUncompress) << c.name;
    EXPECT_EQ(status.stream(), 3) << c.name;
    EXPECT_EQ(status.zlibError(), c.zlibError) << c.name;
  }
}

}  // namespace
}  // namespace tqm
