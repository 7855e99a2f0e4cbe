// Turning a 1.24 level into a 1.23 level in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "level/level_file.h"
#include "level/level_summary.h"
#include "level/status.h"

namespace tqm {

// What a conversion is asked to do beyond the format's own rules.
struct ConversionOptions {
  // Tiles drawn as others before renumbering (--map), each FROM once, FROM
  // and TO 0 to 4095. Empty: every level converts exactly as the format
  // says.
  std::vector<TileSubstitution> tileMap;
};

// How far a conversion goes: to the 1.23 level's bytes, or to everything
// but deflating (a listing: the facts and the outcome).
enum class ConversionOutput { kLevel, kFactsOnly };

// The one way into a conversion: a level file's bytes and the options in,
// the 1.23 level, the facts a listing shows and the outcome out.
struct Conversion {
  Status outcome;
  // The 1.23 level file, with its size and checksum (kLevel, converted).
  std::vector<std::uint8_t> level123;
  // The level as it is: version, size, upper tile count, and (kFactsOnly)
  // the distinct tiles it uses; `facts.outcome` is `outcome`.
  LevelSummary facts;
  // The map's entries the level used, with their references.
  std::vector<TileSubstitution> substitutions;
};

Conversion convertLevel(std::span<const std::uint8_t> level124, const ConversionOptions& options,
                        ConversionOutput output = ConversionOutput::kLevel);
// The same, dropping the file's bytes as soon as its streams are taken out
// of them, so that a large level is not held twice.
Conversion convertLevel(std::vector<std::uint8_t>&& level124, const ConversionOptions& options,
                        ConversionOutput output = ConversionOutput::kLevel);

// The conversion with no options, its bytes in `level123`: for callers that
// need nothing else.
Status convertLevel(std::span<const std::uint8_t> level124, std::vector<std::uint8_t>* level123);

// About the most memory converting a level of `header`, in a file of
// `fileLength` bytes, takes at once, the file's bytes included: from the
// sizes it declares, before anything is inflated. A stream that cannot
// inflate to its declared size counts at the most it could reach.
std::uint64_t conversionMemory(const LevelHeader& header, std::uint64_t fileLength);

}  // namespace tqm
