// Owned byte buffers and the slots that hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tqm {

// A slot that owns one byte buffer, or is empty (null).
using ByteBuffer = std::unique_ptr<std::uint8_t[]>;

// Allocates `size` bytes without initialising them. Returns an empty slot
// when the memory cannot be had, so that the caller can refuse the level
// instead of ending the run.
ByteBuffer allocateBuffer(std::size_t size);

// Frees the buffer in `slot`, if there is one, and leaves the slot empty.
// An empty slot is left untouched.
void releaseBuffer(ByteBuffer& slot);

}  // namespace tqm
