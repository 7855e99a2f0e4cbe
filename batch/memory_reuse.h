// How the process's allocator treats the buffers of one level after another.
#pragma once

#include "batch/memory_budget.h"

namespace tqm {

// Sets the allocator up for converting one level after another.
//
// Without a limit on the process's memory, freed memory is kept in the
// process for the next level instead of being handed back to the system
// and faulted in again: each level allocates and frees the same few
// buffers (zlib's state, the streams), and returning them cost about a
// quarter of a small level's conversion time. Memory still does not grow
// with the number of levels: the largest level's buffers are the most the
// process keeps.
//
// Under a limit (a control group's, or ulimit -v), freed memory goes back
// at once; under an address-space limit, all threads share one heap and
// worker threads get small stacks, so that threads take no room a level
// needs. Does nothing where the C library offers no such setting.
void setUpAllocator(const MemoryLimits& limits);

// Hands the memory the allocator keeps free (of every thread's heap) back
// to the system: before a level is tried again alone.
void releaseFreedMemory();

}  // namespace tqm
