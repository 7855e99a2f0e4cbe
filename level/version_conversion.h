// Turning a 1.24 level into a 1.23 level in memory.
#pragma once

#include <cstdint>
#include <functional>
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
  // The check given found this conversion held already: nothing was
  // deflated, and `level123` is empty.
  bool heldAlready = false;
};

// A 1.23 level's parts before its streams 1 and 3 are deflated: its header
// and packed streams 2 and 4 (`converted`, streams 1 and 3 not yet there),
// and the unpacked streams 1 and 3.
struct UnpackedLevel123 {
  const LevelFile& converted;
  std::span<const std::uint8_t> info;
  std::span<const std::uint8_t> tiles;
};

// Asked, when given, before deflating: whether the conversion is held
// already (an output that holds it), so that deflating can be skipped.
using HeldCheck = std::function<bool(const UnpackedLevel123&)>;

Conversion convertLevel(std::span<const std::uint8_t> level124, const ConversionOptions& options,
                        ConversionOutput output = ConversionOutput::kLevel, const HeldCheck& held = {});
// The same, dropping the file's bytes as soon as its streams are taken out
// of them, so that a large level is not held twice.
Conversion convertLevel(std::vector<std::uint8_t>&& level124, const ConversionOptions& options,
                        ConversionOutput output = ConversionOutput::kLevel, const HeldCheck& held = {});

// Whether the file `output` holds this conversion: a sound 1.23 level whose
// header, but for the packed sizes and checksum of streams 1 and 3, and
// whose streams 2 and 4 are the conversion's, whose checksum and file size
// are right, and whose streams 1 and 3 inflate to the conversion's. (Only
// another deflater could have packed the same level otherwise.)
bool holdsConversion(std::span<const std::uint8_t> output, const UnpackedLevel123& level);

// The conversion with no options, its bytes in `level123`: for callers that
// need nothing else.
Status convertLevel(std::span<const std::uint8_t> level124, std::vector<std::uint8_t>* level123);

// About the most memory converting a level of `header`, in a file of
// `fileLength` bytes, takes at once, the file's bytes included: from the
// sizes it declares, before anything is inflated. A stream that cannot
// inflate to its declared size counts at the most it could reach.
std::uint64_t conversionMemory(const LevelHeader& header, std::uint64_t fileLength);

}  // namespace tqm
