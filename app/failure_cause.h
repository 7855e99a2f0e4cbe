// Why a level failed, for standard error: one line, "tqmconvert: PATH:
// REASON", where the reason is known beyond what the level's message says.
#pragma once

#include <string>

#include "level/status.h"

namespace tqm {

// The line, newline included, or an empty text when there is nothing to add.
std::string failureCause(const Status& status, const std::string& sourcePath, const std::string& outputPath);

}  // namespace tqm
