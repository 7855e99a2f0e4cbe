#include "console/console_line.h"

namespace tqm {

// A terminal hands over the bytes typed, in the locale's encoding:
// standard input is read as it is.
std::optional<std::string> readConsoleLine(std::FILE*) { return std::nullopt; }

}  // namespace tqm
