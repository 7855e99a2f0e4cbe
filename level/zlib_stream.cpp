#include "level/zlib_stream.h"

#include <zlib.h>

#include <limits>

namespace tqm {

int inflateStream(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out, std::size_t* inflated) {
  uLongf length = static_cast<uLongf>(out.size());
  const int result = uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size()));
  *inflated = length;
  return result;
}

Status deflateStream(std::span<const std::uint8_t> data, int stream, ScratchBytes* packed) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  packed->resize(length);
  const int result = compress2(packed->data(), &length, data.data(), static_cast<uLong>(data.size()),
                               kCompressionLevel);
  if (result != Z_OK) return Status::Compress(stream, result);
  // The packed size is stored in 32 bits.
  if (length > std::numeric_limits<std::uint32_t>::max()) return Status::Compress(stream, Z_BUF_ERROR);
  packed->resize(length);
  return Status::OK();
}

}  // namespace tqm
