// A level converted afresh: in a fresh process of this program, where no
// earlier level's memory takes room from it, or here when none can start.
// The result is the same either way; only the room differs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "batch/conversion_wire.h"
#include "files/env.h"

namespace tqm {

// Does `request`'s work on `level` (and `output`, when given) in a fresh
// process; here when none starts or it gives no whole answer.
Conversion convertInFreshProcess(const FreshRequest& request, std::vector<std::uint8_t>&& level,
                                 std::optional<std::span<const std::uint8_t>> output);

// The fresh process's side: reads one request from standard input, writes
// the answer to standard output. The program's status: 0 when answered.
int serveFreshConversion(Env& env);

}  // namespace tqm
