// The tiles a designer draws as others (--map, --map-file, the page's
// field): read from text, with the same refusals everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "level/status.h"

namespace tqm {

// Reads entries FROM=TO, 1.24 tile numbers (0 to 4095), into `map` after
// those it holds: separated by commas (--map, the page), or with
// `oneALine` one a line, where blank lines and # comments are skipped and
// a carriage return before a line's end and a UTF-8 byte-order mark are
// taken. Returns what is wrong: a malformed entry, a number out of range,
// a FROM mapped twice; and, in `fault` where given, which of them.
enum class TileMapFault { kMalformed, kOutOfRange, kMappedTwice };
std::optional<std::string> readTileMap(std::string_view text, bool oneALine, std::vector<TileSubstitution>* map,
                                       TileMapFault* fault = nullptr);

}  // namespace tqm
