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
#include "report/outcome_codes.h"

namespace tqm {

// Reads the header of the level file at `path` and as many bytes after it
// as its packed sizes declare, never more than the file holds: what comes
// after stream 4 is not read. `*stamp` receives the stamp of the file once
// it is open. Fails when the file cannot be opened or read, or is not a
// regular file; whether the bytes make a level is convertLevel's to say.
Status readLevelFile(Env& env, const std::string& path, std::vector<std::uint8_t>* bytes,
                     std::optional<FileStamp>* stamp);

// Reads the whole file at `path` (a level to check), up to the largest
// level file; `*stamp` as for readLevelFile.
Status readWholeFile(Env& env, const std::string& path, std::vector<std::uint8_t>* bytes,
                     std::optional<FileStamp>* stamp);

// Reads only the header of the level file at `path`: the file's own status
// (cannot open), or the header's (not 1.24, truncated). `header->version`
// holds the version whenever the file reaches that far.
Status readLevelHeader(Env& env, const std::string& path, LevelHeader* header);

// What writing `level123`, converted from a source read with the stamp
// `source`, to `outputPath` would meet, without writing: the output path's
// own failure (Status::CannotSave); Status::OutputIsLevel124 when it holds
// a 1.24 level other than the source (or the source itself, unless the
// level is converted `inPlace`), and Status::OutputIsNotLevel when it
// holds a file that is no level file, both of which are never replaced;
// otherwise Status::Done with what writing would do (a new file, a
// replacement, or nothing when the output holds `level123` already).
Status checkOutput(Env& env, const std::string& outputPath, const FileStamp& source, bool inPlace,
                   std::span<const std::uint8_t> level123);

// Writes `level123` to `outputPath` after the checks of checkOutput, made
// at this moment, and returns Status::Done with what it did; puts
// `prepared` (the same bytes, flushed ahead; or nullptr) in place when it
// still fits. An output that holds `level123` already is left untouched.
Status writeLevel(Env& env, const std::string& outputPath, std::span<const std::uint8_t> level123,
                  const FileStamp& source, bool inPlace, PreparedReplacement* prepared);

}  // namespace tqm
