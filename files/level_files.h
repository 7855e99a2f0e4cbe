// Level files on disk, through the file seam (env.h): reading a level's
// bytes, and the rules for the file a converted level goes to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/env.h"
#include "level/level_file.h"
#include "level/status.h"

namespace tqm {

// Reads the header of the level file at `path` and as many bytes after it
// as its packed sizes declare, never more than the file holds: what comes
// after stream 4 is not read. `*stamp` receives the stamp of the file once
// it is open. Fails when the file cannot be opened or read, or is not a
// regular file; whether the bytes make a level is convertLevel's to say.
Status readLevelFile(Env& env, const std::string& path, std::vector<std::uint8_t>* bytes,
                     std::optional<FileStamp>* stamp);

// Reads only the header of the level file at `path`: the file's own status
// (cannot open), or the header's (not 1.24, truncated). `header->version`
// holds the version whenever the file reaches that far.
Status readLevelHeader(Env& env, const std::string& path, LevelHeader* header);

// What writing a level converted from the file at `sourcePath` (read with
// the stamp `source`) to `outputPath` would meet, without writing: the
// output path's own failure (Status::CannotSave), or
// Status::OutputIsLevel124 when the output path holds a 1.24 level other
// than the source, which is never replaced. On a file system blind to
// letter case, the source under another spelling is the source.
Status checkOutput(Env& env, const std::string& outputPath, const std::string& sourcePath, const FileStamp& source);

// Writes `level123`, converted from the file at `sourcePath`, to
// `outputPath` after the checks of checkOutput, made at this moment; puts
// `prepared` (the same bytes, flushed ahead; or nullptr) in place when it
// still fits.
Status writeLevel(Env& env, const std::string& outputPath, std::span<const std::uint8_t> level123,
                  const std::string& sourcePath, const FileStamp& source, PreparedReplacement* prepared);

}  // namespace tqm
