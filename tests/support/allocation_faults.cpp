/*
 * Replaces every global operator new and delete of the test program, so that each allocation goes
 * through malloc or aligned_alloc and free, is counted, and can be made to fail. Constructing an
 * AllocationFault clears the fired flag and sets a countdown to nth. Each allocation takes one
 * from the countdown, and the one that takes it from 1 to 0 returns null, which the throwing forms
 * turn into std::bad_alloc. The destructor disarms any countdown left.
 */
#include "tests/support/allocation_faults.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tqm::test {
namespace {

// Allocations left before the one that fails; 0 when none is armed.
std::atomic<long> gCountdown{0};
// Set by the allocation that fails, read by fired(), cleared at each arming.
std::atomic<bool> gFired{false};
// Counts every attempt, the failed one included.
std::atomic<long> gCount{0};

// True when this allocation is the one to fail.
bool failsNow() {
  gCount.fetch_add(1, std::memory_order_relaxed);
  long left = gCountdown.load(std::memory_order_relaxed);
  while (left > 0) {
    // The exchange lets only one thread take each count; on a lost race left is reloaded. With nth
    // 2, the first call moves 2 to 1 and succeeds, the second moves 1 to 0 and fails, and later
    // ones see 0.
    if (gCountdown.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      gFired.store(true);
      return true;
    }
  }
  return false;
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (failsNow()) return nullptr;
  // malloc(0) may return null, which would read as a failure.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc requires; 40 bytes at
  // 32 become 64.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

}  // namespace

AllocationFault::AllocationFault(long nth) {
  gFired.store(false);
  gCountdown.store(nth);
}
// Stores 0 so a fault that never fired does not reach past its scope.
AllocationFault::~AllocationFault() { gCountdown.store(0); }
bool AllocationFault::fired() const { return gFired.load(); }
long allocationCount() { return gCount.load(); }

}  // namespace tqm::test

using tqm::test::allocate;

void* operator new(std::size_t size) {
  if (void* block = allocate(size, 0)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = allocate(size, static_cast<std::size_t>(alignment))) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
