// Reads and writes a stream's fields one after another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tqm {

// The caller sizes `buffer` to the layout it reads or writes; the cursor
// itself checks no bound.
struct StreamCursor {
  std::uint8_t* buffer = nullptr;
  std::int32_t position = 0;

  void readBytes(void* destination, std::size_t count);
  void writeBytes(const void* source, std::size_t count);

  std::uint16_t readFixed16();
  std::uint32_t readFixed32();
  void writeFixed16(std::uint16_t value);
  void writeFixed32(std::uint32_t value);
};

}  // namespace tqm
