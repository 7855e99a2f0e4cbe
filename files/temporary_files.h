// The temporary files that replacements are writing at this moment, so that
// a program ended by a signal can remove them on its way out.
#pragma once

#include <string>
#include <string_view>

#ifndef _WIN32
#include <signal.h>
#endif

namespace tqm {

// Brackets the creation of a temporary file and its registration, so that
// removeTemporaryFiles, called from another thread, waits for a creation
// under way instead of missing its file, and no signal handler runs on this
// thread in between (signals that end the program are held back while it
// lives). Once removeTemporaryFiles has run, allowed() is false: the program
// is ending and creates no more files.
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

// Six characters from `letters` for a temporary file's name, which no other
// thread or process of this program picks at the same moment.
std::string temporaryTag(std::string_view letters);

// Notes `path` as a temporary file being written; returns its slot, or -1
// when it could not be noted (too long a path, too many at once).
int registerTemporaryFile(const std::string& path);
// Forgets the slot once its file is gone or renamed.
void unregisterTemporaryFile(int slot);

// Removes every temporary file noted now, after waiting for creations
// under way, and stops further ones. Safe to call from a signal handler: it
// takes no lock and allocates nothing.
void removeTemporaryFiles();

}  // namespace tqm
