// Where a converted level is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tqm {

// The source path less its last four characters (its extension, in any
// letter case), then the suffix, then ".tqm"; the output lands beside the
// source. Nothing when the source's file name is shorter than four
// characters: cutting four would eat into its directory.
std::optional<std::string> makeOutputPath(std::string_view sourcePath, std::string_view suffix);

}  // namespace tqm
