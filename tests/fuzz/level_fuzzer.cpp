// Feeds arbitrary bytes through the whole conversion of one level, in
// memory. A level that converts is compared with the level builder's own
// expectation of it, whatever its upper tile count.
//
// Built with -fsanitize=fuzzer it is a libFuzzer target. Built without, it
// is a program that replays the files and directories named on its command
// line through the same path, so that the seed corpus and every kept
// regression input guard each build.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "level/level_check.h"
#include "level/level_file.h"
#include "level/level_summary.h"
#include "level/little_endian.h"
#include "level/version_conversion.h"
#include "tools/level_builder.h"

namespace {

// All that a zlib stream inflates to, however long.
std::vector<std::uint8_t> inflateWhole(const std::vector<std::uint8_t>& packed) {
  std::vector<std::uint8_t> out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) std::abort();
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    out.resize(out.size() + 65536);
    stream.next_out = out.data() + out.size() - 65536;
    stream.avail_out = 65536;
    result = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  return out;
}

// The input as the level builder describes a level, for its independent
// expectation of the converted file. Only called for inputs that converted,
// so the header and the streams are there.
tqm::test::SampleLevel asSampleLevel(const std::uint8_t* data) {
  using namespace tqm;
  test::SampleLevel level;
  level.parts.opaque.assign(data, data + 220);
  std::size_t offset = kHeaderSize;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    const std::uint32_t packedSize = decodeFixed32(data + 230 + 8 * k);
    level.parts.packed[k].assign(data + offset, data + offset + packedSize);
    level.parts.unpackedSizes[k] = decodeFixed32(data + 234 + 8 * k);
    offset += packedSize;
  }
  level.info124 = inflateWhole(level.parts.packed[0]);
  return level;
}

void runOneLevel(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> converted;
  const tqm::Status status = tqm::convertLevel(std::span(data, size), &converted);
  // A check of any input ends, and the list says what the conversion gives
  // (but for what only deflating finds).
  (void)tqm::checkLevelFile(std::span(data, size));
  const tqm::Status listed = tqm::summarizeLevel(std::span(data, size)).outcome;
  const bool deflating = status.code() == tqm::ErrorCode::kCompress || status.code() == tqm::ErrorCode::kTooLarge ||
                         status.code() == tqm::ErrorCode::kOutOfMemory;
  if (!deflating && listed.code() != status.code()) {
    std::fprintf(stderr, "the list says %d where the conversion says %d\n", static_cast<int>(listed.code()),
                 static_cast<int>(status.code()));
    std::abort();
  }
  if (!status.ok()) return;
  if (converted != tqm::test::expectedConvertedFile(asSampleLevel(data))) {
    std::fprintf(stderr, "the converted level differs from the expected one\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runOneLevel(data, size);
  return 0;
}

#ifdef TQM_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// Mutates the inflated contents of stream 1 or 3 and packs them again, so
// that mutations reach the renumbering and the layouts instead of stopping
// at zlib's checksum. Returns the new size, or 0 when the input is not a
// level whose stream can be unpacked.
std::size_t mutateInsideStream(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed) {
  using namespace tqm;
  constexpr std::uint32_t kLargestUnpacked = 1 << 20;
  if (size < kHeaderSize) return 0;
  std::minstd_rand random(seed);
  const std::size_t stream = random() % 2 == 0 ? 0 : 2;
  std::array<std::uint32_t, kStreamCount> packedSizes{};
  std::uint64_t offset = kHeaderSize, streamOffset = 0;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    packedSizes[k] = decodeFixed32(data + 230 + 8 * k);
    if (k == stream) streamOffset = offset;
    offset += packedSizes[k];
  }
  const std::uint32_t unpackedSize = decodeFixed32(data + 234 + 8 * stream);
  if (offset > size || unpackedSize > kLargestUnpacked) return 0;

  std::vector<std::uint8_t> contents(unpackedSize + 4096);
  uLongf inflated = unpackedSize;
  if (uncompress(contents.data(), &inflated, data + streamOffset, packedSizes[stream]) != Z_OK) return 0;
  std::size_t length = inflated;
  if (stream == 0 && length > 12 && random() % 4 == 0) {
    encodeFixed16(contents.data() + 11, static_cast<std::uint16_t>(random()));  // the upper tile count
  } else {
    length = LLVMFuzzerMutate(contents.data(), length, contents.size());
  }
  uLongf packedLength = compressBound(length);
  std::vector<std::uint8_t> packed(packedLength);
  if (compress2(packed.data(), &packedLength, contents.data(), length, 1) != Z_OK) return 0;

  const std::size_t newSize = size - packedSizes[stream] + packedLength;
  if (newSize > maxSize) return 0;
  std::vector<std::uint8_t> rest(data + streamOffset + packedSizes[stream], data + size);
  std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedLength), data + streamOffset);
  std::copy(rest.begin(), rest.end(), data + streamOffset + packedLength);
  encodeFixed32(data + 230 + 8 * stream, static_cast<std::uint32_t>(packedLength));
  encodeFixed32(data + 234 + 8 * stream, static_cast<std::uint32_t>(length));
  return newSize;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  if (seed % 2 == 0) {
    const std::size_t mutated = mutateInsideStream(data, size, maxSize, seed / 2);
    if (mutated > 0) return mutated;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
#else
// Replays every file named, or found in a directory named, on the command line.
int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) inputs.push_back(entry.path());
    } else {
      inputs.emplace_back(argv[i]);
    }
    for (const std::filesystem::path& input : inputs) {
      const tqm::test::ByteVector bytes = tqm::test::readFileBytes(input.string());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
#endif
