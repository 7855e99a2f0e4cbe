// Checking a level file without converting it: that it is whole and every
// byte of it is as its header and its streams' own checks say.
#pragma once

#include <cstdint>
#include <span>

#include "level/status.h"

namespace tqm {

// Checks the level file `bytes`, of version 1.24 or 1.23 alike: a whole
// header whose packed sizes the file holds, the stored checksum against the
// CRC-32 of the four packed streams, and each stream inflating (with zlib's
// own Adler-32 check) to exactly the size its header declares, each
// stream's zlib data filling its packed size, nothing after the fourth
// stream, and the stored file size the file's length.
// Status::Truncated or Status::NotVersion124 for a file that is no level
// (NotVersion124 with the version word of one of another version),
// Status::ChecksumMismatch, Status::Uncompress (stream, and zlib's result or
// Z_OK for a wrong size) or Status::LayoutMismatch for a damaged one.
Status checkLevelFile(std::span<const std::uint8_t> bytes);

}  // namespace tqm
