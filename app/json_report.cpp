/*
 * Builds one JSON line for each level and one summary line, keys in the order they are set. A path
 * that is not valid UTF-8 is also given as hex under a "_hex" key, because dumping replaces its
 * bad bytes and would lose them.
 */
#include "app/json_report.h"

#include <nlohmann/json.hpp>

#include "level/level_file.h"
#include "report/outcome_codes.h"

namespace tqm {
namespace {

using Json = nlohmann::ordered_json;

bool validUtf8(const std::string& text) {
  // Dumping with the default strict handling throws type_error on invalid UTF-8, which serves as
  // the test.
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// Two lowercase digits a byte, high half first: the byte 0xC3 gives "c3".
std::string hexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// Sets `key` to the path, and `key`_hex to its bytes where it is not UTF-8.
void putPath(Json& object, const std::string& key, const std::optional<std::string>& path) {
  if (!path) {
    // A level without that path shows null.
    object[key] = nullptr;
    return;
  }
  object[key] = *path;
  if (!validUtf8(*path)) object[key + "_hex"] = hexOf(*path);
}

std::string_view modeWord(Operation mode) {
  switch (mode) {
    case Operation::kConvert:
      return "convert";
    case Operation::kDryRun:
      return "dry_run";
    case Operation::kList:
      return "list";
    case Operation::kTest:
      return "test";
  }
  return "convert";
}

// dump(-1) gives one line with no indentation; replace puts U+FFFD in place of invalid UTF-8
// instead of throwing, so a line is always made.
std::string line(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string levelJsonLine(const LevelJob& job, const LevelWork& done, Operation mode) {
  const Status& status = done.status;
  Json level;
  putPath(level, "path", job.path);
  // A check writes no output, so its output is null.
  putPath(level, "output", mode == Operation::kTest ? std::nullopt : job.outputPath);
  const std::optional<std::int16_t>& version = done.version;
  if (version == kVersion124) {
    level["version"] = "1.24";
  } else if (version == kVersion123) {
    level["version"] = "1.23";
  } else {
    // Any other version word, or none read, is null.
    level["version"] = nullptr;
  }
  // A check that passes reports "sound" instead of the level's kind.
  level["outcome"] = mode == Operation::kTest && status.ok() ? "sound" : kindWord(kindOf(status));
  if (const std::string reason = levelReason(status); !reason.empty()) level["cause"] = reason;
  if (status.code() == ErrorCode::kTileWithoutNumber) {
    const TileFault& fault = status.tileFault();
    Json tiles = Json::array();
    for (const GapTile& tile : fault.gapTiles) tiles.push_back({{"tile", tile.tile}, {"references", tile.references}});
    level["tiles"] = std::move(tiles);
    Json ranges = Json::array();
    // may_use lists the tile ranges below gapStart and from upperStart to 4095. Example: gapStart
    // 300 and upperStart 4000 give [[0,299],[4000,4095]]; gapStart 0 drops the first range, and
    // upperStart above 4095 drops the second.
    if (fault.gapStart > 0) ranges.push_back({0, fault.gapStart - 1});
    if (fault.upperStart <= 4095) ranges.push_back({fault.upperStart, 4095});
    level["may_use"] = std::move(ranges);
  }
  // Substitutions are listed only for a level that succeeded.
  if (status.ok() && !done.substitutions.empty()) {
    Json drawn = Json::array();
    for (const TileSubstitution& entry : done.substitutions) {
      drawn.push_back({{"from", entry.from}, {"to", entry.to}, {"references", entry.references}});
    }
    level["substitutions"] = std::move(drawn);
  }
  if (mode == Operation::kList && done.listing) {
    const LevelSummary& listed = *done.listing;
    // A file that could not be opened has no size.
    if (status.code() != kCannotOpen) level["size"] = listed.fileSize;
    // Null where the count is unknown.
    level["upper_tiles"] = listed.upperTileCount ? Json(*listed.upperTileCount) : Json(nullptr);
    level["distinct_tiles"] = listed.distinctTiles ? Json(*listed.distinctTiles) : Json(nullptr);
  }
  return line(level);
}

std::string summaryJsonLine(const BatchCounts& counts, Operation mode, int exitStatus) {
  Json summary;
  summary["mode"] = modeWord(mode);
  summary["levels"] = counts.total();
  for (std::size_t kind = 0; kind < kLevelKinds; ++kind) {
    const auto levelKind = static_cast<LevelKind>(kind);
    // A check converts nothing: its sound levels count as such.
    const bool sound = mode == Operation::kTest && levelKind == LevelKind::kConverted;
    // In a check the converted count is keyed "sound"; each other kind keeps its own word.
    summary[sound ? std::string("sound") : std::string(kindWord(levelKind))] = counts.kinds[kind];
  }
  summary["with_substitutions"] = counts.withSubstitutions;
  summary["folders_not_read"] = counts.unreadableFolders;
  summary["status"] = exitStatus;
  // The counts sit in one object under "summary".
  return line(Json{{"summary", std::move(summary)}});
}

}  // namespace tqm
