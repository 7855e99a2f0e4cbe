// How many levels the program converts at once by default.
#pragma once

namespace tqm {

// The processors this process may run on: its CPU affinity mask where the
// system has one, else what the C++ library reports; at least 1.
unsigned usableProcessors();

}  // namespace tqm
