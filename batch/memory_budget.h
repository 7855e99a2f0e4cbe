// How much memory the levels in work may hold at once: what the process may
// still take, as its limits and the system say.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace tqm {

// The limits on this process's memory, as far as they are known.
struct MemoryLimits {
  // Room left under the address-space limit (ulimit -v), when there is one.
  std::optional<std::uint64_t> addressSpaceLeft;
  // Room left under the memory limit of the process's control groups
  // (containers, systemd units), when there is one.
  std::optional<std::uint64_t> groupLeft;
  // Memory the system says is available for new work.
  std::optional<std::uint64_t> available;
};

MemoryLimits currentMemoryLimits();

// What the levels in work may hold: three quarters of the least room the
// limits leave, less the stacks of `workers` threads under an
// address-space limit; nothing (no budget) when no limit is known.
std::optional<std::uint64_t> levelMemoryBudget(const MemoryLimits& limits, unsigned workers);

// From how much memory a conversion is done in a fresh process (runBatch's
// `afreshFrom`): half the room left under an address-space limit, whatever
// -j says; kUnlimitedMemory (none is) without such a limit, where a fresh
// process would share the same room and add its own to what this one takes.
std::uint64_t afreshFrom(const MemoryLimits& limits);

// The address space one worker thread takes for itself under an
// address-space limit: its stack (the allocator's heap is shared then).
inline constexpr std::uint64_t kWorkerStack = 512 << 10;

}  // namespace tqm
