#include "app/interrupt_cleanup.h"

namespace tqm {

// On Windows the temporary file is opened without sharing, so no other
// thread could remove it while it is written; Ctrl+C ends the program as
// before, and the system's temporary name (tqm*.tmp) shows what it was.
void removeTemporaryFilesOnInterrupt() {}

}  // namespace tqm
