#include "files/temporary_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace tqm {
namespace {

constexpr std::size_t kSlots = 64;
constexpr std::size_t kLongestPath = 4096;

enum SlotState : int { kFree, kFilling, kNoted };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kLongestPath];
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<Slot, kSlots> gSlots;
std::atomic<int> gCreating{0};
std::atomic<bool> gStopping{false};

}  // namespace

TemporaryFileCreation::TemporaryFileCreation() {
#ifndef _WIN32
  // Every signal but those a fault raises on this very thread.
  sigset_t held;
  sigfillset(&held);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&held, fault);
  pthread_sigmask(SIG_BLOCK, &held, &previousMask_);
#endif
  gCreating.fetch_add(1);
  allowed_ = !gStopping.load();
}

TemporaryFileCreation::~TemporaryFileCreation() {
  gCreating.fetch_sub(1);
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
#endif
}

int registerTemporaryFile(const std::string& path) {
  if (path.size() >= kLongestPath) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].state.store(kNoted);
    return static_cast<int>(i);
  }
  return -1;
}

void unregisterTemporaryFile(int slot) {
  if (slot >= 0) gSlots[static_cast<std::size_t>(slot)].state.store(kFree);
}

std::string temporaryTag(std::string_view letters) {
  static std::atomic<std::uint64_t> counter{0};
#ifdef _WIN32
  const auto process = static_cast<std::uint64_t>(GetCurrentProcessId());
#else
  const auto process = static_cast<std::uint64_t>(getpid());
#endif
  std::uint64_t value = process * 0x9E3779B97F4A7C15ull +
                        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                        counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull;
  value ^= value >> 31;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag.push_back(letters[value % letters.size()]);
    value /= letters.size();
  }
  return tag;
}

void removeTemporaryFiles() {
  gStopping.store(true);
  // A creation takes one system call; a thread that is held up by this very
  // handler in the middle of one cannot finish, so the wait is bounded.
  for (long spins = 0; gCreating.load() > 0 && spins < 100'000'000; ++spins) {
  }
  for (Slot& slot : gSlots) {
    if (slot.state.load() != kNoted) continue;
#ifdef _WIN32
    // The path is UTF-8; the wide name is made on the stack.
    wchar_t wide[kLongestPath];
    if (MultiByteToWideChar(CP_UTF8, 0, slot.path, -1, wide, static_cast<int>(kLongestPath)) > 0) DeleteFileW(wide);
#else
    unlink(slot.path);
#endif
  }
}

}  // namespace tqm
