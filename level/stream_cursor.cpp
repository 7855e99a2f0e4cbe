/*
 * Every transfer goes through take, which hands out the next bytes and advances the position, or
 * else fails the cursor for good. Reads on a failed cursor yield 0 and writes are dropped.
 */
#include "level/stream_cursor.h"

#include <cstring>

#include "level/little_endian.h"

namespace tqm {

std::uint8_t* StreamCursor::take(std::size_t count) {
  // Comparing count with what remains cannot overflow as position_ + count could. Once failed,
  // even a zero-byte take returns null.
  if (!ok_ || count > buffer_.size() - position_) {
    ok_ = false;
    return nullptr;
  }
  std::uint8_t* const at = buffer_.data() + position_;
  position_ += count;
  return at;
}

void StreamCursor::readBytes(void* destination, std::size_t count) {
  if (const std::uint8_t* at = take(count)) std::memcpy(destination, at, count);
}

void StreamCursor::writeBytes(const void* source, std::size_t count) {
  if (std::uint8_t* at = take(count)) std::memcpy(at, source, count);
}

std::uint16_t StreamCursor::readFixed16() {
  const std::uint8_t* at = take(2);
  return at ? decodeFixed16(at) : 0;
}

std::uint32_t StreamCursor::readFixed32() {
  const std::uint8_t* at = take(4);
  return at ? decodeFixed32(at) : 0;
}

void StreamCursor::writeFixed16(std::uint16_t value) {
  if (std::uint8_t* at = take(2)) encodeFixed16(at, value);
}

void StreamCursor::writeFixed32(std::uint32_t value) {
  if (std::uint8_t* at = take(4)) encodeFixed32(at, value);
}

}  // namespace tqm
