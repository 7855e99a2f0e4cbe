// The library's C interface (include/tqmconvert/tqmconvert.h) over the one
// way into a conversion, with the program's own outcome table, output names
// and suffix rules. No C++ exception leaves these functions: running out of
// memory is an outcome.
#include "tqmconvert/tqmconvert.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "level/version_conversion.h"
#include "report/level_report.h"
#include "report/outcome_codes.h"
#include "report/output_names.h"
#include "report/paths.h"
#include "report/suffix_rules.h"
#include "report/tile_map.h"

// Made by tqm_options_new and freed by tqm_options_free; an empty suffix and an empty tile map are
// the defaults.
struct tqm_options {
  std::string suffix;
  tqm::ConversionOptions conversion;
};

// Everything the tqm_result_* accessors hand out. Strings and vectors stay valid until
// tqm_result_free.
struct tqm_result {
  // The default kind is what the shared out-of-memory result keeps, since that result never sets
  // it.
  tqm_kind kind = TQM_OUT_OF_MEMORY;
  std::vector<std::uint8_t> level123;
  std::string outputName;
  std::string lines;
  std::string cause;
  std::vector<tqm::GapTile> tiles;
  std::vector<std::pair<int, int>> ranges;
  std::vector<tqm::TileSubstitution> substitutions;
};

namespace {

// Given when not even a result could be made; never freed.
tqm_result& noMemoryResult() {
  // Built once, on first use; tqm_result_free recognises it by address and never deletes it.
  static tqm_result result = [] {
    tqm_result made;
    made.cause = "tqmconvert: not enough memory\n";
    return made;
  }();
  return result;
}

// Status starts as NameTooShort, so when no output name can be formed that is the outcome and no
// conversion is attempted.
tqm_result* convert(std::span<const std::uint8_t> bytes, const std::string& name, const tqm_options& options) {
  auto result = std::make_unique<tqm_result>();
  // As the program names it: in place its own name, beside it under the
  // suffix (where the name is long enough to cut its extension from).
  const std::optional<std::string> outputName =
      tqm::OutputNaming::fromAnswer(options.suffix).outputFor(name, name.substr(tqm::fileNameStart(name)));
  tqm::Status status = tqm::NameTooShort();
  if (outputName) {
    result->outputName = *outputName;
    try {
      // Runs with the default output (the 1.23 level's bytes) and no held check.
      tqm::Conversion converted = tqm::convertLevel(bytes, options.conversion);
      status = std::move(converted.outcome);
      // The level's bytes and the substitutions are kept only when the conversion succeeded.
      if (status.ok()) {
        result->level123 = std::move(converted.level123);
        result->substitutions = std::move(converted.substitutions);
      }
    } catch (const std::bad_alloc&) {
      // Other exceptions are not caught here; they reach tqm_convert's catch-all.
      status = tqm::Status::OutOfMemory(tqm::Stage::kReading);
    }
  }
  // The cast relies on LevelKind and tqm_kind sharing their numbering, which the static_asserts in
  // tqm_convert check at two points.
  result->kind = static_cast<tqm_kind>(tqm::kindOf(status));
  // These strings are built outside the try; running out of memory here reaches tqm_convert, and
  // the unique_ptr frees the partial result.
  result->lines = tqm::levelLines(status, name, outputName, false, tqm::convertsThanksToMap(result->substitutions));
  result->cause = tqm::levelCause(status, name, outputName);
  // The ranges mirror the report's allowed range. With gapStart 3000 and upperStart 4000 they are
  // (0, 2999) and (4000, 4095); with gapStart 0 the first is dropped, and with upperStart 4096 the
  // second is.
  if (status.code() == tqm::ErrorCode::kTileWithoutNumber) {
    const tqm::TileFault& fault = status.tileFault();
    result->tiles = fault.gapTiles;
    if (fault.gapStart > 0) result->ranges.emplace_back(0, fault.gapStart - 1);
    if (fault.upperStart <= 4095) result->ranges.emplace_back(fault.upperStart, 4095);
  }
  // Ownership passes to the caller, who frees it with tqm_result_free.
  return result.release();
}

bool isNoMemoryResult(const tqm_result* result) { return result == &noMemoryResult(); }

}  // namespace

extern "C" {

const char* tqm_kind_word(tqm_kind kind) {
  // A C caller may pass any integer; values outside the kinds give an empty string rather than
  // indexing past the table.
  if (kind < TQM_CONVERTED || static_cast<std::size_t>(kind) >= tqm::kLevelKinds) return "";
  // Each word is a literal: its view ends in a NUL.
  return tqm::kindWord(static_cast<tqm::LevelKind>(kind)).data();
}

// Returns null instead of throwing when memory runs short.
tqm_options* tqm_options_new(void) { return new (std::nothrow) tqm_options(); }

void tqm_options_free(tqm_options* options) { delete options; }

tqm_option_status tqm_options_set_suffix(tqm_options* options, const char* suffix) {
  if (options == nullptr || suffix == nullptr) return TQM_OPTION_NULL;
  const std::string_view text(suffix);
  // The length is checked before the suffix rules.
  if (text.size() > tqm::kMaxSuffixLength || !tqm::isAllowedSuffix(text)) return TQM_OPTION_BAD_SUFFIX;
  try {
    options->suffix = text;
  } catch (const std::bad_alloc&) {
    return TQM_OPTION_OUT_OF_MEMORY;
  }
  return TQM_OPTION_OK;
}

// Every entry goes through the map's one reader (report/tile_map), as
// --map takes it: the same rules and refusals everywhere.
tqm_option_status tqm_options_add_map(tqm_options* options, const char* map) {
  if (options == nullptr || map == nullptr) return TQM_OPTION_NULL;
  try {
    // Works on a copy that already holds the earlier entries, so a refused entry leaves the
    // options as they were.
    std::vector<tqm::TileSubstitution> entries = options->conversion.tileMap;
    tqm::TileMapFault fault{};
    if (tqm::readTileMap(map, false, &entries, &fault)) {
      switch (fault) {
        case tqm::TileMapFault::kMappedTwice:
          return TQM_OPTION_TILE_MAPPED_TWICE;
        case tqm::TileMapFault::kOutOfRange:
          return TQM_OPTION_TILE_OUT_OF_RANGE;
        case tqm::TileMapFault::kMalformed:
          return TQM_OPTION_MALFORMED_MAP;
      }
    }
    // Stored only when the reader accepted the whole text.
    options->conversion.tileMap = std::move(entries);
  } catch (const std::bad_alloc&) {
    return TQM_OPTION_OUT_OF_MEMORY;
  }
  return TQM_OPTION_OK;
}

// Formats the pair as "FROM=TO" and passes it through tqm_options_add_map, so range and duplicate
// checks are the same ones; a null `options` is refused there.
tqm_option_status tqm_options_draw_tile_as(tqm_options* options, int from, int to) {
  try {
    std::string entry = std::to_string(from);
    entry.append("=").append(std::to_string(to));
    return tqm_options_add_map(options, entry.c_str());
  } catch (const std::bad_alloc&) {
    return TQM_OPTION_OUT_OF_MEMORY;
  }
}

tqm_result* tqm_convert(const unsigned char* data, size_t size, const char* name, const tqm_options* options) {
  static_assert(static_cast<int>(tqm::LevelKind::kShortOfMemory) == TQM_OUT_OF_MEMORY);
  static_assert(static_cast<int>(tqm::LevelKind::kTilesRefused) == TQM_TILES_WITHOUT_NUMBER);
  try {
    // Used when `options` is null: no suffix and no tile map.
    const tqm_options defaults;
    // Null data gives an empty span whatever `size` says.
    const std::span<const std::uint8_t> bytes(data == nullptr ? nullptr : data, data == nullptr ? 0 : size);
    return convert(bytes, name == nullptr ? std::string() : std::string(name), options ? *options : defaults);
  } catch (...) {
    // Only memory can run short here: every outcome of a level is a Status.
    return &noMemoryResult();
  }
}

tqm_kind tqm_result_kind(const tqm_result* result) { return result ? result->kind : TQM_OUT_OF_MEMORY; }

// A result with no level gives null and a size of 0.
const unsigned char* tqm_result_level(const tqm_result* result, size_t* size) {
  const bool any = result != nullptr && !result->level123.empty();
  if (size != nullptr) *size = any ? result->level123.size() : 0;
  return any ? result->level123.data() : nullptr;
}

// A null result gives an empty string; otherwise the pointer lives as long as the result.
const char* tqm_result_output_name(const tqm_result* result) { return result ? result->outputName.c_str() : ""; }
const char* tqm_result_lines(const tqm_result* result) { return result ? result->lines.c_str() : ""; }
const char* tqm_result_cause(const tqm_result* result) { return result ? result->cause.c_str() : ""; }

size_t tqm_result_tile_count(const tqm_result* result) { return result ? result->tiles.size() : 0; }

// Returns 1 after filling the outputs given, or 0 for a null result or an index past the end; null
// output pointers are skipped.
int tqm_result_tile(const tqm_result* result, size_t index, int* tile, uint64_t* references) {
  if (result == nullptr || index >= result->tiles.size()) return 0;
  if (tile != nullptr) *tile = result->tiles[index].tile;
  if (references != nullptr) *references = result->tiles[index].references;
  return 1;
}

size_t tqm_result_range_count(const tqm_result* result) { return result ? result->ranges.size() : 0; }

int tqm_result_range(const tqm_result* result, size_t index, int* first, int* last) {
  if (result == nullptr || index >= result->ranges.size()) return 0;
  if (first != nullptr) *first = result->ranges[index].first;
  if (last != nullptr) *last = result->ranges[index].second;
  return 1;
}

size_t tqm_result_substitution_count(const tqm_result* result) { return result ? result->substitutions.size() : 0; }

int tqm_result_substitution(const tqm_result* result, size_t index, int* from, int* to, uint64_t* references) {
  if (result == nullptr || index >= result->substitutions.size()) return 0;
  const tqm::TileSubstitution& entry = result->substitutions[index];
  if (from != nullptr) *from = entry.from;
  if (to != nullptr) *to = entry.to;
  if (references != nullptr) *references = entry.references;
  return 1;
}

// The shared out-of-memory result is never deleted; deleting null does nothing.
void tqm_result_free(tqm_result* result) {
  if (!isNoMemoryResult(result)) delete result;
}

const char* tqm_version(void) { return TQM_LIBRARY_VERSION; }

}  // extern "C"
