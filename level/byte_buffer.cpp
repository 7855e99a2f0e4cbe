/*
 * make_unique_for_overwrite leaves the bytes unset, and allocateBuffer turns any std::bad_alloc
 * into an empty slot.
 */
#include "level/byte_buffer.h"

#include <new>

namespace tqm {

ByteBuffer allocateBuffer(std::size_t size) {
  try {
    return std::make_unique_for_overwrite<std::uint8_t[]>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void releaseBuffer(ByteBuffer& slot) {
  if (slot) slot.reset();
}

}  // namespace tqm
