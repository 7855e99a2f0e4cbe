// What the program says about one level once it is done with it: the lines
// for standard output and the cause for standard error. Every outcome's
// words are in one table (level_report.cpp); the console and the browser
// page both print through these functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "level/level_summary.h"
#include "level/status.h"
#include "report/outcome_codes.h"

namespace tqm {

// The level's lines for standard output: "Loading <source>", then
// "Converting..." once its streams were unpacked, then "Conversion
// successful!" or the reason the level was refused or failed. `outputPath`
// is where the level goes, if anywhere. In a dry run a level that would
// convert says so instead of "Conversion successful!".
std::string levelLines(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath, bool dryRun = false, bool thanksToMap = false);

// The same lines as pieces handed to `piece` in order, without allocating:
// for printing them when memory has run out.
void levelLinePieces(const Status& status, const std::string& sourcePath, const std::optional<std::string>& outputPath,
                     bool dryRun, void (*piece)(std::string_view text, void* context), void* context,
                     bool thanksToMap = false);

// Why the level failed, for standard error: "tqmconvert: PATH: REASON\n",
// where PATH is the file that failed (the output for a failure to save).
// Empty for a level that converted.
std::string levelCause(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath);

// The reason alone, as levelCause gives it after the path; empty for a
// level that converted.
std::string levelReason(const Status& status);

// How a level counts in a batch: converted (or would be), a 1.23 level
// already, which is done and not a failure, or failed.
enum class LevelTally { kConverted, kAlready123, kFailed };
LevelTally tallyOf(const Status& status);

// What became of a level, by kind, for the summary.
enum class LevelKind {
  kConverted,  // (or would be)
  kUpToDate,   // its output held its conversion already
  kAlready123,
  kTilesRefused,  // a tile with no 1.23 number
  kDamaged,       // truncated, a stream that does not inflate, a wrong checksum
  kNotLevel,      // no level file at all
  kUnreadable,    // could not be read (or named an output)
  kUnsaved,       // could not be saved, or its output is kept
  kShortOfMemory,
};
inline constexpr std::size_t kLevelKinds = 9;
LevelKind kindOf(const Status& status);
// Each kind's word for scripts, which stays as it is: "converted",
// "up_to_date", "already_1_23", "tiles_without_number", "damaged",
// "not_a_level", "cannot_open", "cannot_save", "out_of_memory".
std::string_view kindWord(LevelKind kind);

struct BatchCounts {
  std::size_t converted = 0;
  std::size_t already123 = 0;
  std::size_t failed = 0;
  // Folders of a walk that could not be read: not levels, but failures.
  std::size_t unreadableFolders = 0;
  // Each kind's count.
  std::array<std::size_t, kLevelKinds> kinds{};
  // Levels converted with tiles drawn as others (--map).
  std::size_t withSubstitutions = 0;
  std::size_t total() const { return converted + already123 + failed; }
  void add(const Status& status, bool substituted = false);
};

// The batch's summary for standard error, each count that is not zero:
// "tqmconvert: 300 levels: 290 converted, 5 up to date, 1 already 1.23, 3
// refused for tiles, 1 damaged" ("would convert" in a dry run), and ", 1
// folder not read" when a walk could not read folders.
std::string batchSummary(const BatchCounts& counts, bool dryRun);

// With -v, for each level that converted: "tqmconvert: SOURCE -> OUTPUT",
// with " (up to date, left as it was)" when the output held this conversion
// already; in a dry run what writing would do: " (would be a new file)",
// " (would be replaced)" or " (up to date)".
std::string writtenLine(const std::string& sourcePath, const std::string& outputPath, OutputChange change, bool dryRun);

// With -v, for a level that converted with tiles drawn as others, a line
// each: "tqmconvert: castle.tqm: tile 1500 drawn as tile 12 (37 references)".
std::string substitutionLines(const std::string& sourcePath, const std::vector<TileSubstitution>& substitutions);

// Whether a level converts only thanks to the map: a tile it drew as
// another has no 1.23 number of its own.
bool convertsThanksToMap(const std::vector<TileSubstitution>& substitutions);

// With -t: "tqmconvert: PATH: OK" for a sound level (with -v), and the
// summary "tqmconvert: 3 levels: 2 sound, 1 damaged".
std::string soundLine(const std::string& path);
std::string testSummary(const BatchCounts& counts);

// -l: the list's heading, one row per level (its version, file size, upper
// tile count, distinct tiles and what converting it would give, in a few
// words), and the total row.
std::string listHeading();
// A level that converts and has an output names it: "path -> output".
std::string listRow(const LevelSummary& level, const std::string& path, const std::optional<std::string>& output,
                    const std::vector<TileSubstitution>& substitutions = {});
std::string listTotal(const BatchCounts& counts, std::uint64_t bytes);
// With -v, a refused level's whole cause for the list: every tile it uses
// that has no 1.23 number.
std::string listDetail(const LevelSummary& level);

// With -v, a link that -r did not follow: "tqmconvert: PATH: is a link,
// which a walk does not follow".
// A path as our own lines show it: as it is, or, where it holds a line end
// or another control character, quoted as ls quotes it ($'a\nb'), so that
// one name is never taken for two lines. The dialogue's own lines
// ("Loading NAME", "Failed to load file: NAME") show names as they are.
std::string shownName(const std::string& path);

std::string skippedLinkLine(const std::string& linkPath);
// With -v: the folder of outputs, met inside a walked folder and not walked.
std::string skippedOutputFolderLine(const std::string& folderPath);

// A folder that -r could not read: "tqmconvert: FOLDER: REASON".
std::string folderCause(const std::string& folderPath, const Status& status);

}  // namespace tqm
