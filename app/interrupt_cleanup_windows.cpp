#include <windows.h>

#include "app/interrupt_cleanup.h"
#include "level/temporary_files.h"

namespace tqm {
namespace {

// Runs on a thread of its own when Ctrl+C, Ctrl+Break or closing the console
// ends the program; returning FALSE lets the system end it as usual.
BOOL WINAPI removeTemporaryFilesOnControl(DWORD) {
  removeTemporaryFiles();
  return FALSE;
}

}  // namespace

void removeTemporaryFilesOnInterrupt() { SetConsoleCtrlHandler(removeTemporaryFilesOnControl, TRUE); }

}  // namespace tqm
