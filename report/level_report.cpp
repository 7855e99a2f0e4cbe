/*
 * Turns a Status into every text the program shows for a level: its line on standard output, its
 * cause on standard error, its kind, its words in a listing, and the batch and test summaries.
 * Every choice that depends on the outcome comes from one table, kOutcomes, indexed by ErrorCode;
 * a static_assert checks its order and completeness when compiling. kindOf, levelLinePieces,
 * levelReason and listOutcome each read their row, through classify and describe where details of
 * the Status decide. Paths pass through shownName before printing, so control characters appear
 * escaped. BatchCounts::add counts each Status both by tally and by kind, and the summaries print
 * those counts.
 */
#include "report/level_report.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "level/level_file.h"
#include "level/tile_numbers.h"
#include "report/outcome_codes.h"

namespace tqm {
namespace {

// Which path a line names.
enum class Names { kNothing, kSource, kOutput };

// No system error means the path opened but is not a regular file; two error values get their own
// wording, and any other uses the system's message.
std::string systemReason(const Status& status) {
  if (!status.systemError()) return "is not a regular file";
  if (status.systemError() == std::errc::is_a_directory) return "is a directory";
  if (status.systemError() == std::errc::text_file_busy) return "is in use by another program";
  return status.systemError().message();
}

// Why a level could not be read; a folder named as a level (dropped on the
// program, say) is one -r converts.
std::string openReason(const Status& status) {
  if (status.systemError() == std::errc::is_a_directory) {
    return "is a folder; tqmconvert -r converts the levels in it";
  }
  return systemReason(status);
}

std::string zlibReason(const Status& status) {
  const std::string stream = "stream " + std::to_string(status.stream());
  // Z_OK as the zlib code marks a stream whose inflated size is not the declared one, as
  // inflateStreamPrefix reports it.
  if (status.zlibError() == Z_OK) return stream + " does not inflate to the size its header declares";
  return stream + ": zlib: " + zError(status.zlibError());
}

// Declared ahead because versionReason uses it and it is defined further down.
bool isLevelVersionWord(std::int16_t version);

std::string versionReason(const Status& status) {
  // The 1.23 check comes first, since 1.23's word also lies in the level range.
  if (status.version() == kVersion123) return "is a 1.23 level already";
  if (!isLevelVersionWord(status.version())) {
    return "is not a level file: its version word " + std::to_string(status.version()) + " is none a level has";
  }
  return "has version word " + std::to_string(status.version()) + ", not 515 (1.24)";
}

std::string truncatedReason(const Status& status) {
  // kWholeHeader marks a file with a full header but fewer bytes than it declares; 0 is an empty
  // file; any other value is the file's length, too short for a header.
  if (status.size() == Status::kWholeHeader) return "is shorter than its header declares";
  if (status.size() == 0) return "is not a level file: it is empty";
  return "is not a level file: at " + std::to_string(status.size()) +
         " bytes it is too short to hold a level header (" + std::to_string(kHeaderSize) + " bytes)";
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
  // The lower range is named only when gapStart is above 0, which avoids "0 to -1". With gapStart
  // 2048 and upperStart 4000 this gives "tiles 0 to 2047 and 4000 to" the highest tile.
  if (fault.gapStart > 0) range = "0 to " + std::to_string(fault.gapStart - 1);
  if (fault.upperStart <= kHighestTile124) {
    if (!range.empty()) range += " and ";
    range += std::to_string(fault.upperStart) + " to " + std::to_string(kHighestTile124);
  }
  // When neither range exists the level may use no tile at all.
  return range.empty() ? "no tile" : "tiles " + range;
}

std::string tileReason(const Status& status) {
  const TileFault& fault = status.tileFault();
  // The upper tile count is derived as kTiles124 minus upperStart.
  const std::string allowed = "; this level may use " + allowedRange(fault) + " (its upper tile count is " +
                              std::to_string(kTiles124 - fault.upperStart) + ")";
  // Map entries that lead into the gap are named before the level's own gap tiles.
  if (!fault.mapFaults.empty()) {
    // The map's own entries that lead into the gap.
    std::string entries;
    for (const TileSubstitution& entry : fault.mapFaults) {
      if (!entries.empty()) entries += ", ";
      entries +=
          std::to_string(entry.from) + "=" + std::to_string(entry.to) + " (" + referencesText(entry.references) + ")";
    }
    return "the tile map draws tiles as ones with no 1.23 number in this level: " + entries + allowed;
  }
  // With no more than one gap tile, the fault's single tile and its reference count are named.
  if (fault.gapTiles.size() <= 1) {
    return "uses tile " + std::to_string(fault.tile) + ", which has no 1.23 number (" +
           referencesText(fault.tileReferences) + ")" + allowed;
  }
  std::string tiles;
  // At most kTilesShown tiles are listed: with 11 gap tiles, 8 are named, then "and 3 more".
  const std::size_t shown = std::min(fault.gapTiles.size(), kTilesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) tiles += ", ";
    tiles += std::to_string(fault.gapTiles[i].tile) + " (" + referencesText(fault.gapTiles[i].references) + ")";
  }
  if (shown < fault.gapTiles.size()) tiles += ", and " + std::to_string(fault.gapTiles.size() - shown) + " more";
  return "uses " + std::to_string(fault.gapTiles.size()) + " tiles that have no 1.23 number: " + tiles + allowed;
}

std::string notLevelReason(const Status& status) {
  // kNoVersion is used when the other file has no version word at all.
  if (otherVersionOf(status) == kNoVersion) return "holds a file that is not a level file, which is never replaced";
  return "holds a file with version word " + std::to_string(otherVersionOf(status)) +
         ", not a 1.23 level, which is never replaced";
}

std::string hex(std::uint32_t value) {
  char text[16];
  // Eight hex digits after "0x" plus the NUL fit the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string checksumReason(const Status& status) {
  return "its stored checksum " + hex(status.storedChecksum()) + " is not the CRC-32 of its streams (" +
         hex(status.computedChecksum()) + ")";
}

std::string layoutReason(const Status& status) {
  const LayoutFault& fault = status.layoutFault();
  switch (fault.kind) {
    case LayoutFault::Kind::kStoredFileSize:
      return "its stored file size " + std::to_string(fault.declared) + " is not its length, " +
             std::to_string(fault.actual) + " bytes";
    case LayoutFault::Kind::kBytesAfterStreams:
      return "holds " + std::to_string(fault.actual) + (fault.actual == 1 ? " byte" : " bytes") +
             " after its fourth stream";
    case LayoutFault::Kind::kBytesAfterStreamEnd:
      return "stream " + std::to_string(fault.stream) + " ends after " + std::to_string(fault.actual) + " of its " +
             std::to_string(fault.declared) + " packed bytes";
  }
  // Reached only if the kind holds a value outside the enumerators.
  return {};
}

// A version word that levels have: words of the form 0x01nn to 0x03nn (1.24
// is 0x0203); any other word is text, a picture, anything but a level.
bool isLevelVersionWord(std::int16_t version) {
  // Cast to unsigned so negative words compare as high ones: 0x0203 (515) lies in the range, and
  // -1 becomes 0xFFFF, outside it.
  const auto word = static_cast<std::uint16_t>(version);
  return word >= 0x100 && word <= 0x3FF;
}

LevelKind versionKind(const Status& status) {
  // A version word other than 1.23's gives kNotLevel as its kind.
  return status.version() == kVersion123 ? LevelKind::kAlready123 : LevelKind::kNotLevel;
}

std::string versionWords(const Status& status) {
  if (status.version() == kVersion123) return "1.23 already";
  return isLevelVersionWord(status.version()) ? "version word " + std::to_string(status.version()) : "not a level file";
}

LevelKind truncatedKind(const Status& status) {
  return status.size() == Status::kWholeHeader ? LevelKind::kDamaged : LevelKind::kNotLevel;
}

std::string truncatedWords(const Status& status) {
  return status.size() == Status::kWholeHeader ? "truncated" : "not a level file";
}

LevelKind convertedKind(const Status& status) {
  // A success whose output was already the conversion counts as up to date rather than converted.
  return outputChangeOf(status) == OutputChange::kUpToDate ? LevelKind::kUpToDate : LevelKind::kConverted;
}

std::string tileWords(const Status& status) {
  if (!status.tileFault().mapFaults.empty()) return "the map draws tiles with no 1.23 number";
  const std::size_t tiles = status.tileFault().gapTiles.size();
  return std::to_string(tiles) + (tiles == 1 ? " tile has" : " tiles have") + " no 1.23 number";
}

std::string streamWords(const Status& status) {
  return "stream " + std::to_string(status.stream()) + " does not inflate";
}

// Every outcome of a level, in one row: its line on standard output, its
// cause on standard error, its kind (the summary's and --json's), and its
// words in a listing (-l). Where a code's details decide the kind or the
// words, the row names the function that looks at them.
struct Outcome {
  // Must equal the row's index in kOutcomes.
  ErrorCode code;
  const char* line;  // followed by the path `names` says, if any, and a newline
  Names names;
  std::string (*reason)(const Status&);  // the cause on standard error
  LevelKind kind;
  const char* words;                                 // in a listing
  LevelKind (*classify)(const Status&) = nullptr;    // instead of `kind`
  std::string (*describe)(const Status&) = nullptr;  // instead of `words`
};

// Every outcome of a level: the format's, then those of its files and
// names. Adding an outcome adds a row here.
constexpr std::array<Outcome, static_cast<std::size_t>(kEndOfCodes)> kOutcomes = {{
    {ErrorCode::kOk, "Conversion successful!", Names::kNothing, nullptr, LevelKind::kConverted, "converts",
     convertedKind},
    {ErrorCode::kNotVersion124, "Level version is not 1.24.", Names::kNothing, versionReason, LevelKind::kNotLevel,
     nullptr, versionKind, versionWords},
    {ErrorCode::kTruncated, "Level file is truncated: ", Names::kSource, truncatedReason, LevelKind::kDamaged, nullptr,
     truncatedKind, truncatedWords},
    {ErrorCode::kUncompress, "An error occurred while uncompressing!", Names::kNothing, zlibReason, LevelKind::kDamaged,
     nullptr, nullptr, streamWords},
    {ErrorCode::kTileWithoutNumber, "Level uses more tiles than allowed for 1.23 levels.", Names::kNothing, tileReason,
     LevelKind::kTilesRefused, nullptr, nullptr, tileWords},
    {ErrorCode::kCompress, "An error occurred while compressing!", Names::kNothing, zlibReason, LevelKind::kDamaged,
     "does not deflate"},
    {ErrorCode::kTooLarge, "The converted level would be larger than a level file can be.", Names::kNothing,
     [](const Status& status) { return "the converted level would be " + std::to_string(status.size()) + " bytes"; },
     LevelKind::kDamaged, "too large"},
    {ErrorCode::kOutOfMemory, "Not enough memory to convert this level.", Names::kNothing,
     [](const Status&) -> std::string { return "not enough memory"; }, LevelKind::kShortOfMemory, "not enough memory"},
    {ErrorCode::kChecksumMismatch, "Level file is damaged: ", Names::kSource, checksumReason, LevelKind::kDamaged,
     "wrong checksum"},
    {ErrorCode::kLayoutMismatch, "Level file is damaged: ", Names::kSource, layoutReason, LevelKind::kDamaged,
     "not laid out as its header says"},
    {kCannotOpen, "Failed to load file: ", Names::kSource, openReason, LevelKind::kUnreadable, "cannot be read"},
    {kCannotSave, "Failed to save file: ", Names::kOutput, systemReason, LevelKind::kUnsaved, nullptr, nullptr,
     systemReason},
    {kOutputIsLevel124, "Output file is a 1.24 level and was not replaced: ", Names::kOutput,
     [](const Status& status) -> std::string {
       // Tells the source standing in for the output apart from another 1.24 level already holding
       // its name.
       return status.output() == OutputState::kTheSource ? "is the level itself, which is never replaced beside itself"
                                                         : "holds another 1.24 level, which is never replaced";
     },
     LevelKind::kUnsaved, "output is a 1.24 level, kept"},
    {kNameTooShort, "File name is too short to name the output after it: ", Names::kSource,
     [](const Status&) -> std::string { return "the name has fewer than 4 characters to cut an extension from"; },
     LevelKind::kUnreadable, "name too short for an output"},
    {kOutputIsNotLevel, "Output file is not a level file and was not replaced: ", Names::kOutput, notLevelReason,
     LevelKind::kUnsaved, "output is not a level file, kept"},
    {kOutputTaken, "Output file is the output of an earlier level and was not written: ", Names::kOutput,
     [](const Status&) -> std::string { return "is the output of a level named before this one, which keeps it"; },
     LevelKind::kUnsaved, "output taken by an earlier level"},
}};

// Row k is the outcome whose code is k: every outcome has its row, once,
// with a kind and words of its own or a function that gives them.
constexpr bool eachCodeHasItsRow() {
  // Checks the index and that each row has words or a describe function; classify is not checked,
  // because `kind` always stands in.
  for (std::size_t k = 0; k < kOutcomes.size(); ++k) {
    const Outcome& row = kOutcomes[k];
    if (static_cast<std::size_t>(row.code) != k || (row.words == nullptr && row.describe == nullptr)) return false;
  }
  return true;
}
static_assert(eachCodeHasItsRow(),
              "kOutcomes holds one row for every ErrorCode, in the codes' order, each with its words");

// Indexes directly, relying on the static_assert above for every code's row.
const Outcome& outcomeOf(ErrorCode code) { return kOutcomes[static_cast<std::size_t>(code)]; }

}  // namespace

std::string shownName(const std::string& path) {
  // A name is plain when it has no byte below 0x20 and no DEL; bytes of 0x80 and above are kept,
  // so UTF-8 names print as they are.
  const bool plain =
      std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (plain) return path;
  // As ls quotes such a name: $'...' with the control characters escaped.
  std::string quoted = "$'";
  for (const char c : path) {
    switch (c) {
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      // Quote and backslash are escaped only inside the quoted form, where they would otherwise
      // end or start an escape.
      case '\'':
        quoted += "\\'";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          // Other control characters become three octal digits: 0x1B gives \033.
          std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "'";
}

LevelTally tallyOf(const Status& status) {
  // A coarser split than kindOf: success, 1.23 already, or failed.
  if (status.ok()) return LevelTally::kConverted;
  if (status.code() == ErrorCode::kNotVersion124 && status.version() == kVersion123) return LevelTally::kAlready123;
  return LevelTally::kFailed;
}

LevelKind kindOf(const Status& status) {
  const Outcome& outcome = outcomeOf(status.code());
  return outcome.classify ? outcome.classify(status) : outcome.kind;
}

std::string_view kindWord(LevelKind kind) {
  // The words follow LevelKind's order, and `kind` must be below kLevelKinds.
  constexpr std::array<std::string_view, kLevelKinds> words = {
      "converted",   "up_to_date",  "already_1_23", "tiles_without_number", "damaged",
      "not_a_level", "cannot_open", "cannot_save",  "out_of_memory"};
  return words[static_cast<std::size_t>(kind)];
}

void BatchCounts::add(const Status& status, bool substituted) {
  // Substitutions are counted only for levels that converted.
  if (status.ok() && substituted) ++withSubstitutions;
  switch (tallyOf(status)) {
    case LevelTally::kConverted:
      ++converted;
      break;
    case LevelTally::kAlready123:
      ++already123;
      break;
    case LevelTally::kFailed:
      ++failed;
      break;
  }
  ++kinds[static_cast<std::size_t>(kindOf(status))];
}

namespace {

// The summary's counts by kind, each that is not zero, in the words given.
std::string summaryByKind(const BatchCounts& counts, const std::array<const char*, kLevelKinds>& words) {
  // With 2 converted and 1 damaged this gives "tqmconvert: 3 levels: 2 converted, 1 damaged"; ": "
  // comes before the first count and ", " before each later one.
  std::string summary = "tqmconvert: ";
  summary.append(std::to_string(counts.total())).append(counts.total() == 1 ? " level" : " levels");
  const char* separator = ": ";
  for (std::size_t kind = 0; kind < kLevelKinds; ++kind) {
    if (counts.kinds[kind] == 0) continue;
    // Only the not-a-level count changes its words for one; every other entry uses its words as
    // given.
    const bool oneNotLevel = kind == static_cast<std::size_t>(LevelKind::kNotLevel) && counts.kinds[kind] == 1;
    summary.append(separator)
        .append(std::to_string(counts.kinds[kind]))
        .append(oneNotLevel ? " not a level" : words[kind]);
    separator = ", ";
  }
  if (counts.withSubstitutions > 0) {
    summary.append(separator).append(std::to_string(counts.withSubstitutions));
    summary.append(" with tiles drawn as others");
  }
  if (counts.unreadableFolders > 0) {
    summary.append(separator).append(std::to_string(counts.unreadableFolders));
    summary.append(counts.unreadableFolders == 1 ? " folder not read" : " folders not read");
  }
  return summary + "\n";
}

}  // namespace

std::string batchSummary(const BatchCounts& counts, bool dryRun) {
  // The words follow LevelKind's order; a dry run changes only the first.
  return summaryByKind(counts,
                       {dryRun ? " would convert" : " converted", " up to date", " already 1.23", " refused for tiles",
                        " damaged", " not levels", " could not be read", " could not be saved", " short of memory"});
}

std::string soundLine(const std::string& path) { return "tqmconvert: " + shownName(path) + ": OK\n"; }

std::string testSummary(const BatchCounts& counts) {
  // A check that passes is a sound level, 1.24 or 1.23 alike.
  return summaryByKind(counts, {" sound", " up to date", " sound", " refused for tiles", " damaged", " not levels",
                                " could not be read", " could not be saved", " short of memory"});
}

namespace {

// What converting a level would give, in a few words.
std::string listOutcome(const LevelSummary& level, const std::vector<TileSubstitution>& substitutions) {
  const Outcome& outcome = outcomeOf(level.outcome.code());
  // A describe function, when the row has one, replaces the fixed words.
  std::string words = outcome.describe ? outcome.describe(level.outcome) : outcome.words;
  if (level.outcome.ok() && !substitutions.empty()) {
    const std::size_t drawn = substitutions.size();
    // "thanks to the map" is added only when some entry was needed for the level to convert.
    words += convertsThanksToMap(substitutions) ? " thanks to the map (" : " (";
    words += std::to_string(drawn) + (drawn == 1 ? " tile" : " tiles") + " drawn as others)";
  }
  return words;
}

std::string column(const std::string& text, std::size_t width) {
  // Right-aligns within `width` and adds a space: column("1.24", 7) is "   1.24 ". Text as wide as
  // the column or wider is kept whole.
  return text.size() >= width ? text + " " : std::string(width - text.size(), ' ') + text + " ";
}

}  // namespace

std::string listHeading() {
  return column("version", 7) + column("size", 11) + column("upper", 5) + column("tiles", 5) + " outcome, level\n";
}

std::string listRow(const LevelSummary& level, const std::string& path, const std::optional<std::string>& output,
                    const std::vector<TileSubstitution>& substitutions) {
  // An unknown version shows as "-".
  const std::string version = !level.version ? "-" : *level.version == kVersion124 ? "1.24" : "1.23";
  // The size shows as "-" only when the file could not be opened; otherwise fileSize is printed,
  // even 0.
  const std::string size = level.outcome.code() == kCannotOpen ? "-" : std::to_string(level.fileSize);
  const std::string upper = level.upperTileCount ? std::to_string(*level.upperTileCount) : "-";
  const std::string tiles = level.distinctTiles ? std::to_string(*level.distinctTiles) : "-";
  std::string row = column(version, 7) + column(size, 11) + column(upper, 5) + column(tiles, 5) + " " +
                    listOutcome(level, substitutions) + ", " + shownName(path);
  // The arrow to the output is shown only for levels that convert and have an output name.
  if (output && level.outcome.ok()) row.append(" -> ").append(shownName(*output));
  return row + "\n";
}

std::string listTotal(const BatchCounts& counts, std::uint64_t bytes) {
  // The upper and tile columns stay blank; the counts are the tallies, not the kinds.
  return column("total", 7) + column(std::to_string(bytes), 11) + column("", 5) + column("", 5) + " " +
         std::to_string(counts.total()) + (counts.total() == 1 ? " level: " : " levels: ") +
         std::to_string(counts.converted) + " convert, " + std::to_string(counts.already123) + " already 1.23, " +
         std::to_string(counts.failed) + " refused\n";
}

std::string listDetail(const LevelSummary& level) {
  // Empty for any other outcome, so a caller can append it after every row.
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
  return "tqmconvert: " + shownName(linkPath) + ": is a link, which a walk does not follow\n";
}

std::string skippedOutputFolderLine(const std::string& folderPath) {
  return "tqmconvert: " + shownName(folderPath) + ": is the folder of outputs, which a walk does not enter\n";
}

std::string writtenLine(const std::string& sourcePath, const std::string& outputPath, OutputChange change,
                        bool dryRun) {
  // The arrow line is the same for every change; only the words after it differ.
  std::string line = "tqmconvert: " + shownName(sourcePath) + " -> " + shownName(outputPath);
  switch (change) {
    case OutputChange::kNew:
      // New and replaced outputs add words only on a dry run.
      line += dryRun ? " (would be a new file)" : "";
      break;
    case OutputChange::kReplaced:
      line += dryRun ? " (would be replaced)" : "";
      break;
    case OutputChange::kUpToDate:
      line += dryRun ? " (up to date)" : " (up to date, left as it was)";
      break;
    // These changes add nothing to the line.
    case OutputChange::kUnknown:
    case OutputChange::kTheSource:
      break;
  }
  return line + "\n";
}

std::string substitutionLines(const std::string& sourcePath, const std::vector<TileSubstitution>& substitutions) {
  std::string lines;
  for (const TileSubstitution& entry : substitutions) {
    lines.append("tqmconvert: ").append(shownName(sourcePath)).append(": tile ").append(std::to_string(entry.from));
    lines.append(" drawn as tile ").append(std::to_string(entry.to)).append(" (");
    lines.append(referencesText(entry.references)).append(")\n");
  }
  return lines;
}

bool convertsThanksToMap(const std::vector<TileSubstitution>& substitutions) {
  for (const TileSubstitution& entry : substitutions) {
    if (entry.needed) return true;
  }
  return false;
}

std::string folderCause(const std::string& folderPath, const Status& status) {
  return "tqmconvert: " + shownName(folderPath) + ": " + systemReason(status) + "\n";
}

void levelLinePieces(const Status& status, const std::string& sourcePath, const std::optional<std::string>& outputPath,
                     bool dryRun, void (*piece)(std::string_view text, void* context), void* context,
                     bool thanksToMap) {
  // Each level's lines begin with a blank line.
  piece("\nLoading ", context);
  piece(sourcePath, context);
  piece("\n", context);
  // "Converting..." is shown once reading is past, either on success or at a stage from kRewriting
  // on, which relies on Stage's order.
  if (status.ok() || status.stage() >= Stage::kRewriting) piece("Converting...\n", context);
  // A successful dry run ends with its own line instead of the table's.
  if (status.ok() && dryRun) {
    piece(thanksToMap ? "Dry run: the level would convert thanks to the tile map; nothing was written.\n"
                      : "Dry run: the level would convert; nothing was written.\n",
          context);
    return;
  }
  const Outcome& outcome = outcomeOf(status.code());
  piece(outcome.line, context);
  if (outcome.names == Names::kSource) piece(sourcePath, context);
  // With no output name the source path is printed instead.
  if (outcome.names == Names::kOutput) piece(outputPath ? std::string_view(*outputPath) : sourcePath, context);
  piece("\n", context);
}

std::string levelLines(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath, bool dryRun, bool thanksToMap) {
  std::string lines;
  levelLinePieces(
      status, sourcePath, outputPath, dryRun,
      [](std::string_view text, void* building) { static_cast<std::string*>(building)->append(text); }, &lines,
      thanksToMap);
  return lines;
}

std::string levelReason(const Status& status) {
  const Outcome& outcome = outcomeOf(status.code());
  // Success, and any row without a reason function, give no reason.
  if (status.ok() || outcome.reason == nullptr) return {};
  return outcome.reason(status);
}

std::string levelCause(const Status& status, const std::string& sourcePath,
                       const std::optional<std::string>& outputPath) {
  const std::string reason = levelReason(status);
  // Without a reason there is no cause line at all.
  if (reason.empty()) return {};
  // Faults while saving, and an output taken by an earlier level, name the output, or the source
  // when there is no output name.
  const bool namesOutput = status.stage() == Stage::kSaving || status.code() == kOutputTaken;
  const std::string& path = namesOutput ? outputPath.value_or(sourcePath) : sourcePath;
  return "tqmconvert: " + shownName(path) + ": " + reason + "\n";
}

}  // namespace tqm
