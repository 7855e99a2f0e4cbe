// The list of actions a signal handler runs (the cleanups before the
// program ends, the steps around a suspension): one list for both
// platforms. Actions are added while the program runs; a handler runs them
// at any moment, taking no lock and allocating nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <stdexcept>

namespace tqm {

// A cleanup a signal handler may run: it takes no lock and allocates
// nothing.
using SignalSafeAction = void (*)();

class SignalSafeActions {
 public:
  static constexpr std::size_t kMostActions = 8;

  // Adds `action` after those added before. One more than kMostActions is
  // an error at the call (std::length_error), never an action silently
  // dropped.
  void add(SignalSafeAction action) {
    const std::size_t at = added_.fetch_add(1);
    if (at >= kMostActions) {
      added_.fetch_sub(1);
      throw std::length_error("more signal-safe actions than kMostActions");
    }
    actions_[at].store(action);
  }

  // Runs the actions in the order they were added. Safe in a signal
  // handler; an action still being added is skipped.
  void run() const {
    const std::size_t added = added_.load();
    for (std::size_t i = 0; i < added && i < kMostActions; ++i) {
      if (const SignalSafeAction action = actions_[i].load()) action();
    }
  }

 private:
  std::array<std::atomic<SignalSafeAction>, kMostActions> actions_{};
  std::atomic<std::size_t> added_{0};
};

}  // namespace tqm
