// Ending by a signal without leaving a temporary file behind.
#pragma once

namespace tqm {

// From now on, SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// replacements under way and then end the program as the signal would have
// (its usual status). A signal the program was started with ignored stays
// ignored.
void removeTemporaryFilesOnInterrupt();

}  // namespace tqm
