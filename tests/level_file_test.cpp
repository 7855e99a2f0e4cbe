/*
 * Tests that LevelFile decodes a built level's header and streams and re-encodes it. Re-encoding
 * recomputes the stored file size and checksum and drops bytes after stream 4. resaved builds the
 * expected output from the same parts through the test builder, so each round trip is compared
 * byte for byte. The parameterized refusals cut or alter a file and check the error code, the
 * reading stage and, for version refusals, the reported version.
 */
#include "level/level_file.h"

#include <gtest/gtest.h>

#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::buildLevelFile;
using test::ByteVector;

// With a file size and checksum that saving must recompute.
test::LevelParts smallParts() {
  // Values no real file can carry, so matching resaved proves both fields were rewritten rather
  // than copied.
  test::LevelParts parts = test::patternLevelParts();
  parts.fileSize = 1;
  parts.checksum = 2;
  return parts;
}

// What save must write for a level loaded from `parts`: the same bytes with
// file size and checksum recomputed and nothing after stream 4.
ByteVector resaved(test::LevelParts parts) {
  ByteVector streams;
  for (const ByteVector& stream : parts.packed) streams.insert(streams.end(), stream.begin(), stream.end());
  // The header takes 262 bytes, so the stored size is 262 plus every packed stream laid end to
  // end.
  parts.fileSize = static_cast<std::uint32_t>(262 + streams.size());
  // The checksum covers only the stream bytes, never the header that holds it.
  parts.checksum = test::crc32Of(streams);
  parts.trailing.clear();
  return buildLevelFile(parts);
}

// Decodes `bytes`, brings size and checksum up to date and encodes the level again.
ByteVector reencoded(std::span<const std::uint8_t> bytes) {
  // Decode, then size, then checksum, then encode; updateFileSize can fail with kTooLarge, which
  // the EXPECT reports without stopping.
  LevelFile file;
  EXPECT_TRUE(file.DecodeFrom(bytes).ok());
  EXPECT_TRUE(file.updateFileSize().ok());
  file.updateChecksum();
  ByteVector out;
  file.EncodeTo(&out);
  return out;
}

TEST(LevelFileTest, RoundTripCarriesTheHeaderAndRecomputesSizeAndChecksum) {
  test::LevelParts parts = smallParts();
  // Trailing bytes are read past on decode and must not reappear after encoding.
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
  // Decoding the saved bytes shows the header now states their real length and the CRC-32 of
  // everything from offset 262.
  EXPECT_EQ(again.fileSize, saved.size());
  EXPECT_EQ(again.checksum, test::crc32Of(std::span(saved).subspan(262)));
}

// Empty streams add nothing to the size or to the bytes the checksum covers, and re-encoding still
// matches the builder.
TEST(LevelFileTest, EmptyStreamsTakeNoBytesAndLeaveTheChecksumAlone) {
  test::LevelParts parts = smallParts();
  parts.packed[0].clear();
  parts.packed[3].clear();
  EXPECT_EQ(reencoded(buildLevelFile(parts)), resaved(parts));
}

TEST(LevelFileTest, RefusesALevelLargerThanTheFileSizeFieldHolds) {
  LevelFile file;
  // Packed sizes sum to 0xFFFFFFFF - 262 + 1, so with the 262-byte header the total is
  // 0x100000000, one more than a uint32 holds; the status reports that total.
  file.streamSizes = {{{0xFFFFFFFFu - 262, 0}, {1, 0}, {0, 0}, {0, 0}}};
  const Status status = file.updateFileSize();
  EXPECT_EQ(status.code(), ErrorCode::kTooLarge);
  EXPECT_EQ(status.size(), 0x100000000u);
  // Dropping the extra byte gives exactly 0xFFFFFFFF, which is accepted, so the limit is
  // inclusive.
  file.streamSizes[1].packedSize = 0;
  EXPECT_TRUE(file.updateFileSize().ok());
  EXPECT_EQ(file.fileSize, 0xFFFFFFFFu);
}

// When packedSizes is set, it overrides the stream sizes the builder writes into the header.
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
  test::LevelParts parts = smallParts();
  parts.version = c.version;
  parts.packedSizes = c.packedSizes;
  ByteVector bytes = buildLevelFile(parts);
  // std::min leaves the file whole for kWhole and otherwise cuts it to keptBytes.
  bytes.resize(std::min(bytes.size(), c.keptBytes));
  LevelFile file;
  const Status status = file.DecodeFrom(bytes);
  EXPECT_EQ(status.code(), c.code);
  // Every refusal here happens while reading, before any unpacking.
  EXPECT_EQ(status.stage(), Stage::kReading);
  // Only a version refusal carries the version it found.
  if (c.code == ErrorCode::kNotVersion124) {
    EXPECT_EQ(status.version(), c.version);
  }
}

// Keep length meaning the file is not cut.
constexpr std::size_t kWhole = SIZE_MAX;
constexpr std::uint32_t kHuge = 0xFFFFFFFFu;

// "version_514_short" is cut to 230 bytes yet still reports the version, so the version word is
// judged before the header length. At 221 bytes the word is incomplete. "stream_4_short" ends one
// byte before stream 4 does, and "huge_sizes" declares sizes whose sum passes 32 bits, which must
// still read as truncated.
INSTANTIATE_TEST_SUITE_P(
    Files, LevelFileRefusalTest,
    ::testing::Values(RefusalCase{"version_514", 514, kWhole, {}, ErrorCode::kNotVersion124},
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

}  // namespace
}  // namespace tqm
