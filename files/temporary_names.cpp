/*
 * Makes a six-character tag from one 64-bit value that mixes the process id, the steady clock and
 * a counter shared by all threads, read out as six digits in base letters.size().
 */
#include "files/temporary_names.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tqm {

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
  // The counter keeps calls within one clock tick apart, and folding the high bits down lets them
  // change the low digits that the tag is read from.
  value ^= value >> 31;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag.push_back(letters[value % letters.size()]);
    value /= letters.size();
  }
  return tag;
}

}  // namespace tqm
