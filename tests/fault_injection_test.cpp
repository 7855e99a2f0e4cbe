// The converter on failing disks, hostile headers and files that change
// under it: a source that is not meant to be replaced stays byte for byte,
// no temporary file is left behind, "Conversion successful!" appears only
// for files really written, and the next level still converts.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/converter_messages.h"
#include "tests/support/converter_run_test.h"
#include "tests/support/level_builder.h"
#include "tests/support/program_run.h"

namespace tqm {
namespace {

using testing::kConverted;
using testing::kOverwrite;
using testing::kPrompt;
using testing::loading;
using testing::ByteVector;
using testing::readFileBytes;
using testing::writeFileBytes;

constexpr uid_t kNobody = 65534;

using FaultInjectionTest = testing::ConverterRunTest;

class DiskFullTest : public FaultInjectionTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DiskFullTest, KeepsTheSourceAndTheRunGoesOn) {
  const std::string suffix = GetParam();
  const testing::SampleLevel big = testing::makeSampleLevel(400'000, 10, 8);
  const testing::SampleLevel small = testing::makeSampleLevel(40, 10, 9);
  const ByteVector bigSource = put("big.tqm", big.parts);
  put("small.tqm", small.parts);
  const auto limit = static_cast<long long>(testing::expectedConvertedFile(small).size()) + 1000;
  ASSERT_GT(testing::expectedConvertedFile(big).size(), static_cast<std::size_t>(limit));

  testing::ProgramOptions runOptions = options(suffix + "\n");
  runOptions.fileSizeLimit = limit;
  const testing::ProgramResult result = run({"big.tqm", "small.tqm"}, runOptions);
  const std::string overwrite = suffix.empty() ? "Files will be overwritten.\n" : "";
  EXPECT_EQ(result.out, kPrompt + overwrite + loading("big.tqm") + "Converting...\nFailed to save file: big" +
                            suffix + ".tqm\n" + loading("small.tqm") + kConverted);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("big.tqm")), bigSource);
  EXPECT_EQ(readFileBytes(dir.file("small" + suffix + ".tqm")), testing::expectedConvertedFile(small));
  std::vector<std::string> expected = {"big.tqm", "small.tqm"};
  if (!suffix.empty()) expected.push_back("small" + suffix + ".tqm");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Suffixes, DiskFullTest, ::testing::Values("", "_v123"),
                         [](const auto& info) { return info.param.empty() ? "empty" : "suffix"; });

TEST_F(FaultInjectionTest, OutputPathOccupiedByADirectory) {
  const testing::SampleLevel level = testing::makeSampleLevel(64);
  const ByteVector source = put("a.tqm", level.parts);
  put("b.tqm", level.parts);
  std::filesystem::create_directory(dir.file("a_new.tqm"));
  writeFileBytes(dir.file("a_new.tqm/inside"), ByteVector{1});

  const testing::ProgramResult result = run({"a.tqm", "b.tqm"}, options("_new\n"));
  EXPECT_EQ(result.out, kPrompt + loading("a.tqm") + "Converting...\nFailed to save file: a_new.tqm\n" +
                            loading("b.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  EXPECT_EQ(readFileBytes(dir.file("a_new.tqm/inside")), ByteVector{1});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.tqm", "a_new.tqm", "b.tqm", "b_new.tqm"}));
}

TEST_F(FaultInjectionTest, OutputDirectoryNotWritable) {
  // Root writes anywhere: the converter then runs as an unprivileged user.
  const testing::SampleLevel level = testing::makeSampleLevel(64);
  std::filesystem::create_directory(dir.file("locked"));
  std::filesystem::create_directory(dir.file("open"));
  const ByteVector source = put("locked/a.tqm", level.parts);
  put("open/b.tqm", level.parts);
  for (const std::string folder : {"", "/locked", "/open"}) chmod(dir.file(folder).c_str(), 0777);
  chmod(dir.file("locked/a.tqm").c_str(), 0644);
  chmod(dir.file("open/b.tqm").c_str(), 0666);
  chmod(dir.file("locked").c_str(), 0555);

  testing::ProgramOptions runOptions = options("\n");
  runOptions.user = kNobody;
  const testing::ProgramResult result = run({"locked/a.tqm", "open/b.tqm"}, runOptions);
  EXPECT_EQ(result.out, kPrompt + "Files will be overwritten.\n" + loading("locked/a.tqm") +
                            "Converting...\nFailed to save file: locked/a.tqm\n" + loading("open/b.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("locked/a.tqm")), source);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("locked")), {}), 1);
  EXPECT_EQ(readFileBytes(dir.file("open/b.tqm")), testing::expectedConvertedFile(level));
}

TEST_F(FaultInjectionTest, ReadOnlyLevelIsNotReplaced) {
  const testing::SampleLevel level = testing::makeSampleLevel(64);
  const ByteVector source = put("a.tqm", level.parts);
  put("b.tqm", level.parts);
  chmod(dir.path().c_str(), 0777);
  chmod(dir.file("a.tqm").c_str(), 0444);
  chmod(dir.file("b.tqm").c_str(), 0666);

  testing::ProgramOptions runOptions = options("\n");
  runOptions.user = kNobody;
  const testing::ProgramResult result = run({"a.tqm", "b.tqm"}, runOptions);
  EXPECT_EQ(result.out, kPrompt + kOverwrite + loading("a.tqm") + "Converting...\nFailed to save file: a.tqm\n" +
                            loading("b.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  EXPECT_EQ(readFileBytes(dir.file("b.tqm")), testing::expectedConvertedFile(level));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.tqm", "b.tqm"}));
}

// A level named twice is read at each occurrence's turn: the second waits
// until the first is in place. The converter is held while it prints the
// first occurrence's "Loading" line, for a long path to the level, into a
// small pipe that the test does not read; meanwhile the test changes the
// level.
class ChangingSourceTest : public FaultInjectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangingSourceTest, SecondOccurrenceSeesTheFileAsItIsThen) {
  const bool replace = GetParam();
  const testing::SampleLevel first = testing::makeSampleLevel(400, 10, 1);
  const testing::SampleLevel second = testing::makeSampleLevel(400, 0, 2);
  put("a.tqm", first.parts);
  constexpr int kPipeSize = 4096;
  std::string longPath;
  while (longPath.size() < kPipeSize - 100) longPath += "./";
  longPath += "a.tqm";

  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    put("a.tqm", first.parts);
    std::filesystem::remove(dir.file("a_out.tqm"));
    // The question's text and the "Loading" line are more than the pipe holds.
    testing::ProgramOptions holdOptions = options("_out\n");
    holdOptions.outputPipeSize = kPipeSize;
    testing::ProgramProcess process(testing::converterPath(), {jobs, longPath, "a.tqm"}, holdOptions);
    ASSERT_TRUE(process.waitUntilHeldInOutput());
    if (replace) {
      put("a.tqm", second.parts);
    } else {
      std::filesystem::remove(dir.file("a.tqm"));
    }
    const testing::ProgramResult result = process.finish();

    const std::string last = replace ? kConverted : "Failed to load file: a.tqm\n";
    EXPECT_EQ(result.out, kPrompt + loading(longPath) + kConverted + loading("a.tqm") + last);
    EXPECT_EQ(readFileBytes(dir.file("a_out.tqm")), testing::expectedConvertedFile(replace ? second : first));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangingSourceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "replaced" : "deleted"; });

TEST_F(FaultInjectionTest, KilledDuringConversionLeavesTheOldOrTheWholeNewLevel) {
  const testing::SampleLevel level = testing::makeSampleLevel(2'000'000, 100, 4);
  const ByteVector oldLevel = put("big.tqm", level.parts);
  const ByteVector newLevel = testing::expectedConvertedFile(level);

  // How long the conversion and save take, then kills spread over that time.
  const auto start = std::chrono::steady_clock::now();
  run({"big.tqm"}, options("_timing\n"));
  const auto duration = std::chrono::steady_clock::now() - start;
  int sawOld = 0, sawNew = 0;
  for (int step = 1; step <= 12; ++step) {
    testing::ProgramProcess process(testing::converterPath(), {"big.tqm"}, options("\n"));
    ASSERT_TRUE(process.waitForOutput(kOverwrite));
    std::this_thread::sleep_for(duration * step / 12);
    process.signal(SIGKILL);
    process.finish();
    const ByteVector now = readFileBytes(dir.file("big.tqm"));
    ASSERT_TRUE(now == oldLevel || now == newLevel) << "a mixture after a kill at step " << step;
    if (now == oldLevel) ++sawOld;
    if (now == newLevel) {
      ++sawNew;
      put("big.tqm", level.parts);
    }
  }
  EXPECT_GT(sawOld, 0);
}

// SIGINT, SIGTERM or SIGHUP while the converted level is being written: the
// temporary file is removed, the level is its old or its whole new self, and
// the program ends as the signal ends it.
class InterruptedSaveTest : public FaultInjectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedSaveTest, LeavesNoTemporaryFile) {
  const int signalNumber = GetParam();
  const testing::SampleLevel level = testing::makeSampleLevel(2'000'000, 100, 4);
  const ByteVector oldLevel = put("big.tqm", level.parts);
  const ByteVector newLevel = testing::expectedConvertedFile(level);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);

  testing::ProgramProcess process(testing::converterPath(), {"big.tqm"}, options("\n"));
  // The first file the converter creates in the folder is its temporary file.
  alignas(inotify_event) char events[4096];
  ASSERT_GT(read(watch, events, sizeof events), 0);
  process.signal(signalNumber);
  const testing::ProgramResult result = process.finish();
  close(watch);

  EXPECT_EQ(result.signal, signalNumber);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.tqm"});
  const ByteVector now = readFileBytes(dir.file("big.tqm"));
  EXPECT_TRUE(now == oldLevel || now == newLevel);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSaveTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
                         });

TEST_F(FaultInjectionTest, GigabyteSizesAreRefusedWithoutLargeAllocations) {
  testing::SampleLevel claimsPacked = testing::makeSampleLevel(64);
  claimsPacked.parts.packedSizes = {{0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u}};
  put("packed.tqm", claimsPacked.parts);
  testing::SampleLevel claimsUnpacked = testing::makeSampleLevel(64);
  claimsUnpacked.parts.unpackedSizes = {0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u};
  put("unpacked.tqm", claimsUnpacked.parts);
  testing::SampleLevel claimsTiles = testing::makeSampleLevel(64);
  claimsTiles.parts.unpackedSizes[2] = 0xFFFFFFF0u;
  put("tiles.tqm", claimsTiles.parts);

  testing::ProgramOptions runOptions = options("_x\n");
  runOptions.peakMemoryReport = dir.file(".peak");
  const testing::ProgramResult result = run({"packed.tqm", "unpacked.tqm", "tiles.tqm"}, runOptions);
  EXPECT_EQ(result.out, kPrompt + loading("packed.tqm") + "Level file is truncated: packed.tqm\n" +
                            loading("unpacked.tqm") + "An error occurred while uncompressing!\n" +
                            loading("tiles.tqm") + "An error occurred while uncompressing!\n");
  EXPECT_GT(result.maxResidentKb, 0);
  EXPECT_LT(result.maxResidentKb, 64 * 1024) << "peak resident memory in KiB";
}

}  // namespace
}  // namespace tqm
