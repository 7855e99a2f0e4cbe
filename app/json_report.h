// --json: the report for scripts. One JSON object a level, on one line
// (JSON Lines), then one summary object. The keys and the outcome words
// stay as they are from one version to the next.
//
// A level:   {"path": ..., "output": ... or null, "version": "1.24", "1.23"
//             or null (no level file), "outcome": a kind's word (see
//             kindWord; "sound" for a sound level with --test), "cause": the
//             reason when it failed, and for tiles "tiles": [{"tile": 1500,
//             "references": 2}, ...] and "may_use": [[0, 1013], [4086, 4095]];
//             with --list also "size", "upper_tiles", "distinct_tiles"}.
// Summary:   {"summary": {"mode": "convert", "dry_run", "list" or "test",
//             "levels": N, one count a kind (every kind), "folders_not_read": N,
//             "status": the exit status}}.
//
// Paths are UTF-8. A name that is not valid UTF-8 has each byte that does
// not fit replaced by U+FFFD in "path" (or "output"), and its bytes as
// lowercase hexadecimal in "path_hex" (or "output_hex").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "batch/batch.h"
#include "batch/batch_mode.h"
#include "report/level_report.h"

namespace tqm {

// The line of one finished level, newline included.
std::string levelJsonLine(const LevelJob& job, const LevelWork& done, Operation mode);

// The summary line, newline included.
std::string summaryJsonLine(const BatchCounts& counts, Operation mode, int exitStatus);

}  // namespace tqm
