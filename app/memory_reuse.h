// How the process's allocator treats the buffers of one level after another.
#pragma once

namespace tqm {

// Keeps freed memory in the process for the next level instead of handing
// it back to the system and faulting it in again: each level allocates and
// frees the same few buffers (zlib's state, the streams), and returning them
// cost about a quarter of a small level's conversion time. Memory still does
// not grow with the number of levels: the largest level's buffers are the
// most the process keeps. Does nothing where the C library offers no such
// setting.
void keepFreedMemoryForReuse();

}  // namespace tqm
