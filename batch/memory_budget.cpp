/*
 * Gathers the limits on this process's memory and turns them into a budget for levels in work and
 * a size above which a level is converted afresh. On Linux there are three sources: the RLIMIT_AS
 * limit less the process's mapped size, memory.max less memory.current along the cgroup v2 path up
 * to the root, and MemAvailable. On Windows they come from GlobalMemoryStatusEx. Each limit that
 * cannot be read stays empty, and the budget takes the least of the known ones.
 */
#include "batch/memory_budget.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tqm {
namespace {

#ifndef _WIN32
// The first number of a file such as memory.max ("max" is none).
std::optional<std::uint64_t> numberIn(const std::string& path) {
  std::ifstream file(path);
  std::string word;
  // A missing or empty file and the word "max" all mean no limit.
  if (!(file >> word) || word == "max") return std::nullopt;
  try {
    return std::stoull(word);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The least room under the memory.max of this process's cgroup (v2) and of
// every group above it.
std::optional<std::uint64_t> controlGroupRoom() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  std::optional<std::uint64_t> least;
  while (std::getline(groups, line)) {
    // Only the cgroup v2 line, with hierarchy 0 and no controllers, is used.
    if (!line.starts_with("0::")) continue;
    std::string group = line.substr(3);
    for (;;) {
      const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
      const std::optional<std::uint64_t> limit = numberIn(folder + "/memory.max");
      if (limit) {
        const std::uint64_t used = numberIn(folder + "/memory.current").value_or(0);
        const std::uint64_t room = *limit > used ? *limit - used : 0;
        // A group with no limit leaves the least unchanged; e.g. limits of 3 GiB with 1 GiB used
        // and 4 GiB with 1 GiB used give 2 GiB.
        least = std::min(least.value_or(room), room);
      }
      if (group.empty() || group == "/") break;
      const std::size_t slash = group.rfind('/');
      // Steps to the parent: "/a/b" gives "/a", "/a" gives "/", and "/" ends the loop once its own
      // folder has been checked.
      group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
  }
  return least;
}

std::optional<std::uint64_t> availableMemory() {
  std::ifstream info("/proc/meminfo");
  std::string name;
  std::uint64_t kib = 0;
  std::string unit;
  while (info >> name >> kib >> unit) {
    // MemAvailable is given in KiB.
    if (name == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> addressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  // The first field of statm is the whole program size in pages.
  const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Zero, not a wrapped value, when the process already maps more than the limit.
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}
#endif

}  // namespace

MemoryLimits currentMemoryLimits() {
  MemoryLimits limits;
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    limits.available = status.ullAvailPhys;
    limits.addressSpaceLeft = status.ullAvailVirtual;
  }
#else
  limits.addressSpaceLeft = addressSpaceRoom();
  limits.groupLeft = controlGroupRoom();
  limits.available = availableMemory();
#endif
  return limits;
}

std::optional<std::uint64_t> levelMemoryBudget(const MemoryLimits& limits, unsigned workers) {
  std::optional<std::uint64_t> room;
  const auto take = [&](std::optional<std::uint64_t> value) {
    if (value) room = std::min(room.value_or(*value), *value);
  };
  if (limits.addressSpaceLeft) {
    const std::uint64_t threads = std::uint64_t{workers} * kWorkerStack;
    // Each worker's stack counts against an address-space limit; e.g. 8 workers take 4 MiB off.
    take(*limits.addressSpaceLeft > threads ? *limits.addressSpaceLeft - threads : 0);
  }
  take(limits.groupLeft);
  take(limits.available);
  if (!room) return std::nullopt;
  // Dividing before multiplying keeps the product from overflowing; e.g. 4 GiB of room gives 3
  // GiB.
  return *room / 4 * 3;
}

std::uint64_t afreshFrom(const MemoryLimits& limits) {
#ifdef _WIN32
  // What Windows calls the virtual memory left is no limit of a process's.
  static_cast<void>(limits);
  return std::numeric_limits<std::uint64_t>::max();
#else
  return limits.addressSpaceLeft ? *limits.addressSpaceLeft / 2 : std::numeric_limits<std::uint64_t>::max();
#endif
}

}  // namespace tqm
