// The built converter on a batch of builder levels: its wall time beside the
// zlib work those levels force, and its peak resident memory beside that of
// converting a single level. batch_benchmark [LEVEL_COUNT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_levels.h"
#include "tests/support/program_run.h"

namespace {

using namespace tqm;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDistinctLevels = 20;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
  double seconds = 0;
  long maxResidentKb = 0;
};

Run convert(const std::vector<std::string>& paths, const std::string& folder) {
  testing::ProgramOptions options;
  options.input = "_out\n";
  options.workingDirectory = folder;
  options.peakMemoryReport = folder + "/.peak";
  const auto start = Clock::now();
  const testing::ProgramResult result = testing::runProgram(testing::converterPath(), paths, options);
  const Run run{secondsSince(start), result.maxResidentKb};
  std::size_t converted = 0;
  for (std::size_t at = 0; (at = result.out.find("Conversion successful!", at)) != std::string::npos; ++at) ++converted;
  if (converted != paths.size()) {
    std::printf("only %zu of %zu levels converted\n", converted, paths.size());
    std::exit(1);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const bench::BenchLevel& typical = bench::kBenchLevels[1];
  const bench::BenchLevel& large = bench::kBenchLevels[2];
  testing::TempDir folder;

  std::vector<bench::ZlibOnlyWork> work;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kDistinctLevels; ++i) {
    const testing::SampleLevel level = bench::makeBenchLevel(typical, static_cast<std::uint32_t>(i + 1));
    work.emplace_back(level);
    const testing::ByteVector bytes = testing::buildLevelFile(level.parts);
    for (std::size_t k = i; k < count; k += kDistinctLevels) {
      paths.push_back("level" + std::to_string(k) + ".tqm");
      testing::writeFileBytes(folder.file(paths.back()), bytes);
    }
  }
  double zlibSeconds = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const auto start = Clock::now();
    work[k % kDistinctLevels].run();
    zlibSeconds += secondsSince(start);
  }
  const Run batch = convert(paths, folder.path());
  const Run single = convert({paths.front()}, folder.path());

  const testing::SampleLevel largeLevel = bench::makeBenchLevel(large);
  testing::writeFileBytes(folder.file("large.tqm"), testing::buildLevelFile(largeLevel.parts));
  const Run largeRun = convert({"large.tqm"}, folder.path());
  std::size_t largeStreams = 0;
  for (std::size_t k = 0; k < 4; ++k) largeStreams += largeLevel.parts.packed[k].size() + largeLevel.parts.unpackedSizes[k];

  std::printf("levels in the batch:             %zu (%s)\n", count, typical.name.c_str());
  std::printf("batch wall time:                 %.2f s\n", batch.seconds);
  std::printf("zlib-only work of the batch:     %.2f s\n", zlibSeconds);
  std::printf("wall time / zlib-only:           %.3f\n", batch.seconds / zlibSeconds);
  std::printf("peak resident memory, batch:     %ld KiB\n", batch.maxResidentKb);
  std::printf("peak resident memory, one level: %ld KiB\n", single.maxResidentKb);
  std::printf("peak resident memory, large:     %ld KiB (its streams packed and unpacked: %zu KiB)\n",
              largeRun.maxResidentKb, largeStreams / 1024);
  return 0;
}
