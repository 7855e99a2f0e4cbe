#include "batch/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#include "batch/memory_budget.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace tqm {

void setUpAllocator() {
#if defined(__GLIBC__)
  rlimit addressSpace{};
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) {
    // Each further heap reserves 64 MiB of address space, and each thread's
    // stack as much as the stack limit says.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      pthread_attr_setstacksize(&attributes, kWorkerStack);
      pthread_setattr_default_np(&attributes);
      pthread_attr_destroy(&attributes);
    }
  }
  // Blocks up to 4 MiB come from the heap, and up to 64 MiB of free heap
  // stays in the process; larger blocks (a large level's file, its tiles)
  // are mapped and go back to the system the moment they are freed, so
  // that a buffer dropped during a conversion leaves the peak.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) {
    // Under an address-space limit, blocks of 16 KiB and more are mapped
    // too: zlib's states and windows, and the files of small levels that
    // several workers read at once. The heap then stays about as small as
    // one level at a time leaves it, since a heap gives back only what lies
    // at its top, and what a level held between others' blocks would stay
    // in it as holes that count against the limit.
    mallopt(M_MMAP_THRESHOLD, 16 << 10);
  }
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tqm
