// How the process's allocator treats the buffers of one level after another.
#pragma once

namespace tqm {

// Sets the allocator up for converting one level after another.
//
// Freed blocks of up to 4 MiB, up to 64 MiB of them, are kept in the
// process for the next level instead of being handed back to the system
// and faulted in again: each level allocates and frees the same few buffers
// (zlib's state, the streams), and returning them cost about a quarter of a
// small level's conversion time. Larger blocks go back when freed, so that
// a large level is never held twice.
//
// Under an address-space limit (ulimit -v), all threads share one heap and
// worker threads get small stacks, so that threads take no room a level
// needs. Does nothing where the C library offers no such setting.
void setUpAllocator();

// Hands the memory the allocator keeps free (of every thread's heap) back
// to the system: before a level is tried again alone.
void releaseFreedMemory();

}  // namespace tqm
