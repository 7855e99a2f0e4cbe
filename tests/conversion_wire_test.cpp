/*
 * Checks the framed heads that carry a conversion request to a fresh process and its reply back.
 * Each head is encoded, its frame stripped as a reader would strip it, then decoded, and the
 * decoded value is compared field by field with what was sent or encoded again to the same bytes.
 * Damaged heads of every short length, or of the wrong kind, must be refused. A last test checks
 * that answerRequest gives the same outcome as converting, checking or describing locally.
 */
#include "batch/conversion_wire.h"

#include <gtest/gtest.h>

#include "level/level_check.h"
#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::ByteVector;

// The head without its frame, as the reader hands it over.
ByteVector unframed(const ByteVector& framed) { return ByteVector(framed.begin() + kFrameBytes, framed.end()); }

// A conversion's every field goes to the other process and back: what
// arrives encodes to the very bytes that left, for results that fill the
// fields with values other than their defaults.
TEST(ConversionWireTest, RepliesArriveWhole) {
  struct Case {
    std::string name;
    Conversion sent;
  };
  const test::SampleLevel plain = test::makeSampleLevel(3000, 300, 7);
  test::SampleLevel gap = test::makeSampleLevel(3000, 10, 8);
  // Tile 2000 has no 1.23 number at this level's upper tile count, so converting with no map
  // refuses the level for its tiles.
  gap.refs[100] = 2000;
  // Under the 0xFFF mask the JSON test applies to references, this one is tile 2001, so the map in
  // the third case covers 2001 as well as 2000.
  gap.refs[200] = static_cast<std::int16_t>(0x3000 | 2001);
  test::packStreams(gap);
  ConversionOptions mapped;
  mapped.tileMap = {{2000, 5}, {1500, 2100}};
  ByteVector bytesAfter = test::expectedConvertedFile(plain);
  // One byte past the streams makes checkLevelFile report a layout mismatch, asserted below, so
  // that outcome code travels too.
  bytesAfter.push_back(0);
  Conversion checked;
  checked.outcome = checkLevelFile(bytesAfter);
  ASSERT_EQ(checked.outcome.code(), ErrorCode::kLayoutMismatch);
  ByteVector wrongChecksum = test::expectedConvertedFile(plain);
  // Flipping one bit of byte 226 leaves the layout whole but gives a checksum mismatch.
  wrongChecksum[226] ^= 1;
  Conversion checksum;
  checksum.outcome = checkLevelFile(wrongChecksum);
  ASSERT_EQ(checksum.outcome.code(), ErrorCode::kChecksumMismatch);
  const std::vector<Case> cases = {
      {"converted", convertLevel(test::buildLevelFile(plain.parts), ConversionOptions{})},
      {"refused for its tiles", convertLevel(test::buildLevelFile(gap.parts), ConversionOptions{})},
      {"converted with a map", convertLevel(test::buildLevelFile(gap.parts), {{{{2000, 5}, {2001, 6}}}})},
      {"refused for its map", convertLevel(test::buildLevelFile(plain.parts), mapped)},
      {"described", convertLevel(test::buildLevelFile(gap.parts), {}, ConversionOutput::kFactsOnly)},
      {"checked: bytes after the streams", checked},
      {"checked: checksum", checksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVector head = encodeReplyHead(c.sent);
    // The frame alone must declare exactly how many head bytes follow it.
    ASSERT_EQ(headLength(ByteVector(head.begin(), head.begin() + kFrameBytes)), head.size() - kFrameBytes);
    Conversion arrived;
    // The head carries only the level's size, never its bytes; decodeReplyHead reports that size
    // here.
    std::uint64_t levelSize = 0;
    ASSERT_TRUE(decodeReplyHead(unframed(head), &arrived, &levelSize));
    EXPECT_EQ(levelSize, c.sent.level123.size());
    EXPECT_EQ(arrived.outcome.code(), c.sent.outcome.code());
    EXPECT_EQ(arrived.substitutions, c.sent.substitutions);
    EXPECT_EQ(arrived.outcome.tileFault().gapTiles, c.sent.outcome.tileFault().gapTiles);
    // The level bytes come after the head, so level123 is sized to match before re-encoding;
    // otherwise the re-encoded head would state another size.
    arrived.level123.resize(levelSize);
    EXPECT_EQ(encodeReplyHead(arrived), head);
  }
}

TEST(ConversionWireTest, RequestsArriveWhole) {
  // The fields are the work, the options with their tile map, levelSize and outputSize, in the
  // order the checks below read them.
  FreshRequest sent{FreshWork::kDescribe, {{{2000, 5}, {7, 4095}}}, 123456789, 42};
  FreshRequest arrived;
  ASSERT_TRUE(decodeRequestHead(unframed(encodeRequestHead(sent)), &arrived));
  EXPECT_EQ(arrived.work, sent.work);
  EXPECT_EQ(arrived.options.tileMap, sent.options.tileMap);
  EXPECT_EQ(arrived.levelSize, sent.levelSize);
  EXPECT_EQ(arrived.outputSize, sent.outputSize);
  // An absent outputSize must also arrive absent, not as zero.
  sent.outputSize.reset();
  ASSERT_TRUE(decodeRequestHead(unframed(encodeRequestHead(sent)), &arrived));
  EXPECT_FALSE(arrived.outputSize);
}

// A head cut short, with a byte too many, or of the other kind is refused,
// and so is a frame longer than any head.
TEST(ConversionWireTest, DamagedHeadsAreRefused) {
  test::SampleLevel gap = test::makeSampleLevel(3000, 10, 8);
  gap.refs[100] = 2000;
  test::packStreams(gap);
  const ByteVector reply =
      unframed(encodeReplyHead(convertLevel(test::buildLevelFile(gap.parts), ConversionOptions{})));
  const ByteVector request = unframed(encodeRequestHead({FreshWork::kCheck, {{{1, 2}}}, 10, std::nullopt}));
  Conversion conversion;
  std::uint64_t levelSize = 0;
  FreshRequest decoded;
  // Every proper prefix of a head, including the empty one, is refused.
  for (std::size_t length = 0; length < reply.size(); ++length) {
    EXPECT_FALSE(decodeReplyHead(ByteVector(reply.begin(), reply.begin() + length), &conversion, &levelSize));
  }
  for (std::size_t length = 0; length < request.size(); ++length) {
    EXPECT_FALSE(decodeRequestHead(ByteVector(request.begin(), request.begin() + length), &decoded));
  }
  ByteVector longer = reply;
  longer.push_back(0);
  EXPECT_FALSE(decodeReplyHead(longer, &conversion, &levelSize));
  // A request head fed to the reply decoder is refused, and the reverse on the next line.
  EXPECT_FALSE(decodeReplyHead(request, &conversion, &levelSize));
  EXPECT_FALSE(decodeRequestHead(reply, &decoded));
  // A frame declaring a length longer than any head yields no length; so does a frame of only
  // three bytes.
  EXPECT_FALSE(headLength(ByteVector{0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_FALSE(headLength(ByteVector{1, 0, 0}));
}

// The fresh process's answer is the conversion itself: the same bytes and
// outcome as converting here, and the output given is found to hold it.
TEST(ConversionWireTest, AnswersAreTheConversion) {
  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 9);
  const ByteVector file = test::buildLevelFile(level.parts);
  const FreshRequest request{FreshWork::kConvert, {}, file.size(), std::nullopt};
  const Conversion converted = answerRequest(request, ByteVector(file), std::nullopt);
  ASSERT_TRUE(converted.outcome.ok());
  EXPECT_EQ(converted.level123, test::expectedConvertedFile(level));
  EXPECT_FALSE(converted.heldAlready);
  // When the given output already holds this conversion, the answer marks it held and carries no
  // level bytes.
  const Conversion held = answerRequest(request, ByteVector(file), std::span<const std::uint8_t>(converted.level123));
  EXPECT_TRUE(held.heldAlready);
  EXPECT_TRUE(held.level123.empty());
  // An output holding other bytes, here the source, is not taken as held.
  const Conversion other = answerRequest(request, ByteVector(file), std::span<const std::uint8_t>(file));
  EXPECT_FALSE(other.heldAlready);

  // Cutting ten bytes damages the file; a kCheck answer must give the same code as checking it
  // here.
  ByteVector cut = file;
  cut.resize(cut.size() - 10);
  EXPECT_EQ(
      answerRequest({FreshWork::kCheck, {}, cut.size(), std::nullopt}, ByteVector(cut), std::nullopt).outcome.code(),
      checkLevelFile(cut).code());
  // A description brings back the facts without any level bytes.
  const Conversion described =
      answerRequest({FreshWork::kDescribe, {}, file.size(), std::nullopt}, ByteVector(file), std::nullopt);
  EXPECT_EQ(described.facts.distinctTiles,
            convertLevel(file, ConversionOptions{}, ConversionOutput::kFactsOnly).facts.distinctTiles);
  EXPECT_TRUE(described.level123.empty());
}

}  // namespace
}  // namespace tqm
