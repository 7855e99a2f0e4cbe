#include "report/level_report.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "level/level_file.h"
#include "report/outcome_codes.h"

namespace tqm {
namespace {

// Which path a line names.
enum class Names { kNothing, kSource, kOutput };

std::string systemReason(const Status& status) {
  if (!status.systemError()) return "is not a regular file";
  if (status.systemError() == std::errc::is_a_directory) return "is a directory";
  if (status.systemError() == std::errc::text_file_busy) return "is in use by another program";
  return status.systemError().message();
}

std::string zlibReason(const Status& status) {
  const std::string stream = "stream " + std::to_string(status.stream());
  if (status.zlibError() == Z_OK) return stream + " does not inflate to the size its header declares";
  return stream + ": zlib: " + zError(status.zlibError());
}

std::string versionReason(const Status& status) {
  if (status.version() == kVersion123) return "is a 1.23 level already";
  // Level versions are words of the form 0x01nn to 0x03nn (1.24 is 0x0203);
  // any other word is text, a picture, anything but a level.
  const auto word = static_cast<std::uint16_t>(status.version());
  if (word < 0x100 || word > 0x3FF) {
    return "is not a level file: its version word " + std::to_string(status.version()) + " is none a level has";
  }
  return "has version word " + std::to_string(status.version()) + ", not 515 (1.24)";
}

std::string truncatedReason(const Status& status) {
  if (status.size() == Status::kWholeHeader) return "is shorter than its header declares";
  if (status.size() == 0) return "is not a level file: it is empty";
  return "is not a level file: at " + std::to_string(status.size()) + " bytes it is too short to hold a level header (" +
         std::to_string(kHeaderSize) + " bytes)";
}

// How many gap tiles a cause names before "and N more".
constexpr std::size_t kTilesShown = 8;

std::string referencesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " reference" : " references");
}

// The tiles this level may use in 1.23: those below its gap, and its upper
// group.
std::string allowedRange(const TileFault& fault) {
  std::string range;
  if (fault.gapStart > 0) range = "0 to " + std::to_string(fault.gapStart - 1);
  if (fault.upperStart <= 4095) {
    if (!range.empty()) range += " and ";
    range += std::to_string(fault.upperStart) + " to 4095";
  }
  return range.empty() ? "no tile" : "tiles " + range;
}

std::string tileReason(const Status& status) {
  const TileFault& fault = status.tileFault();
  const std::string allowed = "; this level may use " + allowedRange(fault) + " (its upper tile count is " +
                              std::to_string(4096 - fault.upperStart) + ")";
  if (fault.gapTiles.size() <= 1) {
    return "uses tile " + std::to_string(fault.tile) + ", which has no 1.23 number (" +
           referencesText(fault.tileReferences) + ")" + allowed;
  }
  std::string tiles;
  const std::size_t shown = std::min(fault.gapTiles.size(), kTilesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) tiles += ", ";
    tiles += std::to_string(fault.gapTiles[i].tile) + " (" + referencesText(fault.gapTiles[i].references) + ")";
  }
  if (shown < fault.gapTiles.size()) tiles += ", and " + std::to_string(fault.gapTiles.size() - shown) + " more";
  return "uses " + std::to_string(fault.gapTiles.size()) + " tiles that have no 1.23 number: " + tiles + allowed;
}

std::string notLevelReason(const Status& status) {
  if (otherVersionOf(status) == kNoVersion) return "holds a file that is not a level file, which is never replaced";
  return "holds a file with version word " + std::to_string(otherVersionOf(status)) +
         ", not a 1.23 level, which is never replaced";
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string checksumReason(const Status& status) {
  return "its stored checksum " + hex(status.storedChecksum()) + " is not the CRC-32 of its streams (" +
         hex(status.computedChecksum()) + ")";
}

struct Outcome {
  ErrorCode code;
  const char* line;  // followed by the path `names` says, if any, and a newline
  Names names;
  std::string (*reason)(const Status&);  // the cause on standard error
};

// Every outcome of a level: the format's, then those of its files and
// names. Adding an outcome adds a row here.
constexpr std::array<Outcome, static_cast<std::size_t>(kEndOfCodes)> kOutcomes = {{
    {ErrorCode::kOk, "Conversion successful!", Names::kNothing, nullptr},
    {ErrorCode::kNotVersion124, "Level version is not 1.24.", Names::kNothing, versionReason},
    {ErrorCode::kTruncated, "Level file is truncated: ", Names::kSource, truncatedReason},
    {ErrorCode::kUncompress, "An error occurred while uncompressing!", Names::kNothing, zlibReason},
    {ErrorCode::kTileWithoutNumber, "Level uses more tiles than allowed for 1.23 levels.", Names::kNothing,
     tileReason},
    {ErrorCode::kCompress, "An error occurred while compressing!", Names::kNothing, zlibReason},
    {ErrorCode::kTooLarge, "The converted level would be larger than a level file can be.", Names::kNothing,
     [](const Status& status) { return "the converted level would be " + std::to_string(status.size()) + " bytes"; }},
    {ErrorCode::kOutOfMemory, "Not enough memory to convert this level.", Names::kNothing,
     [](const Status&) -> std::string { return "not enough memory"; }},
    {ErrorCode::kChecksumMismatch, "Level file is damaged: ", Names::kSource, checksumReason},
    {kCannotOpen, "Failed to load file: ", Names::kSource, systemReason},
    {kCannotSave, "Failed to save file: ", Names::kOutput, systemReason},
    {kOutputIsLevel124, "Output file is a 1.24 level and was not replaced: ", Names::kOutput,
     [](const Status&) -> std::string { return "holds another 1.24 level, which is never replaced"; }},
    {kNameTooShort, "File name is too short to name the output after it: ", Names::kSource,
     [](const Status&) -> std::string { return "the name has fewer than 4 characters to cut an extension from"; }},
    {kOutputIsNotLevel, "Output file is not a level file and was not replaced: ", Names::kOutput, notLevelReason},
    {kOutputTaken, "Output file is the output of an earlier level and was not written: ", Names::kOutput,
     [](const Status&) -> std::string { return "is the output of a level named before this one, which keeps it"; }},
}};

// Row k is the outcome whose code is k: every outcome has its row, once.
constexpr bool eachCodeHasItsRow() {
  for (std::size_t k = 0; k < kOutcomes.size(); ++k) {
    if (static_cast<std::size_t>(kOutcomes[k].code) != k) return false;
  }
  return true;
}
static_assert(eachCodeHasItsRow(), "kOutcomes holds one row for every ErrorCode, in the codes' order");

const Outcome& outcomeOf(ErrorCode code) { return kOutcomes[static_cast<std::size_t>(code)]; }

}  // namespace

LevelTally tallyOf(const Status& status) {
  if (status.ok()) return LevelTally::kConverted;
  if (status.code() == ErrorCode::kNotVersion124 && status.version() == kVersion123) return LevelTally::kAlready123;
  return LevelTally::kFailed;
}

LevelKind kindOf(const Status& status) {
  const ErrorCode code = status.code();
  if (code == kCannotOpen || code == kNameTooShort) return LevelKind::kUnreadable;
  if (code == kCannotSave || code == kOutputIsLevel124 || code == kOutputIsNotLevel || code == kOutputTaken) {
    return LevelKind::kUnsaved;
  }
  switch (code) {
    case ErrorCode::kOk:
      return outputChangeOf(status) == OutputChange::kUpToDate ? LevelKind::kUpToDate : LevelKind::kConverted;
    case ErrorCode::kNotVersion124: {
      if (status.version() == kVersion123) return LevelKind::kAlready123;
      const auto word = static_cast<std::uint16_t>(status.version());
      return word < 0x100 || word > 0x3FF ? LevelKind::kNotLevel : LevelKind::kDamaged;
    }
    case ErrorCode::kTruncated:
      return status.size() == Status::kWholeHeader ? LevelKind::kDamaged : LevelKind::kNotLevel;
    case ErrorCode::kTileWithoutNumber: return LevelKind::kTilesRefused;
    case ErrorCode::kUncompress:
    case ErrorCode::kCompress:
    case ErrorCode::kTooLarge:
    case ErrorCode::kChecksumMismatch: return LevelKind::kDamaged;
    case ErrorCode::kOutOfMemory: return LevelKind::kShortOfMemory;
    case ErrorCode::kFirstAbove: break;
  }
  return LevelKind::kDamaged;
}

std::string_view kindWord(LevelKind kind) {
  constexpr std::array<std::string_view, kLevelKinds> words = {
      "converted", "up-to-date",  "already-1.23", "tiles-without-number", "damaged",
      "not-a-level", "cannot-open", "cannot-save", "out-of-memory"};
  return words[static_cast<std::size_t>(kind)];
}

void BatchCounts::add(const Status& status) {
  switch (tallyOf(status)) {
    case LevelTally::kConverted: ++converted; break;
    case LevelTally::kAlready123: ++already123; break;
    case LevelTally::kFailed: ++failed; break;
  }
  ++kinds[static_cast<std::size_t>(kindOf(status))];
}

std::string batchSummary(const BatchCounts& counts, bool dryRun) {
  const std::array<const char*, kLevelKinds> words = {
      dryRun ? " would convert" : " converted", " up to date", " already 1.23", " refused for tiles", " damaged",
      " not levels", " could not be read", " could not be saved", " short of memory"};
  std::string summary = "tqmconvert: ";
  summary.append(std::to_string(counts.total())).append(counts.total() == 1 ? " level" : " levels");
  const char* separator = ": ";
  for (std::size_t kind = 0; kind < kLevelKinds; ++kind) {
    if (counts.kinds[kind] == 0) continue;
    const bool oneNotLevel = kind == static_cast<std::size_t>(LevelKind::kNotLevel) && counts.kinds[kind] == 1;
    summary.append(separator).append(std::to_string(counts.kinds[kind])).append(oneNotLevel ? " not a level" : words[kind]);
    separator = ", ";
  }
  if (counts.unreadableFolders > 0) {
    summary.append(separator).append(std::to_string(counts.unreadableFolders));
    summary.append(counts.unreadableFolders == 1 ? " folder not read" : " folders not read");
  }
  return summary + "\n";
}

std::string soundLine(const std::string& path) { return "tqmconvert: " + path + ": OK\n"; }

std::string testSummary(const BatchCounts& counts) {
  return "tqmconvert: " + std::to_string(counts.total()) + (counts.total() == 1 ? " level: " : " levels: ") +
         std::to_string(counts.converted + counts.already123) + " sound, " + std::to_string(counts.failed) +
         " damaged" +
         (counts.unreadableFolders == 0 ? std::string()
                                        : ", " + std::to_string(counts.unreadableFolders) +
                                              (counts.unreadableFolders == 1 ? " folder" : " folders") + " not read") +
         "\n";
}

namespace {

// What converting a level would give, in a few words.
std::string listOutcome(const LevelSummary& level) {
  const Status& status = level.outcome;
  const ErrorCode code = status.code();
  if (code == kCannotOpen) return "cannot be read";
  if (code == kOutputIsLevel124) return "output is a 1.24 level, kept";
  if (code == kOutputIsNotLevel) return "output is not a level file, kept";
  if (code == kOutputTaken) return "output taken by an earlier level";
  if (code == kNameTooShort) return "name too short for an output";
  switch (code) {
    case ErrorCode::kOk: return "converts";
    case ErrorCode::kNotVersion124:
      if (status.version() == kVersion123 && level.version) return "1.23 already";
      return level.version ? "version word " + std::to_string(status.version()) : "not a level file";
    case ErrorCode::kTruncated:
      return status.size() == Status::kWholeHeader ? "truncated" : "not a level file";
    case ErrorCode::kUncompress: return "stream " + std::to_string(status.stream()) + " does not inflate";
    case ErrorCode::kTileWithoutNumber: {
      const std::size_t tiles = status.tileFault().gapTiles.size();
      return std::to_string(tiles) + (tiles == 1 ? " tile has" : " tiles have") + " no 1.23 number";
    }
    case ErrorCode::kOutOfMemory: return "not enough memory";
    case ErrorCode::kChecksumMismatch: return "wrong checksum";
    default: return systemReason(status);
  }
}

std::string column(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : std::string(width - text.size(), ' ') + text + " ";
}

}  // namespace

std::string listHeading() {
  return column("version", 7) + column("size", 11) + column("upper", 5) + column("tiles", 5) + " outcome, level\n";
}

std::string listRow(const LevelSummary& level, const std::string& path, const std::optional<std::string>& output) {
  const std::string version = !level.version ? "-" : *level.version == kVersion124 ? "1.24" : "1.23";
  const std::string size = level.outcome.code() == kCannotOpen ? "-" : std::to_string(level.fileSize);
  const std::string upper = level.upperTileCount ? std::to_string(*level.upperTileCount) : "-";
  const std::string tiles = level.distinctTiles ? std::to_string(*level.distinctTiles) : "-";
  std::string row =
      column(version, 7) + column(size, 11) + column(upper, 5) + column(tiles, 5) + " " + listOutcome(level) + ", " + path;
  if (output && level.outcome.ok()) row.append(" -> ").append(*output);
  return row + "\n";
}

std::string listTotal(const BatchCounts& counts, std::uint64_t bytes) {
  return column("total", 7) + column(std::to_string(bytes), 11) + column("", 5) + column("", 5) + " " +
         std::to_string(counts.total()) + (counts.total() == 1 ? " level: " : " levels: ") +
         std::to_string(counts.converted) + " convert, " + std::to_string(counts.already123) + " already 1.23, " +
         std::to_string(counts.failed) + " refused\n";
}

std::string listDetail(const LevelSummary& level) {
  if (level.outcome.code() != ErrorCode::kTileWithoutNumber) return {};
  const TileFault& fault = level.outcome.tileFault();
  std::string detail = "        tiles with no 1.23 number:";
  for (const GapTile& tile : fault.gapTiles) {
    // Appended piece by piece: GCC 12 warns wrongly about chained +.
    detail.append(" ").append(std::to_string(tile.tile)).append(" (");
    detail.append(referencesText(tile.references)).append(")");
  }
  detail.append("; this level may use ").append(allowedRange(fault)).append("\n");
  return detail;
}

std::string skippedLinkLine(const std::string& linkPath) {
  return "tqmconvert: " + linkPath + ": is a link, which a walk does not follow\n";
}

std::string writtenLine(const std::string& sourcePath, const std::string& outputPath, OutputChange change,
                        bool dryRun) {
  std::string line = "tqmconvert: " + sourcePath + " -> " + outputPath;
  switch (change) {
    case OutputChange::kNew: line += dryRun ? " (would be a new file)" : ""; break;
    case OutputChange::kReplaced: line += dryRun ? " (would be replaced)" : ""; break;
    case OutputChange::kUpToDate: line += dryRun ? " (up to date)" : " (up to date, left as it was)"; break;
    case OutputChange::kUnknown: break;
  }
  return line + "\n";
}

std::string folderCause(const std::string& folderPath, const Status& status) {
  return "tqmconvert: " + folderPath + ": " + systemReason(status) + "\n";
}

void levelLinePieces(const Status& status, const std::string& sourcePath,
                     const std::optional<std::string>& outputPath, bool dryRun,
                     void (*piece)(std::string_view text, void* context), void* context) {
  piece("\nLoading ", context);
  piece(sourcePath, context);
  piece("\n", context);
  if (status.ok() || status.stage() >= Stage::kRewriting) piece("Converting...\n", context);
  if (status.ok() && dryRun) {
    piece("Dry run: the level would convert; nothing was written.\n", context);
    return;
  }
  const Outcome& outcome = outcomeOf(status.code());
  piece(outcome.line, context);
  if (outcome.names == Names::kSource) piece(sourcePath, context);
  if (outcome.names == Names::kOutput) piece(outputPath ? std::string_view(*outputPath) : sourcePath, context);
  piece("\n", context);
}

std::string levelLines(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath, bool dryRun) {
  std::string lines;
  levelLinePieces(
      status, sourcePath, outputPath, dryRun,
      [](std::string_view text, void* building) { static_cast<std::string*>(building)->append(text); }, &lines);
  return lines;
}

std::string levelReason(const Status& status) {
  const Outcome& outcome = outcomeOf(status.code());
  if (status.ok() || outcome.reason == nullptr) return {};
  return outcome.reason(status);
}

std::string levelCause(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath) {
  const std::string reason = levelReason(status);
  if (reason.empty()) return {};
  const bool namesOutput = status.stage() == Stage::kSaving || status.code() == kOutputTaken;
  const std::string& path = namesOutput ? outputPath.value_or(sourcePath) : sourcePath;
  return "tqmconvert: " + path + ": " + reason + "\n";
}

}  // namespace tqm
