/*
 * Wraps zlib for the two rewritten streams. It inflates a whole stream into a fixed buffer through
 * uncompress, or streams an inflate that keeps only a prefix and counts the rest, or deflates at
 * level 9 into a scratch buffer sized by compressBound. Each public function turns zlib's result
 * code into a Status carrying the stream number. The prefix inflate also reports how many packed
 * bytes the zlib stream consumed, so a caller can notice bytes left after a stream's end.
 */
#include "level/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tqm {

Status inflateStream(int stream, std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                     std::size_t* inflated) {
  // uncompress reads `length` as the room it may fill and writes back how much it filled;
  // `*inflated` is set even when it fails.
  uLongf length = static_cast<uLongf>(out.size());
  const int result = uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size()));
  *inflated = length;
  return result == Z_OK ? Status::OK() : Status::Uncompress(stream, result);
}

namespace {

// inflateStreamPrefix with zlib's result code.
// Past the limit: a result of our own beside zlib's.
constexpr int kPastLimit = 100;

int inflatePrefix(std::span<const std::uint8_t> packed, std::span<std::uint8_t> prefix, std::uint64_t limit,
                  std::uint64_t* inflated, std::uint64_t* used) {
  z_stream stream{};
  // The zero-initialised z_stream leaves zalloc and zfree null, so zlib's default allocators are
  // used.
  if (inflateInit(&stream) != Z_OK) return Z_MEM_ERROR;
  // Scratch for every byte past the prefix, overwritten on each pass, so memory stays at 16 KiB
  // however long the stream inflates.
  std::array<std::uint8_t, 16384> rest{};
  const std::uint8_t* input = packed.data();
  std::size_t inputLeft = packed.size();
  std::uint64_t total = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.avail_in == 0 && inputLeft > 0) {
      // avail_in is a uInt, so the input is handed over in pieces of at most 2^30 bytes, and a
      // span of any length can be fed.
      const auto chunk = static_cast<uInt>(std::min<std::size_t>(inputLeft, 1u << 30));
      stream.next_in = const_cast<Bytef*>(input);
      stream.avail_in = chunk;
      input += chunk;
      inputLeft -= chunk;
    }
    // Output fills the prefix first and then goes to the scratch buffer. With a 10-byte prefix and
    // a first pass that writes 10 bytes, total becomes 10 and every later pass writes into `rest`.
    const std::uint8_t* out = total < prefix.size() ? prefix.data() + total : rest.data();
    const std::size_t room = total < prefix.size() ? prefix.size() - total : rest.size();
    stream.next_out = const_cast<Bytef*>(out);
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
    const uInt before = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    // `total` counts every inflated byte, kept or dropped, so it is the stream's full inflated
    // length.
    total += before - stream.avail_out;
    // The loop ends on any result but Z_OK: stream end, a zlib error, or this code once the limit
    // is passed.
    if (total > limit) result = kPastLimit;
    // No progress with all the input taken: the stream is cut short.
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0 && total <= limit) result = Z_DATA_ERROR;
  }
  // Bytes handed to zlib minus those it has not consumed; less than packed.size() when bytes
  // follow the stream's end.
  if (used) *used = packed.size() - inputLeft - stream.avail_in;
  inflateEnd(&stream);
  *inflated = total;
  // No dictionary is ever supplied, so a stream asking for one is reported as damaged data.
  if (result == Z_NEED_DICT) return Z_DATA_ERROR;
  return result == Z_STREAM_END ? Z_OK : result;
}

}  // namespace

Status inflateStreamPrefix(int stream, std::span<const std::uint8_t> packed, std::span<std::uint8_t> prefix,
                           std::uint64_t limit, std::uint64_t* inflated, std::uint64_t* used) {
  const int result = inflatePrefix(packed, prefix, limit, inflated, used);
  // Going past the limit is reported with Z_OK as the zlib code, which the report words as not
  // inflating to the declared size.
  if (result == kPastLimit) return Status::Uncompress(stream, Z_OK);
  return result == Z_OK ? Status::OK() : Status::Uncompress(stream, result);
}

Status deflateStream(int stream, std::span<const std::uint8_t> data, ScratchBytes* packed) {
  // compressBound gives the largest size compress2 can produce, so the buffer cannot be too small.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  packed->resize(length);
  const int result =
      compress2(packed->data(), &length, data.data(), static_cast<uLong>(data.size()), kCompressionLevel);
  if (result != Z_OK) return Status::Compress(stream, result);
  // The packed size is stored in 32 bits.
  if (length > std::numeric_limits<std::uint32_t>::max()) return Status::Compress(stream, Z_BUF_ERROR);
  // Shrinks the buffer from the bound to the bytes actually produced.
  packed->resize(length);
  return Status::OK();
}

}  // namespace tqm
