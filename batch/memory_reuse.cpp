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
    // Under an address-space limit, zlib's states and windows (64 KiB and
    // more) are mapped too: the heap stays as small as one level at a time
    // leaves it, whatever the workers held at once, since a heap gives back
    // only what lies at its top.
    mallopt(M_MMAP_THRESHOLD, 64 << 10);
  }
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tqm
