// Progress of a quiet batch on a terminal: "[1234/5000] maps/forest/castle.tqm"
// on standard error, redrawn in place a few times a second once the batch
// has run for a second, and erased before any other line and at the end.
// Never drawn on a pipe or a file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace tqm {

class ProgressLine {
 public:
  // Draws nothing unless `wanted` and standard error is a terminal.
  ProgressLine(std::size_t total, bool wanted);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` levels are finished; `path` is the one in hand.
  void update(std::size_t done, const std::string& path);

 private:
  void draw();

  const std::size_t total_;
  const bool unicode_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::size_t done_ = 0;
  std::string path_;
  std::thread drawer_;
};

// The line for `done` of `total` levels with `path` in hand, cut at its
// start after an ellipsis ("…" where the terminal shows `unicode`, "..."
// elsewhere) to fit `width` columns less one.
std::string progressText(std::size_t done, std::size_t total, const std::string& path, std::size_t width, bool unicode);

// Whether the locale's character set is UTF-8, which has the ellipsis.
bool terminalShowsUnicode();

}  // namespace tqm
