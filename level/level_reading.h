// Reading a level file's bytes from disk, for convertLevel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level/level_file.h"
#include "level/status.h"

namespace tqm {

// Reads the header of the level file at `path` and as many bytes after it
// as its packed sizes declare, never more than the file holds: what comes
// after stream 4 is not read. Fails only when the file cannot be opened or
// is not a regular file; whether the bytes make a level is convertLevel's
// to say.
Status readLevelFile(const std::string& path, std::vector<std::uint8_t>* bytes);

// Reads only the header of the level file at `path`: the file's own status
// (cannot open), or the header's (not 1.24, truncated). `header->version`
// holds the version whenever the file reaches that far.
Status readLevelHeader(const std::string& path, LevelHeader* header);

}  // namespace tqm
