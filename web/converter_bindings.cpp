// The converter's entry points for the browser page: the same level format,
// the same outcome table and the same suffix rules as the console program,
// called from JavaScript.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "level/version_conversion.h"
#include "report/level_report.h"
#include "report/outcome_codes.h"
#include "report/output_names.h"
#include "report/paths.h"
#include "report/suffix_rules.h"
#include "report/tile_map.h"

namespace {

// The last conversion's outcome, read by the page right after the call.
struct LastConversion {
  std::vector<std::uint8_t> level123;
  std::string lines;
  std::string cause;
  std::string outputName;
  std::string tiles;
  tqm::LevelTally tally = tqm::LevelTally::kFailed;
  tqm::LevelKind kind = tqm::LevelKind::kDamaged;
};

LastConversion& last() {
  static LastConversion conversion;
  return conversion;
}

// Keeps the outcome `status` of the level `name` for the getters: its lines,
// cause, tally, kind and, for a refusal for tiles, every tile.
void keep(const tqm::Status& status, const char* name, const std::optional<std::string>& outputName) {
  LastConversion& conversion = last();
  conversion.lines = tqm::levelLines(status, name, outputName);
  conversion.cause = tqm::levelCause(status, name, outputName);
  conversion.tally = tqm::tallyOf(status);
  conversion.kind = tqm::kindOf(status);
  tqm::LevelSummary summary;
  summary.outcome = status;
  conversion.tiles = tqm::listDetail(summary);
}

}  // namespace

extern "C" {

// The characters a suffix may not hold, and how long it may be.
EMSCRIPTEN_KEEPALIVE const char* tqm_forbidden_suffix_characters() { return tqm::kForbiddenSuffixCharacters; }
EMSCRIPTEN_KEEPALIVE int tqm_max_suffix_length() { return static_cast<int>(tqm::kMaxSuffixLength); }
EMSCRIPTEN_KEEPALIVE const char* tqm_suffix_refusal() { return tqm::kSuffixRefusal; }

// Converts the level `name` (its bytes at `data`) and keeps the outcome for
// the getters below. Returns 1 when the level converted.
EMSCRIPTEN_KEEPALIVE int tqm_page_convert(const std::uint8_t* data, std::size_t size, const char* name, const char* suffix) {
  LastConversion& conversion = last();
  conversion = {};
  const std::optional<std::string> outputName = tqm::makeOutputPath(name, suffix);
  tqm::Status status = tqm::NameTooShort();
  if (outputName) {
    conversion.outputName = *outputName;
    // The one way into a conversion, as the program takes it.
    tqm::Conversion converted = tqm::convertLevel(std::span(data, size), tqm::ConversionOptions{});
    status = converted.outcome;
    conversion.level123 = std::move(converted.level123);
  }
  keep(status, name, outputName);
  if (!status.ok()) conversion.level123.clear();
  return status.ok() ? 1 : 0;
}

// A level the browser could not read (`reason`, in the browser's words):
// its outcome as the program gives a level it cannot open, for the getters.
EMSCRIPTEN_KEEPALIVE void tqm_unreadable(const char* name, const char* reason) {
  last() = {};
  keep(tqm::CannotOpen({}), name, std::nullopt);
  last().cause = std::string(name) + ": " + reason;
}

EMSCRIPTEN_KEEPALIVE const char* tqm_lines() { return last().lines.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tqm_cause() { return last().cause.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tqm_output_name() { return last().outputName.c_str(); }
// How the level counts: 0 converted, 1 a 1.23 level already, 2 failed.
EMSCRIPTEN_KEEPALIVE int tqm_tally() { return static_cast<int>(last().tally); }
// What became of the level, by kind (tqm::LevelKind), for the summary.
EMSCRIPTEN_KEEPALIVE int tqm_kind() { return static_cast<int>(last().kind); }
// Every tile with no 1.23 number and the range the level may use, when it
// was refused for its tiles; empty otherwise.
EMSCRIPTEN_KEEPALIVE const char* tqm_tiles() { return last().tiles.c_str(); }

// The batch's summary from each kind's count (kLevelKinds of them), as the
// console program gives it after a batch.
EMSCRIPTEN_KEEPALIVE const char* tqm_summary(const std::uint32_t* kinds) {
  static std::string summary;
  tqm::BatchCounts counts;
  for (std::size_t kind = 0; kind < tqm::kLevelKinds; ++kind) {
    counts.kinds[kind] = kinds[kind];
    const auto levelKind = static_cast<tqm::LevelKind>(kind);
    if (levelKind == tqm::LevelKind::kConverted || levelKind == tqm::LevelKind::kUpToDate) {
      counts.converted += kinds[kind];
    } else if (levelKind == tqm::LevelKind::kAlready123) {
      counts.already123 += kinds[kind];
    } else {
      counts.failed += kinds[kind];
    }
  }
  summary = tqm::batchSummary(counts, false);
  return summary.c_str();
}
// What is wrong with the tiles drawn as others, as --map takes them ("1500=12,
// 1501=13"), in the program's words; "" when nothing is.
EMSCRIPTEN_KEEPALIVE const char* tqm_map_problem(const char* text) {
  static std::string problem;
  std::vector<tqm::TileSubstitution> map;
  problem = tqm::readTileMap(text, false, &map).value_or("");
  return problem.c_str();
}

// Whether a file name is a level's by its extension, as a walk takes it.
EMSCRIPTEN_KEEPALIVE int tqm_is_level_name(const char* name) { return tqm::hasLevelExtension(name) ? 1 : 0; }

// The order in which a walk (-r) meets the `count` paths at `paths`, each
// relative to the folder walked, "/" between folders, each ending in NUL:
// each folder's entries in name order, depth first. Writes the paths'
// indexes into `order` in that order.
EMSCRIPTEN_KEEPALIVE void tqm_walk_order(const char* paths, std::uint32_t count, std::uint32_t* order) {
  std::vector<std::vector<std::string_view>> split(count);
  const char* at = paths;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view path(at);
    at += path.size() + 1;
    for (std::size_t start = 0;;) {
      const std::size_t slash = path.find('/', start);
      split[i].push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  std::vector<std::uint32_t> indexes(count);
  for (std::uint32_t i = 0; i < count; ++i) indexes[i] = i;
  std::stable_sort(indexes.begin(), indexes.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto& x = split[a];
    const auto& y = split[b];
    for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
      if (x[k] != y[k]) return tqm::nameBefore(x[k], y[k]);
    }
    return x.size() < y.size();
  });
  std::copy(indexes.begin(), indexes.end(), order);
}

EMSCRIPTEN_KEEPALIVE int tqm_level_kinds() { return static_cast<int>(tqm::kLevelKinds); }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* tqm_output_data() { return last().level123.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tqm_output_size() { return last().level123.size(); }

}  // extern "C"
