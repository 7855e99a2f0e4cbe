// Level names read from a list (--files-from): for collections too large
// for a command line, and for lists that other programs make.
#pragma once

#include <string>
#include <vector>

#include "files/env.h"
#include "level/status.h"

namespace tqm {

// The names in the file at `path` ("-": standard input), in order: one a
// line (a carriage return before the line end is dropped), or with
// `nulSeparated` each ending in a NUL byte, so that any name, line breaks
// included, can be given. Empty names are skipped. Fails when the list
// cannot be read.
Status readNameList(Env& env, const std::string& path, bool nulSeparated, std::vector<std::string>* names);

}  // namespace tqm
