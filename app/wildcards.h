// Wildcards in level names, expanded by the program itself where the shell
// does not (cmd.exe and PowerShell hand "*.tqm" over as it is).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/env.h"

namespace tqm {

// True when `name` matches `pattern`, where "*" stands for any run of
// characters and "?" for any one character (of UTF-8), letters compared
// without case (foldCase, paths.h).
bool matchesWildcard(std::string_view pattern, std::string_view name);

// Each argument with "*" or "?" in its last part becomes the names in its
// folder that match, in name order (nameBefore, paths.h, as a walk lists
// them), with the folder as it was typed; one
// that matches nothing stays as it is.
std::vector<std::string> expandWildcards(const std::vector<std::string>& arguments, Env& env);

}  // namespace tqm
