#include "level/level_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::ByteVector;

// A level whose header checksum is the CRC-32 of its streams and whose
// stored file size is its length.
ByteVector soundLevel(const test::SampleLevel& level) {
  test::LevelParts parts = level.parts;
  ByteVector streams;
  for (const ByteVector& stream : parts.packed) streams.insert(streams.end(), stream.begin(), stream.end());
  parts.checksum = static_cast<std::uint32_t>(crc32(0L, streams.data(), static_cast<uInt>(streams.size())));
  parts.fileSize = static_cast<std::uint32_t>(262 + streams.size());
  return test::buildLevelFile(parts);
}

// A check reads every stream and the checksum of 1.24 and 1.23 levels
// alike, and says what is wrong with one that is damaged.
TEST(LevelCheckTest, SaysWhatIsWrongWithALevel) {
  const test::SampleLevel level = test::makeSampleLevel(300, 10, 3);
  const ByteVector sound = soundLevel(level);
  ByteVector wrongChecksum = sound;
  wrongChecksum[226] ^= 1;
  // A byte of stream 2 changed in a copy: its Adler-32 no longer fits.
  ByteVector damagedStream2 = sound;
  damagedStream2[262 + level.parts.packed[0].size() + level.parts.packed[1].size() - 2] ^= 0x40;
  test::LevelParts wrongSize = level.parts;
  wrongSize.unpackedSizes[3] += 1;
  const ByteVector cut(sound.begin(), sound.end() - 10);
  test::LevelParts inflatesPast = level.parts;
  inflatesPast.unpackedSizes[3] -= 1;
  ByteVector wrongFileSize = sound;
  wrongFileSize[222] = 99;
  wrongFileSize[223] = wrongFileSize[224] = wrongFileSize[225] = 0;
  ByteVector bytesAfter = sound;
  bytesAfter.push_back(0);
  // Stream 2 with bytes after its zlib end, inside its packed size.
  test::LevelParts tail = level.parts;
  tail.packed[1].insert(tail.packed[1].end(), {1, 2, 3});
  struct Case {
    const char* name;
    ByteVector bytes;
    ErrorCode code;
    int stream;
  };
  for (const Case& c :
       {Case{"sound 1.24", sound, ErrorCode::kOk, 0},
        Case{"sound 1.23", test::expectedConvertedFile(level), ErrorCode::kOk, 0},
        Case{"wrong checksum", wrongChecksum, ErrorCode::kChecksumMismatch, 0},
        Case{"stream 2 damaged", damagedStream2, ErrorCode::kUncompress, 2},
        Case{"stream 4 of another size", soundLevel({level.info124, level.refs, wrongSize}), ErrorCode::kUncompress, 4},
        Case{"stream 4 inflates past its size", soundLevel({level.info124, level.refs, inflatesPast}),
             ErrorCode::kUncompress, 4},
        Case{"wrong stored file size", wrongFileSize, ErrorCode::kLayoutMismatch, 0},
        Case{"a byte after stream 4", bytesAfter, ErrorCode::kLayoutMismatch, 0},
        Case{"bytes after stream 2's end", soundLevel({level.info124, level.refs, tail}), ErrorCode::kLayoutMismatch,
             2},
        Case{"cut short", cut, ErrorCode::kTruncated, 0},
        Case{"text", ByteVector{'h', 'i', '\n'}, ErrorCode::kTruncated, 0}}) {
    SCOPED_TRACE(c.name);
    const Status status = checkLevelFile(c.bytes);
    EXPECT_EQ(status.code(), c.code);
    if (c.code == ErrorCode::kUncompress) {
      EXPECT_EQ(status.stream(), c.stream);
      // A stream of another length says so, whichever way it is off.
      if (c.stream == 4) {
        EXPECT_EQ(status.zlibError(), Z_OK);
      }
    }
    if (c.code == ErrorCode::kLayoutMismatch) {
      EXPECT_EQ(status.layoutFault().stream, c.stream);
    }
  }
  const Status mismatch = checkLevelFile(wrongChecksum);
  EXPECT_EQ(mismatch.storedChecksum() ^ 1, mismatch.computedChecksum());
}

}  // namespace
}  // namespace tqm
