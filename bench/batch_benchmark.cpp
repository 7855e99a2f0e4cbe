// The built converter on a batch of builder levels, one level at a time
// (-j 1), two at a time and with the default (one per processor): its wall
// time beside the zlib work those levels force on one core and beside -j 1,
// and its peak resident memory beside that of converting a single level.
// batch_benchmark [LEVEL_COUNT] [small|typical]
//
// With "tree", the levels lie in 100 folders and the batch is run with -r
// on their parent against the same batch named level by level: the walk's
// cost and the peak memory of both.
// batch_benchmark LEVEL_COUNT tree
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/bench_levels.h"
#include "tools/program_run.h"

namespace {

using namespace tqm;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDistinctLevels = 20;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
  double seconds = 0;
  long maxResidentKb = 0;
};

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end(), [](const T& a, const T& b) {
    if constexpr (std::is_same_v<T, Run>) {
      return a.seconds < b.seconds;
    } else {
      return a < b;
    }
  });
  return values[values.size() / 2];
}

// Converts `paths` with the options `jobs` (empty: the default), and `-s
// _out` and `extra`.
Run convert(const std::vector<std::string>& paths, const std::string& folder, const std::vector<std::string>& jobs,
            const std::vector<std::string>& extra = {}, std::size_t expected = 0) {
  test::ProgramOptions options;
  options.workingDirectory = folder;
  options.peakMemoryReport = folder + "/.peak";
  std::vector<std::string> args = jobs;
  args.insert(args.end(), {"-s", "_out"});
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), paths.begin(), paths.end());
  const auto start = Clock::now();
  const test::ProgramResult result = test::runProgram(test::converterPath(), args, options);
  const Run run{secondsSince(start), result.maxResidentKb};
  std::size_t converted = 0;
  for (std::size_t at = 0; (at = result.out.find("Conversion successful!", at)) != std::string::npos; ++at) ++converted;
  const std::size_t wanted = expected != 0 ? expected : paths.size();
  if (converted != wanted && result.exitStatus != 0) {
    std::printf("only %zu of %zu levels converted\n", converted, wanted);
    std::exit(1);
  }
  return run;
}

// The levels in 100 folders, converted with -r and named one by one, both
// quiet at the default jobs: medians of four rounds each.
int measureTree(std::size_t count) {
  const bench::BenchLevel& typical = bench::kBenchLevels[1];
  test::TempDir folder;
  std::vector<std::string> paths;
  std::vector<test::ByteVector> levels;
  for (std::uint32_t i = 0; i < kDistinctLevels; ++i) {
    levels.push_back(test::buildLevelFile(bench::makeBenchLevel(typical, i + 1).parts));
  }
  constexpr std::size_t kFolders = 100;
  for (std::size_t f = 0; f < kFolders; ++f)
    std::filesystem::create_directories(folder.file("maps/f" + std::to_string(f)));
  for (std::size_t k = 0; k < count; ++k) {
    paths.push_back("maps/f" + std::to_string(k % kFolders) + "/level" + std::to_string(k) + ".tqm");
    test::writeFileBytes(folder.file(paths.back()), levels[k % kDistinctLevels]);
  }
  // Named in the order the walk takes them: the same batch.
  std::sort(paths.begin(), paths.end());
  const auto clearOutputs = [&] {
    for (const std::string& path : paths)
      std::filesystem::remove(folder.file(path.substr(0, path.size() - 4) + "_out.tqm"));
  };
  std::vector<Run> walked, named;
  // Which goes first changes from round to round: a run after the other's
  // outputs were deleted pays for some of that deletion.
  for (int round = 0; round < 4; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      clearOutputs();
      if ((round + turn) % 2 == 0) {
        walked.push_back(convert({"maps"}, folder.path(), {}, {"-r", "-q"}, count));
      } else {
        named.push_back(convert(paths, folder.path(), {}, {"-q"}, count));
      }
    }
  }
  const Run walk = median(walked);
  const Run list = median(named);
  std::printf("levels:                          %zu in %zu folders (%s)\n", count, kFolders, typical.name.c_str());
  std::printf("wall time, -r on the folder:     %.2f s, peak %ld KiB\n", walk.seconds, walk.maxResidentKb);
  std::printf("wall time, named one by one:     %.2f s, peak %ld KiB\n", list.seconds, list.maxResidentKb);
  std::printf("the walk's cost:                 %+.2f %%\n", (walk.seconds / list.seconds - 1) * 100);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  if (argc > 2 && std::string(argv[2]) == "tree") return measureTree(count);
  const bool small = argc > 2 && std::string(argv[2]) == "small";
  const bench::BenchLevel& typical = bench::kBenchLevels[small ? 0 : 1];
  const bench::BenchLevel& large = bench::kBenchLevels[2];
  test::TempDir folder;

  std::vector<bench::ZlibOnlyWork> work;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kDistinctLevels; ++i) {
    const test::SampleLevel level = bench::makeBenchLevel(typical, static_cast<std::uint32_t>(i + 1));
    work.emplace_back(level);
    const test::ByteVector bytes = test::buildLevelFile(level.parts);
    for (std::size_t k = i; k < count; k += kDistinctLevels) {
      paths.push_back("level" + std::to_string(k) + ".tqm");
      test::writeFileBytes(folder.file(paths.back()), bytes);
    }
  }
  // This machine's neighbours make single runs noisy, and its disk's speed
  // drifts over minutes: each figure is the median of several rounds, each
  // round measures everything once, and the batch against -j 1 is also the
  // median of each round's own ratio.
  const int kRounds = small ? 7 : 3;
  std::vector<double> zlibRounds;
  std::vector<Run> oneRounds, twoRounds, defaultRounds;
  for (int round = 0; round < kRounds; ++round) {
    double zlibSeconds = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const auto start = Clock::now();
      work[k % kDistinctLevels].run();
      zlibSeconds += secondsSince(start);
    }
    zlibRounds.push_back(zlibSeconds);
    oneRounds.push_back(convert(paths, folder.path(), {"-j1"}));
    twoRounds.push_back(convert(paths, folder.path(), {"-j2"}));
    defaultRounds.push_back(convert(paths, folder.path(), {}));
  }
  const double zlibSeconds = median(zlibRounds);
  const Run oneAtATime = median(oneRounds);
  const Run twoAtATime = median(twoRounds);
  const Run batch = median(defaultRounds);
  std::vector<double> twoRatios, defaultRatios;
  for (int round = 0; round < kRounds; ++round) {
    twoRatios.push_back(twoRounds[round].seconds / oneRounds[round].seconds);
    defaultRatios.push_back(defaultRounds[round].seconds / oneRounds[round].seconds);
  }
  const Run single = convert({paths.front()}, folder.path(), {});

  const test::SampleLevel largeLevel = bench::makeBenchLevel(large);
  test::writeFileBytes(folder.file("large.tqm"), test::buildLevelFile(largeLevel.parts));
  const Run largeRun = convert({"large.tqm"}, folder.path(), {});
  std::size_t largeStreams = 0;
  for (std::size_t k = 0; k < 4; ++k)
    largeStreams += largeLevel.parts.packed[k].size() + largeLevel.parts.unpackedSizes[k];

  std::printf("levels in the batch:             %zu (%s)\n", count, typical.name.c_str());
  std::printf("processors:                      %u\n", std::thread::hardware_concurrency());
  std::printf("zlib-only work, one core:        %.2f s\n", zlibSeconds);
  std::printf("wall time, -j 1:                 %.2f s  (%.3f of the zlib work)\n", oneAtATime.seconds,
              oneAtATime.seconds / zlibSeconds);
  std::printf("wall time, -j 2:                 %.2f s  (%.3f; %.3f of -j 1)\n", twoAtATime.seconds,
              twoAtATime.seconds / zlibSeconds, median(twoRatios));
  std::printf("wall time, default jobs:         %.2f s  (%.3f; %.3f of -j 1)\n", batch.seconds,
              batch.seconds / zlibSeconds, median(defaultRatios));
  std::printf("peak resident memory, -j 1:      %ld KiB\n", oneAtATime.maxResidentKb);
  std::printf("peak resident memory, batch:     %ld KiB\n", batch.maxResidentKb);
  std::printf("peak resident memory, one level: %ld KiB\n", single.maxResidentKb);
  std::printf("peak resident memory, large:     %ld KiB (its streams packed and unpacked: %zu KiB)\n",
              largeRun.maxResidentKb, largeStreams / 1024);
  return 0;
}
