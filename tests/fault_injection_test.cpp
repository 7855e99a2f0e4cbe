// The converter on failing disks, hostile headers and files that change
// under it: a source that is not meant to be replaced stays byte for byte,
// no temporary file is left behind, "Conversion successful!" appears only
// for files really written, and the next level still converts.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/driver.h"
#include "console/console_keys.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/converter_messages.h"
#include "tests/support/converter_run_test.h"
#include "tools/level_builder.h"
#include "tools/program_run.h"

namespace tqm {
namespace {

using test::ByteVector;
using test::kConverted;
using test::kOverwrite;
using test::kPrompt;
using test::loading;
using test::readFileBytes;
using test::writeFileBytes;

constexpr uid_t kNobody = 65534;

using FaultInjectionTest = test::ConverterRunTest;

class DiskFullTest : public FaultInjectionTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DiskFullTest, KeepsTheSourceAndTheRunGoesOn) {
  const std::string suffix = GetParam();
  const test::SampleLevel big = test::makeSampleLevel(400'000, 10, 8);
  const test::SampleLevel small = test::makeSampleLevel(40, 10, 9);
  const ByteVector bigSource = put("big.tqm", big.parts);
  put("small.tqm", small.parts);
  const auto limit = static_cast<long long>(test::expectedConvertedFile(small).size()) + 1000;
  ASSERT_GT(test::expectedConvertedFile(big).size(), static_cast<std::size_t>(limit));

  test::ProgramOptions runOptions = options(suffix + "\n");
  runOptions.fileSizeLimit = limit;
  const test::ProgramResult result = run({"big.tqm", "small.tqm"}, runOptions);
  const std::string overwrite = suffix.empty() ? "Files will be overwritten.\n" : "";
  EXPECT_EQ(result.out, kPrompt + overwrite + loading("big.tqm") + "Converting...\nFailed to save file: big" + suffix +
                            ".tqm\n" + loading("small.tqm") + kConverted);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("big.tqm")), bigSource);
  EXPECT_EQ(readFileBytes(dir.file("small" + suffix + ".tqm")), test::expectedConvertedFile(small));
  std::vector<std::string> expected = {"big.tqm", "small.tqm"};
  if (!suffix.empty()) expected.push_back("small" + suffix + ".tqm");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Suffixes, DiskFullTest, ::testing::Values("", "_v123"),
                         [](const auto& info) { return info.param.empty() ? "empty" : "suffix"; });

TEST_F(FaultInjectionTest, OutputPathOccupiedByADirectory) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  const ByteVector source = put("a.tqm", level.parts);
  put("b.tqm", level.parts);
  std::filesystem::create_directory(dir.file("a_new.tqm"));
  writeFileBytes(dir.file("a_new.tqm/inside"), ByteVector{1});

  const test::ProgramResult result = run({"a.tqm", "b.tqm"}, options("_new\n"));
  EXPECT_EQ(result.out, kPrompt + loading("a.tqm") + "Converting...\nFailed to save file: a_new.tqm\n" +
                            loading("b.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  EXPECT_EQ(readFileBytes(dir.file("a_new.tqm/inside")), ByteVector{1});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.tqm", "a_new.tqm", "b.tqm", "b_new.tqm"}));
}

TEST_F(FaultInjectionTest, OutputDirectoryNotWritable) {
  // Root writes anywhere: the converter then runs as an unprivileged user.
  const test::SampleLevel level = test::makeSampleLevel(64);
  std::filesystem::create_directory(dir.file("locked"));
  std::filesystem::create_directory(dir.file("open"));
  const ByteVector source = put("locked/a.tqm", level.parts);
  put("open/b.tqm", level.parts);
  for (const std::string folder : {"", "/locked", "/open"}) chmod(dir.file(folder).c_str(), 0777);
  chmod(dir.file("locked/a.tqm").c_str(), 0644);
  chmod(dir.file("open/b.tqm").c_str(), 0666);
  chmod(dir.file("locked").c_str(), 0555);

  test::ProgramOptions runOptions = options("\n");
  runOptions.user = kNobody;
  const test::ProgramResult result = run({"locked/a.tqm", "open/b.tqm"}, runOptions);
  EXPECT_EQ(result.out, kPrompt + "Files will be overwritten.\n" + loading("locked/a.tqm") +
                            "Converting...\nFailed to save file: locked/a.tqm\n" + loading("open/b.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("locked/a.tqm")), source);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("locked")), {}), 1);
  EXPECT_EQ(readFileBytes(dir.file("open/b.tqm")), test::expectedConvertedFile(level));
}

// What a dry run says of the output path is what the real run meets there:
// the same lines, causes and status, so that "tqmconvert -n -i ... &&
// tqmconvert -i ..." never starts a batch that fails to save.
TEST_F(FaultInjectionTest, DryRunMeetsWhatTheRealRunMeets) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  std::filesystem::create_directory(dir.file("locked"));
  for (const std::string name : {"a", "b", "c", "d", "e", "locked/f"}) put(name + ".tqm", level.parts);
  std::filesystem::create_directory(dir.file("a_o.tqm"));
  ASSERT_EQ(mkfifo(dir.file("b_o.tqm").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/null", dir.file("c_o.tqm"));
  std::filesystem::create_symlink("d_o.tqm", dir.file("d_o.tqm"));
  for (const std::string path : {"", "/a.tqm", "/b.tqm", "/c.tqm", "/d.tqm", "/e.tqm", "/locked/f.tqm"}) {
    chmod(dir.file(path).c_str(), path.empty() ? 0777 : 0666);
  }
  chmod(dir.file("locked").c_str(), 0555);
  const std::vector<std::string> levels = {"a.tqm", "b.tqm", "c.tqm", "d.tqm", "e.tqm", "locked/f.tqm"};
  const std::vector<std::string> entries = dir.entries();

  test::ProgramOptions runOptions = options("");
  if (geteuid() == 0) runOptions.user = kNobody;  // root may write into "locked"
  std::vector<std::string> dryArgs = {"-n", "-s", "_o"};
  dryArgs.insert(dryArgs.end(), levels.begin(), levels.end());
  const test::ProgramResult dry = run(dryArgs, runOptions);
  EXPECT_EQ(dir.entries(), entries) << "the dry run writes nothing";
  std::vector<std::string> realArgs(dryArgs.begin() + 1, dryArgs.end());
  const test::ProgramResult real = run(realArgs, runOptions);

  const std::string wouldConvert = "Dry run: the level would convert; nothing was written.\n";
  std::string dryOut = real.out;
  for (std::size_t at = 0; (at = dryOut.find("Conversion successful!\n", at)) != std::string::npos;) {
    dryOut.replace(at, 23, wouldConvert);
  }
  EXPECT_EQ(dry.out, dryOut);
  const std::string summary = "tqmconvert: 6 levels: 1 converted, 5 could not be saved\n";
  const std::string drySummary = "tqmconvert: 6 levels: 1 would convert, 5 could not be saved\n";
  ASSERT_TRUE(real.err.ends_with(summary)) << real.err;
  EXPECT_EQ(dry.err, real.err.substr(0, real.err.size() - summary.size()) + drySummary);
  EXPECT_EQ(dry.exitStatus, 1);
  EXPECT_EQ(real.exitStatus, 1);
  EXPECT_EQ(real.err,
            "tqmconvert: a_o.tqm: is a directory\n"
            "tqmconvert: b_o.tqm: is not a regular file\n"
            "tqmconvert: c_o.tqm: is not a regular file\n"
            "tqmconvert: d_o.tqm: Too many levels of symbolic links\n"
            "tqmconvert: locked/f_o.tqm: Permission denied\n" +
                summary);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("d_o.tqm")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("e_o.tqm")));
}

TEST_F(FaultInjectionTest, ReadOnlyLevelIsNotReplaced) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  const ByteVector source = put("a.tqm", level.parts);
  put("b.tqm", level.parts);
  chmod(dir.path().c_str(), 0777);
  chmod(dir.file("a.tqm").c_str(), 0444);
  chmod(dir.file("b.tqm").c_str(), 0666);

  test::ProgramOptions runOptions = options("\n");
  runOptions.user = kNobody;
  const test::ProgramResult result = run({"a.tqm", "b.tqm"}, runOptions);
  EXPECT_EQ(result.out, kPrompt + kOverwrite + loading("a.tqm") + "Converting...\nFailed to save file: a.tqm\n" +
                            loading("b.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  EXPECT_EQ(readFileBytes(dir.file("b.tqm")), test::expectedConvertedFile(level));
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
  const test::SampleLevel first = test::makeSampleLevel(400, 10, 1);
  const test::SampleLevel second = test::makeSampleLevel(400, 0, 2);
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
    test::ProgramOptions holdOptions = options("_out\n");
    holdOptions.outputPipeSize = kPipeSize;
    test::ProgramProcess process(test::converterPath(), {jobs, longPath, "a.tqm"}, holdOptions);
    ASSERT_TRUE(process.waitUntilHeldInOutput());
    if (replace) {
      put("a.tqm", second.parts);
    } else {
      std::filesystem::remove(dir.file("a.tqm"));
    }
    const test::ProgramResult result = process.finish();

    const std::string last = replace ? kConverted : "Failed to load file: a.tqm\n";
    EXPECT_EQ(result.out, kPrompt + loading(longPath) + kConverted + loading("a.tqm") + last);
    EXPECT_EQ(readFileBytes(dir.file("a_out.tqm")), test::expectedConvertedFile(replace ? second : first));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangingSourceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "replaced" : "deleted"; });

// Files that change while the batch is held at its first level, after
// later levels were read ahead: each later level gets what converting one
// level at a time gives, as the files are at its turn.
// Levels read ahead were also written ahead, beside their outputs; what
// the changes made of them is removed.
class ChangingFilesTest : public FaultInjectionTest {
 protected:
  void expectNoTemporaryFile() {
    for (const std::string& name : dir.entries()) EXPECT_FALSE(name.starts_with(".")) << name;
  }
};

TEST_F(ChangingFilesTest, LaterLevelsSeeTheFilesAsTheyAreAtTheirTurn) {
  const test::SampleLevel first = test::makeSampleLevel(400, 10, 1);
  const test::SampleLevel old = test::makeSampleLevel(400, 10, 2);
  const test::SampleLevel other = test::makeSampleLevel(400, 0, 3);
  constexpr int kPipeSize = 4096;
  std::string longPath;
  while (longPath.size() < kPipeSize - 100) longPath += "./";
  longPath += "a.tqm";
  const std::string kept = "Converting...\nOutput file is a 1.24 level and was not replaced: y_o.tqm\n";

  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    // Beside, with a suffix: a 1.24 level appears at y's output path, and
    // x.tqm is replaced by another level (mv other.tqm x.tqm).
    for (const std::string name : {"a.tqm", "x.tqm", "y.tqm"}) put(name, first.parts);
    put("other.tqm", other.parts);
    std::filesystem::remove(dir.file("y_o.tqm"));
    test::ProgramOptions holdOptions = options("_o\n");
    holdOptions.outputPipeSize = kPipeSize;
    {
      test::ProgramProcess process(test::converterPath(), {jobs, longPath, "y.tqm", "x.tqm"}, holdOptions);
      ASSERT_TRUE(process.waitUntilHeldInOutput());
      const ByteVector theirs = put("y_o.tqm", old.parts);
      std::filesystem::rename(dir.file("other.tqm"), dir.file("x.tqm"));
      const test::ProgramResult result = process.finish();
      EXPECT_EQ(result.out,
                kPrompt + loading(longPath) + kConverted + loading("y.tqm") + kept + loading("x.tqm") + kConverted);
      EXPECT_EQ(readFileBytes(dir.file("y_o.tqm")), theirs);
      EXPECT_EQ(readFileBytes(dir.file("x_o.tqm")), test::expectedConvertedFile(other));
      expectNoTemporaryFile();
    }
    // In place: x.tqm is replaced by another level, z.tqm is deleted.
    for (const std::string name : {"a.tqm", "x.tqm", "z.tqm"}) put(name, first.parts);
    put("other.tqm", other.parts);
    holdOptions.input = "\n";
    {
      test::ProgramProcess process(test::converterPath(), {jobs, longPath, "x.tqm", "z.tqm"}, holdOptions);
      ASSERT_TRUE(process.waitUntilHeldInOutput());
      std::filesystem::rename(dir.file("other.tqm"), dir.file("x.tqm"));
      std::filesystem::remove(dir.file("z.tqm"));
      const test::ProgramResult result = process.finish();
      EXPECT_EQ(result.out, kPrompt + kOverwrite + loading(longPath) + kConverted + loading("x.tqm") + kConverted +
                                loading("z.tqm") + "Failed to load file: z.tqm\n");
      EXPECT_EQ(readFileBytes(dir.file("x.tqm")), test::expectedConvertedFile(other));
      EXPECT_FALSE(std::filesystem::exists(dir.file("z.tqm")));
      expectNoTemporaryFile();
    }
  }
}

// Threads, descriptors or memory that run short while several levels are in
// work: the batch gives the lines, status and files that one level at a
// time gives with nothing short.
class ResourceLimitTest : public FaultInjectionTest {
 protected:
  // What the child does before the program starts: with only the standard
  // streams open, as from a shell, `resource` bound to `value`.
  static std::function<void()> limit(int resource, rlim_t value) {
    return [resource, value] {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      const rlimit bound{value, value};
      setrlimit(resource, &bound);
    };
  }

  struct Outcome {
    test::ProgramResult result;
    std::map<std::string, ByteVector> files;
  };

  Outcome runBatch(const std::map<std::string, ByteVector>& levels, const std::vector<std::string>& args,
                   const test::ProgramOptions& runOptions) {
    for (const std::string& name : dir.entries()) std::filesystem::remove(dir.file(name));
    for (const auto& [name, bytes] : levels) {
      writeFileBytes(dir.file(name), bytes);
      chmod(dir.file(name).c_str(), 0666);
    }
    Outcome outcome;
    outcome.result = run(args, runOptions);
    for (const std::string& name : dir.entries()) outcome.files[name] = readFileBytes(dir.file(name));
    return outcome;
  }
};

TEST_F(ResourceLimitTest, BatchGivesWhatOneAtATimeGives) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers need threads, address space and descriptors of their own.
  GTEST_SKIP() << "not under a sanitizer";
#endif
  chmod(dir.path().c_str(), 0777);
  std::map<std::string, ByteVector> small;
  for (int i = 0; i < 19; ++i) {
    small["l" + std::to_string(i) + ".tqm"] =
        test::buildLevelFile(test::makeSampleLevel(3000, 10, static_cast<std::uint32_t>(60 + i)).parts);
  }
  test::SampleLevel gap = test::makeSampleLevel(3000, 10, 80);
  gap.refs[100] = 2000;
  test::packStreams(gap);
  small["l7.tqm"] = test::buildLevelFile(gap.parts);
  std::map<std::string, ByteVector> large;
  const ByteVector largeLevel = test::buildLevelFile(test::makeSampleLevel(2'000'000, 10, 81).parts);
  for (int i = 0; i < 6; ++i) large["big" + std::to_string(i) + ".tqm"] = largeLevel;
  // Levels whose tiles inflate to 100 MB each, between two small ones:
  // under a limit that leaves room for one of them at a time.
  test::SampleLevel hugeLevel = test::makeSampleLevel(64, 10, 82);
  hugeLevel.refs.assign(50'000'000, 5);
  test::packStreams(hugeLevel);
  const ByteVector hugeBytes = test::buildLevelFile(hugeLevel.parts);
  std::map<std::string, ByteVector> huge = {{"a.tqm", small["l1.tqm"]},
                                            {"b1.tqm", hugeBytes},
                                            {"b2.tqm", hugeBytes},
                                            {"b3.tqm", hugeBytes},
                                            {"z.tqm", small["l2.tqm"]}};
  // Ten small levels and one whose tiles inflate to 150 MiB, under a limit
  // that leaves room for it alone only when no worker holds anything.
  test::SampleLevel tallLevel = test::makeSampleLevel(64, 10, 83);
  tallLevel.refs.assign(75u << 20, 6);
  for (std::size_t i = 0; i < tallLevel.refs.size(); i += 7) tallLevel.refs[i] = static_cast<std::int16_t>(i % 1000);
  test::packStreams(tallLevel);
  std::map<std::string, ByteVector> tall = {{"t.tqm", test::buildLevelFile(tallLevel.parts)}};
  for (int i = 0; i < 10; ++i) tall["s" + std::to_string(i) + ".tqm"] = small["l" + std::to_string(i + 8) + ".tqm"];

  struct Case {
    std::string name;
    const std::map<std::string, ByteVector>& levels;
    std::string jobs;
    std::function<void()> limit;
    bool otherUser;  // the limit on threads binds a user other than root
  };
  const std::vector<Case> cases = {
      {"five descriptors", small, "-j16", limit(RLIMIT_NOFILE, 5), false},
      {"no thread can start", small, "-j16", limit(RLIMIT_NPROC, 1), true},
      {"address space for one large level", large, "-j4", limit(RLIMIT_AS, 64u << 20), false},
      // Taken into work one at a time, whatever -j says.
      {"address space for one huge level", huge, "-j4", limit(RLIMIT_AS, 300'000u << 10), false},
      {"address space for one huge level, two workers", huge, "-j2", limit(RLIMIT_AS, 300'000u << 10), false},
      {"address space for one tall level, eight workers", tall, "-j8", limit(RLIMIT_AS, 312u << 20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && geteuid() != 0) continue;
    std::vector<std::string> levels;
    for (const auto& [name, bytes] : c.levels) levels.push_back(name);
    std::vector<std::string> oneArgs = {"-j1", "-s", "_o"};
    oneArgs.insert(oneArgs.end(), levels.begin(), levels.end());
    const Outcome one = runBatch(c.levels, oneArgs, options(""));
    ASSERT_EQ(one.result.exitStatus, &c.levels == &small ? 1 : 0) << one.result.err;

    std::vector<std::string> manyArgs = oneArgs;
    manyArgs[0] = c.jobs;
    test::ProgramOptions limited = options("");
    limited.inChild = c.limit;
    if (c.otherUser) limited.user = kNobody;
    const Outcome many = runBatch(c.levels, manyArgs, limited);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
    EXPECT_EQ(many.result.exitStatus, one.result.exitStatus);
    EXPECT_TRUE(many.files == one.files) << "the files differ";
  }
}

// A level that takes most of the room converts in a batch exactly when it
// converts alone: whatever levels came before it, at every -j, it is
// converted in a fresh process, whose room none of them took.
TEST_F(ResourceLimitTest, LevelShortOfMemoryConvertsAsItWouldAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "not under a sanitizer";
#endif
  test::SampleLevel tallLevel = test::makeSampleLevel(64, 10, 84);
  tallLevel.refs.assign(2u << 20, 6);
  for (std::size_t i = 0; i < tallLevel.refs.size(); i += 7) tallLevel.refs[i] = static_cast<std::int16_t>(i % 1000);
  test::packStreams(tallLevel);
  const ByteVector tall = test::buildLevelFile(tallLevel.parts);
  const auto limited = [this](rlim_t bytes) {
    test::ProgramOptions runOptions = options("");
    runOptions.inChild = limit(RLIMIT_AS, bytes);
    return runOptions;
  };
  const auto convertsAlone = [&](rlim_t bytes) {
    return runBatch({{"t.tqm", tall}}, {"-j1", "-s", "_o", "t.tqm"}, limited(bytes)).result.exitStatus == 0;
  };
  // The least address space, to 64 KiB, in which the level converts alone.
  constexpr rlim_t kStep = 64 << 10;
  rlim_t tooLittle = 4u << 20;
  rlim_t enough = 256u << 20;
  ASSERT_FALSE(convertsAlone(tooLittle));
  ASSERT_TRUE(convertsAlone(enough));
  while (enough - tooLittle > kStep) {
    const rlim_t middle = (tooLittle + enough) / 2 / kStep * kStep;
    (convertsAlone(middle) ? enough : tooLittle) = middle;
  }

  // A thousand small levels before it: the batch's notes of them take room
  // in its heap that the level alone had.
  std::map<std::string, ByteVector> levels = {{"t.tqm", tall}};
  const ByteVector small = test::buildLevelFile(test::makeSampleLevel(64, 10, 85).parts);
  std::vector<std::string> args = {"-j1", "-s", "_o"};
  for (int i = 10000; i < 11000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%d.tqm", i);
    levels[name] = small;
    args.emplace_back(name);
  }
  args.push_back("t.tqm");
  // Just enough room, and just too little: each -j as the level alone.
  for (const rlim_t room : {enough, tooLittle}) {
    SCOPED_TRACE(room);
    args[0] = "-j1";
    const Outcome one = runBatch(levels, args, limited(room));
    EXPECT_EQ(one.result.exitStatus, room == enough ? 0 : 1) << one.result.err;
    EXPECT_EQ(one.files.count("t_o.tqm"), room == enough ? 1u : 0u);
    EXPECT_EQ(one.files.count("s10999_o.tqm"), 1u);
    args[0] = "-j8";
    const Outcome many = runBatch(levels, args, limited(room));
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.exitStatus, one.result.exitStatus);
    EXPECT_TRUE(many.files == one.files) << "the files differ";
  }
}

// Folders as deep as a path can reach, walked in parts on other threads
// under an address-space limit (where the batch's threads get small
// stacks): the walk gives what it gives without the limit.
TEST_F(ResourceLimitTest, DeepFoldersWalkAsWithoutALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "not under a sanitizer";
#endif
  const ByteVector level = test::buildLevelFile(test::makeSampleLevel(64, 10, 85).parts);
  for (const std::string top : {"x", "y"}) {
    std::string deep = dir.file(top);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    while (deep.size() < 3900) {
      deep += "/d";
      ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    writeFileBytes(deep + "/l.tqm", level);
  }
  const std::vector<std::string> args = {"-j2", "-r", "-n", "-s", "_o", "."};
  const test::ProgramResult free = run(args, options(""));
  ASSERT_EQ(free.exitStatus, 0) << free.err;
  test::ProgramOptions limited = options("");
  limited.inChild = limit(RLIMIT_AS, 1u << 30);
  const test::ProgramResult bounded = run(args, limited);
  EXPECT_EQ(bounded.exitStatus, 0);
  EXPECT_EQ(bounded.out, free.out);
  EXPECT_EQ(bounded.err, free.err);
}

// A disk with room for one converted level beside the levels, not for two:
// levels written ahead of their turn must not take the room of the level
// whose turn it is.
TEST_F(ResourceLimitTest, NearlyFullDiskGivesWhatOneAtATimeGives) {
  const std::string disk = dir.file("disk");
  std::filesystem::create_directory(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
    GTEST_SKIP() << "needs root to mount a small file system";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 90);
  const ByteVector source = test::buildLevelFile(level.parts);
  const std::size_t converted = test::expectedConvertedFile(level).size();
  std::vector<std::string> args = {"", "-i"};
  for (int i = 0; i < 12; ++i) args.push_back("l" + std::to_string(i) + ".tqm");
  const auto runOn = [&](const std::string& jobs) {
    for (const auto& entry : std::filesystem::directory_iterator(disk)) std::filesystem::remove(entry.path());
    for (std::size_t i = 2; i < args.size(); ++i) writeFileBytes(disk + "/" + args[i], source);
    // What is left: one converted level and a half.
    struct statvfs space {};
    EXPECT_EQ(statvfs(disk.c_str(), &space), 0);
    const std::size_t free = space.f_bavail * space.f_bsize;
    const std::size_t room = (converted + space.f_bsize - 1) / space.f_bsize * space.f_bsize * 3 / 2;
    EXPECT_GT(free, room);
    writeFileBytes(disk + "/filler", ByteVector(free - room, 0));
    test::ProgramOptions runOptions = options("");
    runOptions.workingDirectory = disk;
    args[0] = jobs;
    Outcome outcome;
    outcome.result = run(args, runOptions);
    outcome.files = test::regularFilesBelow(disk);
    return outcome;
  };
  const Outcome one = runOn("-j1");
  EXPECT_EQ(one.result.exitStatus, 0) << one.result.out;
  for (const std::string jobs : {"-j2", "-j4"}) {
    SCOPED_TRACE(jobs);
    const Outcome many = runOn(jobs);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
    EXPECT_EQ(many.result.exitStatus, one.result.exitStatus);
    EXPECT_TRUE(many.files == one.files) << "the files differ";
  }
}

TEST_F(FaultInjectionTest, KilledDuringConversionLeavesTheOldOrTheWholeNewLevel) {
  const test::SampleLevel level = test::makeSampleLevel(2'000'000, 100, 4);
  const ByteVector oldLevel = put("big.tqm", level.parts);
  const ByteVector newLevel = test::expectedConvertedFile(level);

  // How long the conversion and save take, then kills spread over that time.
  const auto start = std::chrono::steady_clock::now();
  run({"big.tqm"}, options("_timing\n"));
  const auto duration = std::chrono::steady_clock::now() - start;
  int sawOld = 0, sawNew = 0;
  for (int step = 1; step <= 12; ++step) {
    test::ProgramProcess process(test::converterPath(), {"big.tqm"}, options("\n"));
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
  const test::SampleLevel level = test::makeSampleLevel(2'000'000, 100, 4);
  const ByteVector oldLevel = put("big.tqm", level.parts);
  const ByteVector newLevel = test::expectedConvertedFile(level);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);

  test::ProgramProcess process(test::converterPath(), {"big.tqm"}, options("\n"));
  // The first file the converter creates in the folder is its temporary file.
  alignas(inotify_event) char events[4096];
  ASSERT_GT(read(watch, events, sizeof events), 0);
  process.signal(signalNumber);
  const test::ProgramResult result = process.finish();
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

// A signal while levels are written ahead of their turn: every temporary
// file goes, and each output is absent or whole. A signal is not a failure
// of the disk: no level fails for it, and every level put in place has its
// lines (the signal takes effect before a rename or after the lines).
TEST_F(FaultInjectionTest, InterruptedBatchLeavesNoTemporaryFile) {
  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 5);
  const ByteVector converted = test::expectedConvertedFile(level);
  std::vector<std::string> args = {"-j2", "-s", "_o"};
  for (int i = 0; i < 40; ++i) {
    std::string name = "l";
    name += std::to_string(i);
    args.push_back(name + ".tqm");
    put(args.back(), level.parts);
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    for (const std::string& name : dir.entries()) {
      if (name.ends_with("_o.tqm")) std::filesystem::remove(dir.file(name));
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    test::ProgramProcess process(test::converterPath(), args, options(""));
    // A few temporary files made, levels written ahead among them.
    int created = 0;
    alignas(inotify_event) char events[4096];
    while (created < 3 + 2 * round) {
      const ssize_t got = read(watch, events, sizeof events);
      ASSERT_GT(got, 0);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        ++created;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    process.signal(round % 2 == 0 ? SIGTERM : SIGINT);
    const test::ProgramResult result = process.finish();
    close(watch);

    EXPECT_EQ(result.signal, round % 2 == 0 ? SIGTERM : SIGINT);
    EXPECT_EQ(result.out.find("Failed to save file"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    for (const std::string& name : dir.entries()) {
      EXPECT_FALSE(name.starts_with(".")) << name;
      if (name.ends_with("_o.tqm")) {
        EXPECT_EQ(readFileBytes(dir.file(name)), converted) << name;
        const std::string source = name.substr(0, name.size() - 6) + ".tqm";
        EXPECT_NE(result.out.find(loading(source) + kConverted), std::string::npos) << name << " has no lines";
      }
    }
  }
}

TEST_F(FaultInjectionTest, GigabyteSizesAreRefusedWithoutLargeAllocations) {
  test::SampleLevel claimsPacked = test::makeSampleLevel(64);
  claimsPacked.parts.packedSizes = {{0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u}};
  put("packed.tqm", claimsPacked.parts);
  test::SampleLevel claimsUnpacked = test::makeSampleLevel(64);
  claimsUnpacked.parts.unpackedSizes = {0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u};
  put("unpacked.tqm", claimsUnpacked.parts);
  test::SampleLevel claimsTiles = test::makeSampleLevel(64);
  claimsTiles.parts.unpackedSizes[2] = 0xFFFFFFF0u;
  put("tiles.tqm", claimsTiles.parts);

  test::ProgramOptions runOptions = options("_x\n");
  runOptions.peakMemoryReport = dir.file(".peak");
  const test::ProgramResult result = run({"packed.tqm", "unpacked.tqm", "tiles.tqm"}, runOptions);
  EXPECT_EQ(result.out, kPrompt + loading("packed.tqm") + "Level file is truncated: packed.tqm\n" +
                            loading("unpacked.tqm") + "An error occurred while uncompressing!\n" +
                            loading("tiles.tqm") + "An error occurred while uncompressing!\n");
  EXPECT_GT(result.maxResidentKb, 0);
  EXPECT_LT(result.maxResidentKb, 64 * 1024) << "peak resident memory in KiB";
}

// Memory that runs out at any allocation of a run: the program goes on, and
// every level it put in place has its lines. Only before the first level
// may the run give up.
TEST_F(FaultInjectionTest, EveryLevelWrittenHasItsLinesWhereverMemoryRunsOut) {
  const test::SampleLevel level = test::makeSampleLevel(300, 10, 6);
  const ByteVector source = test::buildLevelFile(level.parts);
  const ByteVector converted = test::expectedConvertedFile(level);
  const std::vector<std::string> names = {"a.tqm", "b.tqm", "c.tqm"};
  CommandLine commandLine;
  commandLine.suffix = "_m";
  commandLine.jobs = 2;
  for (const std::string& name : names) commandLine.levels.push_back(dir.file(name));
  const auto runOnce = [&](long nth, std::string* out, bool* gaveUp) {
    for (const std::string& name : names) {
      writeFileBytes(dir.file(name), source);
      std::filesystem::remove(dir.file(name.substr(0, 1) + "_m.tqm"));
    }
    ConsoleKeys keys;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    *gaveUp = false;
    {
      const test::AllocationFault fault(nth);
      try {
        runConverter(commandLine, &keys, stdin);
      } catch (const std::bad_alloc&) {
        *gaveUp = true;
      }
    }
    ::testing::internal::GetCapturedStderr();
    *out = ::testing::internal::GetCapturedStdout();
  };
  long allocations = 0;
  {
    std::string out;
    bool gaveUp = false;
    const long before = test::allocationCount();
    runOnce(0, &out, &gaveUp);
    allocations = test::allocationCount() - before;
  }
  for (long nth = 1; nth <= allocations; nth += std::max(1L, allocations / 400)) {
    SCOPED_TRACE(nth);
    std::string out;
    bool gaveUp = false;
    runOnce(nth, &out, &gaveUp);
    for (const std::string& name : names) {
      const std::string output = dir.file(name.substr(0, 1) + "_m.tqm");
      if (!std::filesystem::exists(output)) continue;
      EXPECT_FALSE(gaveUp) << "gave up after writing " << output;
      EXPECT_EQ(readFileBytes(output), converted);
      EXPECT_NE(out.find(loading(dir.file(name)) + kConverted), std::string::npos) << name << " has no lines";
    }
  }
}

}  // namespace
}  // namespace tqm
