// tqmconvert: converts level files from version 1.24 to version 1.23.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/console_keys.h"
#include "app/driver.h"
#include "app/interrupt_cleanup.h"
#include "app/memory_reuse.h"

#ifdef __MINGW32__
// Arguments reach the program as typed: no wildcard expansion.
int _dowildcard = 0;
#endif

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file size limit makes a write fail, which save handles, instead of
  // ending the program with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  tqm::keepFreedMemoryForReuse();
  tqm::removeTemporaryFilesOnInterrupt();
  const std::vector<std::string> paths(argv + (argc > 0 ? 1 : 0), argv + argc);
  tqm::ConsoleKeys keys;
  return tqm::runConverter(paths, keys, stdin);
}
