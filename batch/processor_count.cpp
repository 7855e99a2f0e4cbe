/*
 * Takes the CPU count of the affinity mask on Linux; a mask that cannot be read or is empty falls
 * back to hardware_concurrency, and a 0 from that to 1.
 */
#include "batch/processor_count.h"

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace tqm {

unsigned usableProcessors() {
#ifdef __linux__
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&mask));
  }
#endif
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace tqm
