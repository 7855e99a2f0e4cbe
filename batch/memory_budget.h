// How much memory the levels in work may hold at once: what the process may
// still take, as its limits and the system say.
#pragma once

#include <cstdint>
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

// The address space one worker thread takes for itself under an
// address-space limit: its stack (the allocator's heap is shared then).
inline constexpr std::uint64_t kWorkerStack = 512 << 10;

}  // namespace tqm
