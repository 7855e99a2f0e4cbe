// Level files on disk, through the file seam (env.h): reading a level's
// bytes, and the rules for the file a converted level goes to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
// Opened as a file read ahead of its turn (Env::openReadableAhead): from
// the folder its thread holds, where it holds one.
Status readLevelFile(Env& env, const FilePath& path, std::vector<std::uint8_t>* bytes, std::optional<FileStamp>* stamp);

// Reads a level file from a stream that may have no known length (standard
// input): its header, then as many bytes as the header declares, never
// more, so that a stream that goes on for ever is not read to its end.
Status readLevelStream(ReadableFile& file, std::vector<std::uint8_t>* bytes);

// Reads the whole file at `path` (a level to check), up to the largest
// level file; `*stamp` as for readLevelFile.
Status readWholeFile(Env& env, const FilePath& path, std::vector<std::uint8_t>* bytes, std::optional<FileStamp>* stamp);

// Reads only the header of the level file at `path`: the file's own status
// (cannot open), or the header's (not 1.24, truncated). `header->version`
// holds the version whenever the file reaches that far.
Status readLevelHeader(Env& env, const FilePath& path, LevelHeader* header);

// The outputs a batch wrote (or found holding their level's conversion)
// so far, as files, whatever names reached them: of two levels that meet
// at one file, the first keeps it. Beside their sources a level named twice
// is one level (`sameSourceIsSameLevel`); in a folder of outputs every
// level is a level of its own. Used by the thread that writes.
class OutputsWritten {
 public:
  explicit OutputsWritten(bool sameSourceIsSameLevel) : sameSourceIsSameLevel_(sameSourceIsSameLevel) {}
  // Whether `output` is the output of an earlier level.
  bool holds(const FileStamp& output, const FileStamp& source) const;
  // Makes room for one more output (may throw std::bad_alloc), so that
  // adding it once it is written cannot fail.
  void makeRoom();
  // Adds a written output; without room made, it is not noted.
  void add(const FileStamp& output, const FileStamp& source) noexcept;

 private:
  using FileNumber = std::pair<std::uint64_t, std::uint64_t>;  // device, file
  const bool sameSourceIsSameLevel_;
  // Each output, with its source.
  std::map<FileNumber, FileNumber> outputs_;
  // The room made: one entry, moved into outputs_ by add.
  std::map<FileNumber, FileNumber> room_;
};

// What writing `level123`, converted from a source read with the stamp
// `source`, to `outputPath` would meet, without writing: the output path's
// own failure (CannotSave); OutputIsLevel124 when it holds
// a 1.24 level other than the source (or the source itself, unless the
// level is converted `inPlace`), and OutputIsNotLevel when it
// holds a file that is no level file, both of which are never replaced;
// OutputTaken when it is an output in `written` (if given) of another
// source; otherwise a success with what writing would do (a new file, a
// replacement, or nothing when the output holds `level123` already).
Status checkOutput(Env& env, const FilePath& outputPath, const FileStamp& source, bool inPlace,
                   std::span<const std::uint8_t> level123, const OutputsWritten* written = nullptr);

// Writes `level123` to `outputPath` after the checks of checkOutput, made
// at this moment, and returns Converted() with what it did; puts
// `prepared` (the same bytes, flushed ahead; or nullptr) in place when it
// still fits. An output that holds `level123` already is left untouched.
// A new output gets the source's permission bits under the umask.
// The step of putting the level in place goes to `*placing`.
Status writeLevel(Env& env, const FilePath& outputPath, std::span<const std::uint8_t> level123, const FileStamp& source,
                  bool inPlace, PreparedReplacement* prepared, const OutputsWritten* written = nullptr,
                  PlacingStep* placing = nullptr);

}  // namespace tqm
