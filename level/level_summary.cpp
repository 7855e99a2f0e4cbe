/*
 * Summarizes a level by running a facts-only conversion and keeping its facts.
 */
#include "level/level_summary.h"

#include "level/version_conversion.h"

namespace tqm {

LevelSummary summarizeLevel(std::span<const std::uint8_t> bytes) {
  return convertLevel(bytes, ConversionOptions{}, ConversionOutput::kFactsOnly).facts;
}

}  // namespace tqm
