// The page's own entry points beside the library's C interface (which
// converts, library/tqmconvert.cpp): the suffix rules, a level the browser
// could not read, a map's faults, the walk's order and the summary, from the
// same outcome table and rules as the console program.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/level_report.h"
#include "report/outcome_codes.h"
#include "report/output_names.h"
#include "report/paths.h"
#include "report/suffix_rules.h"
#include "report/tile_map.h"

namespace {

// The outcome of the last level the browser could not read, read by the
// page right after the call.
struct Unreadable {
  std::string lines;
  std::string cause;
  tqm::LevelKind kind = tqm::LevelKind::kUnreadable;
};

Unreadable& last() {
  static Unreadable unreadable;
  return unreadable;
}

}  // namespace

extern "C" {

// The characters a suffix may not hold, and how long it may be.
EMSCRIPTEN_KEEPALIVE const char* tqm_forbidden_suffix_characters() { return tqm::kForbiddenSuffixCharacters; }
EMSCRIPTEN_KEEPALIVE int tqm_max_suffix_length() { return static_cast<int>(tqm::kMaxSuffixLength); }
EMSCRIPTEN_KEEPALIVE const char* tqm_suffix_refusal() { return tqm::kSuffixRefusal; }

// A level the browser could not read (`reason`, in the browser's words):
// its outcome as the program gives a level it cannot open, for the getters.
EMSCRIPTEN_KEEPALIVE void tqm_unreadable(const char* name, const char* reason) {
  const tqm::Status status = tqm::CannotOpen({});
  last().lines = tqm::levelLines(status, name, std::nullopt);
  last().kind = tqm::kindOf(status);
  last().cause = std::string(name) + ": " + reason;
}

EMSCRIPTEN_KEEPALIVE const char* tqm_lines() { return last().lines.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tqm_cause() { return last().cause.c_str(); }
// What became of the level, by kind (tqm::LevelKind), for the summary.
EMSCRIPTEN_KEEPALIVE int tqm_kind() { return static_cast<int>(last().kind); }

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

}  // extern "C"
