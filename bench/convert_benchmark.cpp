// In-memory conversion of builder levels, against the zlib work that no
// byte-identical converter can avoid on the same data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_levels.h"
#include "level/level_file.h"
#include "level/level_info.h"
#include "level/tile_block_table.h"
#include "level/version_conversion.h"

namespace tqm::bench {
namespace {

using Clock = std::chrono::steady_clock;

const BenchLevel& benchLevel(const benchmark::State& state) {
  return kBenchLevels[static_cast<std::size_t>(state.range(0))];
}

// Sends the converter's messages to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

// Puts the level's header values and packed streams into `file`, as load does.
void fill(LevelFile& file, const testing::LevelParts& parts) {
  file.version = parts.version;
  for (std::size_t k = 0; k < kStreamCount; ++k) {
    file.streamSizes[k] = {static_cast<std::uint32_t>(parts.packed[k].size()), parts.unpackedSizes[k]};
    file.packedStreams[k] = allocateBuffer(parts.packed[k].size());
    std::memcpy(file.packedStreams[k].get(), parts.packed[k].data(), parts.packed[k].size());
  }
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The conversion as a run does it: decode, load blocks, remap, encode,
// store, file size and checksum. The zlib-only work runs between
// iterations, so that the ratio of the two compares like with like.
void BM_Convert(benchmark::State& state) {
  const testing::SampleLevel level = makeBenchLevel(benchLevel(state));
  ZlibOnlyWork zlibOnly(level);
  LevelFile file;
  LevelInfo info;
  TileBlockTable tiles;
  const QuietStdout quiet;
  double convertSeconds = 0, zlibSeconds = 0;
  for (auto _ : state) {
    fill(file, level.parts);
    auto start = Clock::now();
    const bool converted = convert(file, info, tiles);
    file.updateFileSize();
    file.updateChecksum();
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    convertSeconds += seconds;
    if (!converted) state.SkipWithError("level refused");
    file.releaseStreams();

    start = Clock::now();
    benchmark::DoNotOptimize(zlibOnly.run());
    zlibSeconds += secondsSince(start);
  }
  state.counters["zlib_ms"] = zlibSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = convertSeconds / zlibSeconds;
  state.SetLabel(benchLevel(state).name);
}

void BM_ZlibOnly(benchmark::State& state) {
  ZlibOnlyWork zlibOnly(makeBenchLevel(benchLevel(state)));
  for (auto _ : state) benchmark::DoNotOptimize(zlibOnly.run());
  state.SetLabel(benchLevel(state).name);
}

BENCHMARK(BM_Convert)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqm::bench

BENCHMARK_MAIN();
