// Which file a path names, so that levels of one batch that touch the same
// file are converted one after the other.
#pragma once

#include <string>

namespace tqm {

// The same text for every path that names the same file: its device and
// inode where it exists (through symbolic links, hard links and "dir/.."),
// its resolved absolute path where it does not exist yet.
std::string fileIdentity(const std::string& path);

}  // namespace tqm
