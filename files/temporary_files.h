// The temporary files that replacements are writing at this moment, so that
// a program ended by a signal can remove them on its way out, and the step
// that puts a file in place and reports it, which such a signal must not
// split.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <signal.h>
#endif

namespace tqm {

// Brackets the creation of a temporary file and its note, so that
// removeTemporaryFiles, called from another thread, waits for a creation
// under way instead of missing its file, and no signal handler runs on this
// thread in between (signals that end the program are held back while it
// lives). Once removeTemporaryFiles has run, allowed() is false: the program
// is ending and creates no more files (see waitForTheEnd).
class TemporaryFileCreation {
 public:
  TemporaryFileCreation();
  ~TemporaryFileCreation();
  TemporaryFileCreation(const TemporaryFileCreation&) = delete;
  TemporaryFileCreation& operator=(const TemporaryFileCreation&) = delete;

  bool allowed() const { return allowed_; }

 private:
  bool allowed_;
#ifndef _WIN32
  sigset_t previousMask_{};
#endif
};

// The note of one temporary file for the signal handlers: taken (with the
// memory it needs) before the file is created, filled in once it exists,
// and dropped when the file is gone or renamed. As many as there are
// temporary files, with names of any length.
class TemporaryFileNote {
 public:
  // Takes a note that can hold a path of `pathLength` bytes; throws
  // std::bad_alloc before any file exists when there is no memory for it.
  explicit TemporaryFileNote(std::size_t pathLength);
  ~TemporaryFileNote();
  TemporaryFileNote(const TemporaryFileNote&) = delete;
  TemporaryFileNote& operator=(const TemporaryFileNote&) = delete;

  // Notes the file just created: `name` in the folder open as `folderFd`
  // (POSIX: no long path is needed to remove it), or `path` whole (Windows,
  // folderFd -1). Allocates nothing.
  void note(int folderFd, std::string_view name, std::string_view path);
  // The file is gone or in place: nothing to remove any more.
  void forget();

  struct Entry;  // temporary_files.cpp

 private:
  Entry* entry_;
};

// The end of the program, in two halves, both safe in a signal handler
// (no lock, no allocation). stopCreatingFiles stops further creations and
// steps and tells whether none is under way now. A handler must not wait
// for one: the thread it interrupted may hold what the step needs (a lock,
// the allocator's). When one is under way, the thread that ends the last
// of them runs the action given to whenAtRest.
bool stopCreatingFiles();
void whenAtRest(void (*action)());

// Stops further creations and steps, and removes every temporary file
// noted now, after waiting for creations under way (one system call each).
void removeTemporaryFiles();

// A thread that finds the program ending (a creation not allowed, a step
// not begun) waits here for the program to end.
[[noreturn]] void waitForTheEnd();

// The step from putting a level's file in place to printing its lines:
// begun on the thread that renames, just before the rename, and ended on
// that thread once the lines are printed (or nothing was put in place).
// A termination signal takes effect before the rename or after the lines:
// the program ends when the last step under way ends (stopCreatingFiles),
// and while a step lives the signals are held back on its thread. Begins nothing, and returns false, once
// the program is ending. Beginning again on a thread in a step is nothing.
bool beginPuttingInPlace();
void endPuttingInPlace();

// The step above as a value: begun by the file layer just before a rename,
// handed up with the level's outcome, and ended when the last owner lets
// it go (after the level's lines), on the thread that began it. Moving it
// is how it travels; a step begun inside another on the same thread is
// empty, so that only the outer one ends it.
class PlacingStep {
 public:
  PlacingStep() = default;
  // Begins the step; a thread that finds the program ending waits here
  // for the end.
  static PlacingStep begin();
  PlacingStep(PlacingStep&& other) noexcept : active_(std::exchange(other.active_, false)) {}
  PlacingStep& operator=(PlacingStep&& other) noexcept {
    if (this != &other) {
      end();
      active_ = std::exchange(other.active_, false);
    }
    return *this;
  }
  PlacingStep(const PlacingStep&) = delete;
  PlacingStep& operator=(const PlacingStep&) = delete;
  ~PlacingStep() { end(); }

  explicit operator bool() const { return active_; }
  void end() {
    if (std::exchange(active_, false)) endPuttingInPlace();
  }

 private:
  bool active_ = false;
};

}  // namespace tqm
