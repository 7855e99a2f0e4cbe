#include "level/stream_cursor.h"

#include <cstring>

#include "level/little_endian.h"

namespace tqm {

void StreamCursor::readBytes(void* destination, std::size_t count) {
  std::memcpy(destination, buffer + position, count);
  position += static_cast<std::int32_t>(count);
}

void StreamCursor::writeBytes(const void* source, std::size_t count) {
  std::memcpy(buffer + position, source, count);
  position += static_cast<std::int32_t>(count);
}

std::uint16_t StreamCursor::readFixed16() {
  const std::uint16_t value = decodeFixed16(buffer + position);
  position += 2;
  return value;
}

std::uint32_t StreamCursor::readFixed32() {
  const std::uint32_t value = decodeFixed32(buffer + position);
  position += 4;
  return value;
}

void StreamCursor::writeFixed16(std::uint16_t value) {
  encodeFixed16(buffer + position, value);
  position += 2;
}

void StreamCursor::writeFixed32(std::uint32_t value) {
  encodeFixed32(buffer + position, value);
  position += 4;
}

}  // namespace tqm
