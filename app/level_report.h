// What the program prints for one level once it is done with it.
#pragma once

#include <string>

#include "level/status.h"

namespace tqm {

// The lines that follow a level's "Loading" line: "Converting..." once its
// streams were unpacked, then "Conversion successful!" or the reason the
// level was refused or failed. `sourcePath` and `outputPath` are the paths as
// the user's arguments and the suffix make them. In a dry run a level that
// would convert says so instead of "Conversion successful!".
std::string levelReport(const Status& status, const std::string& sourcePath, const std::string& outputPath,
                        bool dryRun = false);

}  // namespace tqm
