// The converter's entry points for the browser page: the same level format,
// the same outcome table and the same suffix rules as the console program,
// called from JavaScript.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/level_report.h"
#include "report/output_names.h"
#include "report/suffix_rules.h"
#include "level/version_conversion.h"

namespace {

// The last conversion's outcome, read by the page right after the call.
struct LastConversion {
  std::vector<std::uint8_t> level123;
  std::string lines;
  std::string cause;
  std::string outputName;
  tqm::LevelTally tally = tqm::LevelTally::kFailed;
};

LastConversion& last() {
  static LastConversion conversion;
  return conversion;
}

}  // namespace

extern "C" {

// The characters a suffix may not hold, and how long it may be.
EMSCRIPTEN_KEEPALIVE const char* tqm_forbidden_suffix_characters() { return tqm::kForbiddenSuffixCharacters; }
EMSCRIPTEN_KEEPALIVE int tqm_max_suffix_length() { return static_cast<int>(tqm::kMaxSuffixLength); }
EMSCRIPTEN_KEEPALIVE const char* tqm_suffix_refusal() { return tqm::kSuffixRefusal; }

// Converts the level `name` (its bytes at `data`) and keeps the outcome for
// the getters below. Returns 1 when the level converted.
EMSCRIPTEN_KEEPALIVE int tqm_convert(const std::uint8_t* data, std::size_t size, const char* name,
                                     const char* suffix) {
  LastConversion& conversion = last();
  conversion = {};
  const std::optional<std::string> outputName = tqm::makeOutputPath(name, suffix);
  tqm::Status status = tqm::Status::NameTooShort();
  if (outputName) {
    conversion.outputName = *outputName;
    status = tqm::convertLevel(std::span(data, size), &conversion.level123);
  }
  conversion.lines = tqm::levelLines(status, name, outputName);
  conversion.cause = tqm::levelCause(status, name, outputName);
  conversion.tally = tqm::tallyOf(status);
  if (!status.ok()) conversion.level123.clear();
  return status.ok() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* tqm_lines() { return last().lines.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tqm_cause() { return last().cause.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tqm_output_name() { return last().outputName.c_str(); }
// How the level counts: 0 converted, 1 a 1.23 level already, 2 failed.
EMSCRIPTEN_KEEPALIVE int tqm_tally() { return static_cast<int>(last().tally); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* tqm_output_data() { return last().level123.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tqm_output_size() { return last().level123.size(); }

}  // extern "C"
