// The temporary files that replacements are writing at this moment, so that
// a program ended by a signal can remove them on its way out.
#pragma once

#include <string>

namespace tqm {

// Notes `path` as a temporary file being written; returns its slot, or -1
// when it could not be noted (too long a path, too many at once).
int registerTemporaryFile(const std::string& path);
// Forgets the slot once its file is gone or renamed.
void unregisterTemporaryFile(int slot);

// Removes every temporary file noted now. Safe to call from a signal
// handler: it takes no lock and allocates nothing.
void removeTemporaryFiles();

}  // namespace tqm
