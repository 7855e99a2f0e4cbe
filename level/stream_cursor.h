// Reads and writes a stream's fields one after another, never past the end
// of its buffer: a transfer that would cross the end transfers nothing and
// marks the cursor failed, so that a layout can be checked once at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tqm {

class StreamCursor {
 public:
  explicit StreamCursor(std::span<std::uint8_t> buffer) : buffer_(buffer) {}

  void readBytes(void* destination, std::size_t count);
  void writeBytes(const void* source, std::size_t count);

  std::uint16_t readFixed16();
  std::uint32_t readFixed32();
  void writeFixed16(std::uint16_t value);
  void writeFixed32(std::uint32_t value);

  std::size_t position() const { return position_; }
  // False once any transfer would have crossed the end of the buffer.
  bool ok() const { return ok_; }

 private:
  // The next `count` bytes, or nothing when fewer remain.
  std::uint8_t* take(std::size_t count);

  std::span<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace tqm
