// In-memory conversion of builder levels, against the zlib work that no
// byte-identical converter can avoid on the same data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "batch/memory_reuse.h"
#include "bench/bench_levels.h"
#include "level/version_conversion.h"

namespace tqm::bench {
namespace {

using Clock = std::chrono::steady_clock;

const BenchLevel& benchLevel(const benchmark::State& state) {
  return kBenchLevels[static_cast<std::size_t>(state.range(0))];
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The whole conversion of a level's bytes, as a run does it between reading
// the file and writing the result. The zlib-only work runs between
// iterations, so that the ratio of the two compares like with like.
void BM_Convert(benchmark::State& state) {
  const test::SampleLevel level = makeBenchLevel(benchLevel(state));
  const test::ByteVector level124 = test::buildLevelFile(level.parts);
  ZlibOnlyWork zlibOnly(level);
  std::vector<std::uint8_t> level123;
  double convertSeconds = 0, zlibSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const Status status = convertLevel(level124, &level123);
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    convertSeconds += seconds;
    if (!status.ok()) state.SkipWithError("level refused");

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

// The allocator set up as the program sets it up, for both measurements.
const bool kMemoryReuse = (setUpAllocator(), true);

BENCHMARK(BM_Convert)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibOnly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqm::bench

BENCHMARK_MAIN();
