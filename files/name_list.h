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
// included, can be given. Empty names are skipped. The list is UTF-8, or
// UTF-16 (either byte order) where it begins with that byte-order mark; a
// UTF-8 mark is no part of the first name. Fails when the list cannot be
// read, and refuses a list with a NUL inside a line (without -0) or a name
// longer than any path, before any level.
Status readNameList(Env& env, const std::string& path, bool nulSeparated, std::vector<std::string>* names);

}  // namespace tqm
