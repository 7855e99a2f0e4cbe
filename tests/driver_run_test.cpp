// Runs of the built converter, as a user starts it, with the suffix piped to
// its standard input and no console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "app/command_line.h"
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

class DriverRunTest : public test::ConverterRunTest {
 protected:
  test::ProgramResult run(const std::vector<std::string>& args, const std::string& input) {
    test::ProgramResult result = ConverterRunTest::run(args, options(input));
    EXPECT_EQ(result.signal, 0);
    return result;
  }
};

// Runs that only POSIX systems have the files for.
using PosixDriverRunTest = DriverRunTest;

TEST_F(DriverRunTest, WithoutLevelsSaysSoAndAsksNothing) {
  const test::ProgramResult result = run({}, "_x\n");
  EXPECT_EQ(result.out, "I need levels as argument.\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(DriverRunTest, RefusedSuffixEndsTheRunBeforeAnyLevel) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  const ByteVector source = put("a.tqm", level.parts);
  for (const std::string suffix : {"a?b", "x/y", "c:", "\"q\"", "<>", "*", "back\\slash"}) {
    const test::ProgramResult result = run({"a.tqm"}, suffix + "\n");
    EXPECT_EQ(result.out, kPrompt + "Filename is not allowed to include any of the characters:\n\\/:*?\"<>\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tqm"});
}

TEST_F(DriverRunTest, BatchConvertsEveryGoodLevelAndRefusesTheRest) {
  const test::SampleLevel good1 = test::makeSampleLevel(800, 10, 1);
  const test::SampleLevel good2 = test::makeSampleLevel(800, 1024, 2);
  test::SampleLevel gap = test::makeSampleLevel(800, 10, 3);
  gap.refs[10] = 1014;
  test::packStreams(gap);
  test::SampleLevel old = test::makeSampleLevel(80);
  old.parts.version = 514;
  test::SampleLevel damaged = test::makeSampleLevel(80);
  damaged.parts.packed[0][40] ^= 0xFF;
  test::SampleLevel truncated = test::makeSampleLevel(80);
  truncated.parts.packedSizes = {{100000, 10, 10, 10}};

  std::vector<ByteVector> sources;
  for (const auto& [name, parts] : {std::pair{"good1.tqm", good1.parts},
                                    {"gap.tqm", gap.parts},
                                    {"old.tqm", old.parts},
                                    {"damaged.tqm", damaged.parts},
                                    {"truncated.tqm", truncated.parts},
                                    {"-good2.TQM", good2.parts}}) {
    sources.push_back(put(name, parts));
  }
  writeFileBytes(dir.file("ab"), ByteVector{1, 2});
  // After "--", names that begin with "-" are levels too.
  const test::ProgramResult result = run({"good1.tqm", "gap.tqm", "missing.tqm", "old.tqm", "damaged.tqm",
                                          "truncated.tqm", "ab", "--", "-h", "-good2.TQM"},
                                         "_v123\nrest of the line\n");
  EXPECT_EQ(result.out, kPrompt + loading("good1.tqm") + kConverted + loading("gap.tqm") +
                            "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n" +
                            loading("missing.tqm") + "Failed to load file: missing.tqm\n" + loading("old.tqm") +
                            "Level version is not 1.24.\n" + loading("damaged.tqm") +
                            "An error occurred while uncompressing!\n" + loading("truncated.tqm") +
                            "Level file is truncated: truncated.tqm\n" + loading("ab") +
                            "File name is too short to name the output after it: ab\n" + loading("-h") +
                            "Failed to load file: -h\n" + loading("-good2.TQM") + kConverted);
  // The cause of each failure, on standard error.
  EXPECT_EQ(result.err,
            "tqmconvert: gap.tqm: uses tile 1014, which has no 1.23 number (1 reference); this level may use tiles "
            "0 to 1013 and 4086 to 4095 (its upper tile count is 10)\n"
            "tqmconvert: missing.tqm: " + test::missingFileWords() + "\n"
            "tqmconvert: old.tqm: is a 1.23 level already\n"
            "tqmconvert: damaged.tqm: stream 1: zlib: data error\n"
            "tqmconvert: truncated.tqm: is shorter than its header declares\n"
            "tqmconvert: ab: the name has fewer than 4 characters to cut an extension from\n"
            "tqmconvert: -h: " + test::missingFileWords() + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("good1_v123.tqm")), test::expectedConvertedFile(good1));
  EXPECT_EQ(readFileBytes(dir.file("-good2_v123.tqm")), test::expectedConvertedFile(good2));
  std::size_t i = 0;
  for (const std::string name : {"good1.tqm", "gap.tqm", "old.tqm", "damaged.tqm", "truncated.tqm", "-good2.TQM"}) {
    EXPECT_EQ(readFileBytes(dir.file(name)), sources[i++]) << name << " must stay as it was";
  }
  EXPECT_EQ(dir.entries().size(), 9u);
}

TEST_F(PosixDriverRunTest, SpecialFilesAreRefusedAtOnceAndTheBatchGoesOn) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  put("good.tqm", level.parts);
  ASSERT_EQ(mkfifo(dir.file("pipe.tqm").c_str(), 0600), 0);
  const test::ProgramResult result = run({"pipe.tqm", "/dev/null", dir.path(), "good.tqm"}, "_x\n");
  EXPECT_EQ(result.out, kPrompt + loading("pipe.tqm") + "Failed to load file: pipe.tqm\n" + loading("/dev/null") +
                            "Failed to load file: /dev/null\n" + loading(dir.path()) +
                            "Failed to load file: " + dir.path() + "\n" + loading("good.tqm") + kConverted);
  EXPECT_EQ(result.err,
            "tqmconvert: pipe.tqm: is not a regular file\ntqmconvert: /dev/null: is not a regular file\n"
            "tqmconvert: " +
                dir.path() + ": is a folder; tqmconvert -r converts the levels in it\n");
  EXPECT_EQ(readFileBytes(dir.file("good_x.tqm")), test::expectedConvertedFile(level));
}

TEST_F(DriverRunTest, AnotherLevelAtTheOutputPathIsKept) {
  const test::SampleLevel a = test::makeSampleLevel(64, 10, 1);
  const test::SampleLevel ax = test::makeSampleLevel(64, 10, 2);
  const test::SampleLevel b = test::makeSampleLevel(64, 10, 3);
  put("a.tqm", a.parts);
  const ByteVector theirs = put("a_x.tqm", ax.parts);
  put("b.tqm", b.parts);
  writeFileBytes(dir.file("b_x.tqm"), test::expectedConvertedFile(test::makeSampleLevel(64, 10, 4)));
  const test::ProgramResult result = run({"a.tqm", "b.tqm"}, "_x\n");
  EXPECT_EQ(result.out, kPrompt + loading("a.tqm") +
                            "Converting...\nOutput file is a 1.24 level and was not replaced: a_x.tqm\n" +
                            loading("b.tqm") + kConverted);
  EXPECT_EQ(result.err, "tqmconvert: a_x.tqm: holds another 1.24 level, which is never replaced\n");
  EXPECT_EQ(readFileBytes(dir.file("a_x.tqm")), theirs);
  // An earlier conversion (a 1.23 level) at the output path is replaced.
  EXPECT_EQ(readFileBytes(dir.file("b_x.tqm")), test::expectedConvertedFile(b));
}

// Only an earlier conversion is ever replaced: a file that is no level at
// the output path stays, in every mode.
TEST_F(DriverRunTest, FileThatIsNoLevelAtTheOutputPathIsKept) {
  put("forest.tqm", test::makeSampleLevel(64, 10, 1).parts);
  const ByteVector notes = {'n', 'o', 't', 'e', 's', '\n'};
  writeFileBytes(dir.file("forest_v123.tqm"), notes);
  const std::string line = "Converting...\nOutput file is not a level file and was not replaced: forest_v123.tqm\n";
  const std::string cause =
      "tqmconvert: forest_v123.tqm: holds a file that is not a level file, which is never replaced\n";
  const test::ProgramResult dialogue = run({"forest.tqm"}, "_v123\n");
  EXPECT_EQ(dialogue.out, kPrompt + loading("forest.tqm") + line);
  EXPECT_EQ(dialogue.err, cause);
  const test::ProgramResult option = run({"-s", "_v123", "forest.tqm"}, "");
  EXPECT_EQ(option.out, loading("forest.tqm") + line);
  EXPECT_EQ(option.err, cause);
  EXPECT_EQ(option.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.file("forest_v123.tqm")), notes);
}

// With a suffix the source is never replaced, not even through a link at
// the output path that leads back to it.
TEST_F(PosixDriverRunTest, SuffixNeverReplacesTheSourceThroughALink) {
  const ByteVector source = put("castle.tqm", test::makeSampleLevel(64, 10, 1).parts);
  std::filesystem::create_symlink("castle.tqm", dir.file("castle_v.tqm"));
  const test::ProgramResult result = run({"-s", "_v", "castle.tqm"}, "");
  EXPECT_EQ(result.out,
            loading("castle.tqm") + "Converting...\nOutput file is a 1.24 level and was not replaced: castle_v.tqm\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.file("castle.tqm")), source);
}

// In place is the source's own path, whatever its name: never a file
// beside it named after it.
TEST_F(PosixDriverRunTest, InPlaceReplacesTheSourceItselfWhateverItsName) {
  const test::SampleLevel lower = test::makeSampleLevel(64, 10, 1);
  const test::SampleLevel upper = test::makeSampleLevel(64, 10, 2);
  const test::SampleLevel bare = test::makeSampleLevel(64, 10, 3);
  put("dup.tqm", lower.parts);
  put("dup.TQM", upper.parts);
  put("castle", bare.parts);
  const ByteVector notes = {'n', 'o', 't', 'e', 's'};
  writeFileBytes(dir.file("ca.tqm"), notes);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-i", "dup.tqm", "dup.TQM", "castle"},
                                               std::vector<std::string>{"dup.tqm", "dup.TQM", "castle"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    put("dup.tqm", lower.parts);
    put("dup.TQM", upper.parts);
    put("castle", bare.parts);
    const bool dialogue = args.front() != "-i";
    const test::ProgramResult result = run(args, dialogue ? "\n" : "");
    EXPECT_EQ(result.out, (dialogue ? kPrompt + kOverwrite : std::string()) + loading("dup.tqm") + kConverted +
                              loading("dup.TQM") + kConverted + loading("castle") + kConverted);
    EXPECT_EQ(readFileBytes(dir.file("dup.tqm")), test::expectedConvertedFile(lower));
    EXPECT_EQ(readFileBytes(dir.file("dup.TQM")), test::expectedConvertedFile(upper));
    EXPECT_EQ(readFileBytes(dir.file("castle")), test::expectedConvertedFile(bare));
    EXPECT_EQ(readFileBytes(dir.file("ca.tqm")), notes);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"ca.tqm", "castle", "dup.TQM", "dup.tqm"}));
  }
}

// An output that holds this very conversion is not written again (same
// file, same times), and -n -v tells what writing would do.
TEST_F(PosixDriverRunTest, UpToDateOutputIsLeftUntouched) {
  const test::SampleLevel level = test::makeSampleLevel(64, 10, 1);
  put("a.tqm", level.parts);
  put("b.tqm", test::makeSampleLevel(64, 10, 2).parts);
  ASSERT_EQ(run({"-s", "_v", "a.tqm"}, "").exitStatus, 0);
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("a_v.tqm").c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(stat(dir.file("a_v.tqm").c_str(), &before), 0);
  writeFileBytes(dir.file("b_v.tqm"), test::expectedConvertedFile(test::makeSampleLevel(64, 10, 3)));

  const test::ProgramResult dry = run({"-n", "-v", "-s", "_v", "a.tqm", "b.tqm", "a.tqm"}, "");
  EXPECT_EQ(dry.err,
            "tqmconvert: a.tqm -> a_v.tqm (up to date)\n"
            "tqmconvert: b.tqm -> b_v.tqm (would be replaced)\n"
            "tqmconvert: a.tqm -> a_v.tqm (up to date)\n"
            "tqmconvert: 3 levels: 1 would convert, 2 up to date\n");
  const test::ProgramResult again = run({"-v", "-s", "_v", "a.tqm"}, "");
  EXPECT_EQ(again.out, loading("a.tqm") + kConverted);
  EXPECT_EQ(again.err, "tqmconvert: a.tqm -> a_v.tqm (up to date, left as it was)\n");
  struct stat after {};
  ASSERT_EQ(stat(dir.file("a_v.tqm").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(readFileBytes(dir.file("a_v.tqm")), test::expectedConvertedFile(level));
  std::filesystem::remove(dir.file("a_v.tqm"));
  EXPECT_EQ(run({"-n", "-v", "-s", "_v", "a.tqm"}, "").err, "tqmconvert: a.tqm -> a_v.tqm (would be a new file)\n");
}

TEST_F(DriverRunTest, AnswerIsWhatStandardInputHolds) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  struct Case {
    std::string name;
    std::string input;
    std::string out;
    int exitStatus;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      // Without a console nobody could confirm replacing the levels.
      {"no answer", "", kPrompt + "No answer was read; no level was converted.\n", 1, {"a.tqm"}},
      {"an empty line", "\n", kPrompt + kOverwrite + loading("a.tqm") + kConverted, 0, {"a.tqm"}},
      {"a NUL ends the answer",
       std::string("_a\0b\n", 5),
       kPrompt + loading("a.tqm") + kConverted,
       0,
       {"a.tqm", "a_a.tqm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVector source = put("a.tqm", level.parts);
    const test::ProgramResult result = run({"a.tqm"}, c.input);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(dir.entries(), c.entries);
    if (c.exitStatus != 0) {
      EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
    }
    std::filesystem::remove(dir.file("a_a.tqm"));
  }
}

// Standard input that cannot be read gives no answer, as one that ended
// does: nothing is replaced.
TEST_F(PosixDriverRunTest, UnreadableStandardInputIsNoAnswer) {
  const ByteVector source = put("a.tqm", test::makeSampleLevel(64).parts);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"closed", [] { close(0); }},
      {"a folder", [] { dup2(open(".", O_RDONLY | O_DIRECTORY), 0); }},
      {"open for writing only", [] { dup2(open("/dev/null", O_WRONLY), 0); }},
  };
  for (const auto& [name, setUp] : cases) {
    SCOPED_TRACE(name);
    test::ProgramOptions runOptions = options("");
    runOptions.inChild = setUp;
    const test::ProgramResult result = ConverterRunTest::run({"a.tqm"}, runOptions);
    EXPECT_EQ(result.out, kPrompt + "No answer was read; no level was converted.\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tqm"});
  }
}

TEST_F(DriverRunTest, EmptySuffixReplacesTheSourceOnce) {
  const test::SampleLevel level = test::makeSampleLevel(4000);
  put("castle.tqm", level.parts);
  const test::ProgramResult result = run({"castle.tqm", "castle.tqm"}, "\n");
  EXPECT_EQ(result.out, kPrompt + kOverwrite + loading("castle.tqm") + kConverted + loading("castle.tqm") +
                            "Level version is not 1.24.\n");
  EXPECT_EQ(readFileBytes(dir.file("castle.tqm")), test::expectedConvertedFile(level));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"castle.tqm"});
}

TEST_F(DriverRunTest, SuffixKeepsTheSourceSoTheSecondOccurrenceConvertsAgain) {
  const test::SampleLevel level = test::makeSampleLevel(4000);
  const ByteVector source = put("castle.tqm", level.parts);
  // A suffix keeps all of its 16 characters, spaces included.
  const std::string suffix = " sixteen chars!!";
  const test::ProgramResult result = run({"castle.tqm", "castle.tqm"}, suffix + "\r\n");
  EXPECT_EQ(result.out, kPrompt + loading("castle.tqm") + kConverted + loading("castle.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("castle.tqm")), source);
  EXPECT_EQ(readFileBytes(dir.file("castle" + suffix + ".tqm")), test::expectedConvertedFile(level));
}

TEST_F(DriverRunTest, LevelWithMegabytesOfTilesConverts) {
  const test::SampleLevel level = test::makeSampleLevel(2'000'000, 200, 5);
  put("big.tqm", level.parts);
  const test::ProgramResult result = run({"big.tqm"}, "_small\n");
  EXPECT_EQ(result.out, kPrompt + loading("big.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("big_small.tqm")), test::expectedConvertedFile(level));
}

// Names as people give them: accents, other scripts, an emoji, spaces, and a
// folder 300 characters deep. Every one converts with a suffix and in
// place, and standard output names it in UTF-8.
TEST_F(DriverRunTest, AnyNameConverts) {
  const test::SampleLevel level = test::makeSampleLevel(200, 10, 9);
  std::string deep;
  while (deep.size() < 300) deep += "a_rather_long_folder_name_" + std::to_string(deep.size()) + "/";
  std::filesystem::create_directories(dir.file(deep));
  for (const std::string& name : std::vector<std::string>{"castle.tqm", "château.tqm", "城.tqm", "крепость.tqm",
                                                          "🏰.tqm", "my castle.tqm", deep + "deep.tqm"}) {
    SCOPED_TRACE(name);
    const std::string stem = name.substr(0, name.size() - 4);
    put(name, level.parts);
    const test::ProgramResult beside = run({"-s", "_w", name}, "");
    EXPECT_EQ(beside.out, loading(name) + kConverted);
    EXPECT_EQ(beside.exitStatus, 0) << beside.err;
    EXPECT_EQ(readFileBytes(dir.file(stem + "_w.tqm")), test::expectedConvertedFile(level));
    const test::ProgramResult inPlace = run({"-i", name}, "");
    EXPECT_EQ(inPlace.out, loading(name) + kConverted);
    EXPECT_EQ(readFileBytes(dir.file(name)), test::expectedConvertedFile(level));
  }
}

// What only the Windows build does, run under wine (TQM_WINDOWS_EXE).
class WindowsRunTest : public DriverRunTest {
 protected:
  void SetUp() override {
    if (std::getenv("TQM_WINDOWS_EXE") == nullptr) GTEST_SKIP() << "for the Windows build";
  }
};

// cmd.exe and PowerShell hand "*.tqm" over as typed: the program expands it.
TEST_F(WindowsRunTest, WildcardsAreExpandedInNameOrder) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  put("b.tqm", level.parts);
  put("A.TQM", level.parts);
  writeFileBytes(dir.file("c.txt"), ByteVector{1});
  const test::ProgramResult result = ConverterRunTest::run({"-s", "_w", "*.tqm", "none*.tqm"}, options(""));
  EXPECT_EQ(result.out, loading("A.TQM") + kConverted + loading("b.tqm") + kConverted + loading("none*.tqm") +
                            "Failed to load file: none*.tqm\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"A.TQM", "A_w.tqm", "b.tqm", "b_w.tqm", "c.txt"}));
}

// A wildcard in a folder given with either separator, "?" for one
// character however many bytes, case ignored beyond ASCII, and -r on a
// folder written with a separator at its end.
TEST_F(WindowsRunTest, WildcardsInFoldersAndBeyondAscii) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  std::filesystem::create_directory(dir.file("sub"));
  put("sub/café.tqm", level.parts);
  put("sub/Äpfel.tqm", level.parts);
  const std::string dry = "Converting...\nDry run: the level would convert; nothing was written.\n";
  for (const std::string pattern : {"sub\\*.tqm", "sub/*.tqm"}) {
    SCOPED_TRACE(pattern);
    const test::ProgramResult result = ConverterRunTest::run({"-n", pattern}, options(""));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("café.tqm\n" + dry), std::string::npos) << result.out;
  }
  const test::ProgramResult oneCharacter = ConverterRunTest::run({"-n", "sub\\caf?.tqm", "sub\\äPF*.TQM"}, options(""));
  EXPECT_EQ(oneCharacter.exitStatus, 0) << oneCharacter.out;
  EXPECT_EQ(oneCharacter.out.find("Failed"), std::string::npos) << oneCharacter.out;
  const test::ProgramResult walked = ConverterRunTest::run({"-n", "-r", "sub\\"}, options(""));
  EXPECT_EQ(walked.exitStatus, 0) << walked.err;
  EXPECT_NE(walked.out.find("café.tqm"), std::string::npos) << walked.out;
}

// -o and --files-from on Windows: outputs in a folder of their own (made
// as needed, the levels untouched), and a list with CR LF line ends.
TEST_F(WindowsRunTest, OutputFolderAndFileList) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  const ByteVector source = put("a.tqm", level.parts);
  put("b.tqm", level.parts);
  writeFileBytes(dir.file("list.txt"), [] {
    const std::string list = "a.tqm\r\nb.tqm\r\n";
    return ByteVector(list.begin(), list.end());
  }());
  const test::ProgramResult result =
      ConverterRunTest::run({"-o", "out\\new", "-s", "_w", "--files-from=list.txt"}, options(""));
  EXPECT_EQ(result.out, loading("a.tqm") + kConverted + loading("b.tqm") + kConverted);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFileBytes(dir.file("out/new/a_w.tqm")), test::expectedConvertedFile(level));
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
}

// What a Windows user types: /? for the usage, a device for the folder of
// outputs, a | in the suffix (no Windows file name holds it), a UTF-16 list
// as PowerShell writes it.
TEST_F(WindowsRunTest, WindowsWaysAreUnderstood) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  put("a.tqm", level.parts);
  const test::ProgramResult help = ConverterRunTest::run({"/?"}, options(""));
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
  for (const std::string device : {"NUL", "aux"}) {
    const test::ProgramResult result = ConverterRunTest::run({"-o", device, "a.tqm"}, options(""));
    EXPECT_EQ(result.exitStatus, 2) << device;
  }
  const test::ProgramResult bar = ConverterRunTest::run({"-s", "a|b", "a.tqm"}, options(""));
  EXPECT_EQ(bar.exitStatus, 2);
  const test::ProgramResult asked = ConverterRunTest::run({"a.tqm"}, options("a|b\n"));
  EXPECT_NE(asked.out.find("Filename is not allowed to include any of the characters:"), std::string::npos);
  EXPECT_EQ(asked.exitStatus, 1);
  ByteVector list = {0xFF, 0xFE};
  for (const char c : std::string("a.tqm\r\n")) list.insert(list.end(), {static_cast<std::uint8_t>(c), 0});
  writeFileBytes(dir.file("list.txt"), list);
  const test::ProgramResult listed = ConverterRunTest::run({"-n", "-s", "_w", "--files-from=list.txt"}, options(""));
  EXPECT_EQ(listed.exitStatus, 0) << listed.err;
  EXPECT_NE(listed.out.find(loading("a.tqm")), std::string::npos);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.tqm", "list.txt"}));
}

// A map of tiles drawn as others as a Windows editor saves it (a byte-order
// mark, CR LF) reaches the conversion as on Linux.
TEST_F(WindowsRunTest, TileMapFromAWindowsEditor) {
  test::SampleLevel level = test::makeSampleLevel(64);
  level.refs[10] = 2000;  // no 1.23 number with 10 upper tiles
  test::packStreams(level);
  put("gap.tqm", level.parts);
  const std::string map = "\xEF\xBB\xBF# doors\r\n2000=12\r\n";
  writeFileBytes(dir.file("doors.map"), ByteVector(map.begin(), map.end()));
  const test::ProgramResult result =
      ConverterRunTest::run({"--map-file=doors.map", "-s", "_w", "gap.tqm"}, options(""));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFileBytes(dir.file("gap_w.tqm")), test::expectedConvertedFile(level, {{2000, 12}}));
}

// Wine keeps a file's DOS attributes in the extended attribute
// user.DOSATTRIB ("0x2" for hidden).
TEST_F(WindowsRunTest, HiddenLevelStaysHidden) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  put("hidden.tqm", level.parts);
  const std::string hidden = "0x2";
  if (setxattr(dir.file("hidden.tqm").c_str(), "user.DOSATTRIB", hidden.data(), hidden.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  const test::ProgramResult result = ConverterRunTest::run({"-i", "hidden.tqm"}, options(""));
  EXPECT_EQ(result.out, loading("hidden.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("hidden.tqm")), test::expectedConvertedFile(level));
  std::string attributes(32, '\0');
  const ssize_t length =
      getxattr(dir.file("hidden.tqm").c_str(), "user.DOSATTRIB", attributes.data(), attributes.size());
  ASSERT_GT(length, 0);
  EXPECT_NE(std::stoul(attributes.substr(0, static_cast<std::size_t>(length)), nullptr, 16) & 0x2, 0u);
}

// Levels converted several at a time give exactly what converting them one
// at a time gives: the same lines, the same status, the same files.
class ParallelBatchTest : public test::ConverterRunTest {
 protected:
  struct Outcome {
    test::ProgramResult result;
    std::map<std::string, ByteVector> files;
  };

  // Lays out the tricky folder afresh, runs the batch and collects the folder.
  Outcome runBatch(const std::vector<std::string>& args, const std::string& input) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    // a_o.tqm, a's output with the suffix "_o", is a link to y.tqm, which
    // does not exist yet: a's conversion creates it.
    std::filesystem::create_symlink("y.tqm", dir.file("a_o.tqm"));
    std::filesystem::create_directories(dir.file("sub"));
    for (const std::string name : {"l0", "l1", "l2", "l3", "l4", "l5"}) {
      put(name + ".tqm", test::makeSampleLevel(3000, 10, static_cast<std::uint32_t>(20 + name[1])).parts);
    }
    test::SampleLevel gap = test::makeSampleLevel(3000, 10, 40);
    gap.refs[2999] = 2000;
    test::packStreams(gap);
    put("gap.tqm", gap.parts);
    put("sub/deep.tqm", test::makeSampleLevel(3000, 10, 41).parts);
    put("a.tqm", test::makeSampleLevel(3000, 10, 43).parts);
    std::filesystem::create_symlink("l0.tqm", dir.file("link_to_l0.tqm"));
    std::filesystem::create_directory_symlink("sub", dir.file("sublink"));
    std::filesystem::create_hard_link(dir.file("l1.tqm"), dir.file("hard_l1.tqm"));
    // l2's output with the suffix "_x" is l2_x.tqm, which is also an argument.
    put("l2_x.tqm", test::makeSampleLevel(3000, 10, 42).parts);
    std::filesystem::remove(dir.file("l2_x.tqm"));

    Outcome outcome;
    outcome.result = run(args, options(input));
    outcome.files = test::regularFilesBelow(dir.path());
    return outcome;
  }

  void expectSameAsOneAtATime(std::vector<std::string> args, const std::string& input) {
    const Outcome one = runBatch(
        [&] {
          auto a = args;
          a.insert(a.begin(), "-j1");
          return a;
        }(),
        input);
    for (const std::string jobs : {"-j2", "-j4", "-j16"}) {
      SCOPED_TRACE(jobs);
      std::vector<std::string> withJobs = args;
      withJobs.insert(withJobs.begin(), jobs);
      const Outcome many = runBatch(withJobs, input);
      EXPECT_EQ(many.result.out, one.result.out);
      EXPECT_EQ(many.result.err, one.result.err);
      EXPECT_EQ(many.result.exitStatus, one.result.exitStatus);
      EXPECT_EQ(many.files, one.files);
    }
  }
};

TEST_F(ParallelBatchTest, InPlaceBatchWithTheSameFileUnderSeveralNames) {
  // Replaced in place: the second occurrence of each level, under any of its
  // names, finds a 1.23 level.
  const std::vector<std::string> args = {"l0.tqm",           "link_to_l0.tqm", "l1.tqm",           "missing.tqm",
                                         "hard_l1.tqm",      "gap.tqm",        "sub/../l3.tqm",    "l3.tqm",
                                         "sublink/deep.tqm", "sub/deep.tqm",   "sublink/deep.tqm", "l0.tqm"};
  expectSameAsOneAtATime(args, "\n");
  // Each file converts once, whatever name reaches it first; a hard link
  // keeps the old level, as the replaced name is given to a new file.
  const Outcome outcome = runBatch(args, "\n");
  const std::string old = "Level version is not 1.24.\n";
  EXPECT_EQ(outcome.result.out,
            kPrompt + kOverwrite + loading("l0.tqm") + kConverted + loading("link_to_l0.tqm") + old +
                loading("l1.tqm") + kConverted + loading("missing.tqm") + "Failed to load file: missing.tqm\n" +
                loading("hard_l1.tqm") + kConverted + loading("gap.tqm") +
                "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n" + loading("sub/../l3.tqm") +
                kConverted + loading("l3.tqm") + old + loading("sublink/deep.tqm") + kConverted +
                loading("sub/deep.tqm") + old + loading("sublink/deep.tqm") + old + loading("l0.tqm") + old);
}

TEST_F(ParallelBatchTest, SuffixBatchWhereAnOutputIsAnotherArgument) {
  // l2.tqm writes l2_x.tqm, which is converted later in the batch, and
  // sub/../l4.tqm and l4.tqm share one output.
  const std::vector<std::string> args = {"l2.tqm",        "l0.tqm", "l2_x.tqm",       "gap.tqm", "missing.tqm",
                                         "sub/../l4.tqm", "l4.tqm", "link_to_l0.tqm", "l5.tqm"};
  expectSameAsOneAtATime(args, "_x\n");
  const Outcome outcome = runBatch(args, "_x\n");
  // l2_x.tqm was read after l2.tqm had written it: a 1.23 level by then.
  EXPECT_NE(outcome.result.out.find(loading("l2_x.tqm") + "Level version is not 1.24.\n"), std::string::npos);
}

TEST_F(ParallelBatchTest, DanglingLinkToALaterLevelOrdersTheTwo) {
  expectSameAsOneAtATime({"-s", "_o", "--", "a.tqm", "l1.tqm", "l3.tqm", "y.tqm"}, "");
  const Outcome outcome = runBatch({"-s", "_o", "a.tqm", "l1.tqm", "l3.tqm", "y.tqm"}, "");
  // y.tqm is a's conversion by its turn. (Wine writes over a dangling Unix
  // link instead of through it, as Windows has no such links.)
  if (std::getenv("TQM_WINDOWS_EXE") != nullptr) return;
  EXPECT_NE(outcome.result.out.find(loading("y.tqm") + "Level version is not 1.24.\n"), std::string::npos);
}

// A collection in folders, walked with -r: mixed-case extensions, a link to
// a folder and a link to a level (neither followed), a file that is not a
// level, a refused level and a 1.23 level.
class CollectionTest : public test::ConverterRunTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("maps/forest"));
    for (const std::string name : {"maps/b.tqm", "maps/A.TQM", "maps/forest/castle.Tqm"}) {
      put(name, test::makeSampleLevel(300, 10, static_cast<std::uint32_t>(name.size())).parts);
    }
    test::SampleLevel gap = test::makeSampleLevel(300, 10, 30);
    gap.refs[7] = 2000;
    test::packStreams(gap);
    put("maps/forest/gap.tqm", gap.parts);
    test::SampleLevel old = test::makeSampleLevel(300, 10, 31);
    old.parts.version = 514;
    put("maps/old.tqm", old.parts);
    writeFileBytes(dir.file("maps/notes.txt"), ByteVector{'h', 'i'});
    std::filesystem::create_directory_symlink("forest", dir.file("maps/zlink"));
    std::filesystem::create_symlink("forest/castle.Tqm", dir.file("maps/z_file_link.tqm"));
  }

  std::map<std::string, ByteVector> files() const { return test::regularFilesBelow(dir.path()); }

  const std::string refused = "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n";
  const std::string old = "Level version is not 1.24.\n";
  const std::string gapCause =
      "tqmconvert: maps/forest/gap.tqm: uses tile 2000, which has no 1.23 number (1 reference); this level may use "
      "tiles 0 to 1013 and 4086 to 4095 (its upper tile count is 10)\n";
  const std::string oldCause = "tqmconvert: maps/old.tqm: is a 1.23 level already\n";
};

TEST_F(CollectionTest, WalksInNameOrderAndGivesTheSameAtEveryJobCount) {
  const std::string out = loading("maps/A.TQM") + kConverted + loading("maps/b.tqm") + kConverted +
                          loading("maps/forest/castle.Tqm") + kConverted + loading("maps/forest/gap.tqm") + refused +
                          loading("maps/old.tqm") + old;
  const std::map<std::string, ByteVector> before = files();
  std::optional<std::map<std::string, ByteVector>> written;
  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    for (const auto& [name, bytes] : files()) {
      if (!before.contains(name)) std::filesystem::remove(dir.file(name));
    }
    const test::ProgramResult result = run({jobs, "-r", "-s", "_v123", "maps"}, options(""));
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err,
              gapCause + oldCause + "tqmconvert: 5 levels: 3 converted, 1 already 1.23, 1 refused for tiles\n");
    EXPECT_EQ(result.exitStatus, 1);
    if (!written) written = files();
    EXPECT_TRUE(files() == *written);
  }
  for (const std::string name : {"maps/A_v123.tqm", "maps/b_v123.tqm", "maps/forest/castle_v123.tqm"}) {
    EXPECT_TRUE(written->contains(name)) << name;
  }
  EXPECT_EQ(written->size(), before.size() + 3);

  // Without the refused level, a second run over the outputs succeeds and
  // writes no new file: castle_v123.tqm is a 1.23 level as a source.
  std::filesystem::remove(dir.file("maps/forest/gap.tqm"));
  const std::map<std::string, ByteVector> afterFirst = files();
  const test::ProgramResult again = run({"-r", "-s", "_v123", "maps"}, options(""));
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_TRUE(files() == afterFirst);
  EXPECT_TRUE(again.err.ends_with("tqmconvert: 7 levels: 3 up to date, 4 already 1.23\n")) << again.err;
}

// -o: the collection stays as it is and its outputs go into a folder of
// their own, mirroring the tree; a folder of outputs inside the tree is not
// walked; two levels that meet at one output: the first keeps it.
TEST_F(CollectionTest, OutputFolderMirrorsTheTreeAndLeavesTheSourcesAlone) {
  const std::map<std::string, ByteVector> before = files();
  std::optional<std::string> firstOut;
  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dir.file("maps/out"));
    const test::ProgramResult result = run({jobs, "-r", "-o", "maps/out", "-s", "_v", "maps"}, options(""));
    EXPECT_EQ(result.exitStatus, 1) << result.err;  // the refused level
    if (!firstOut) firstOut = result.out;
    EXPECT_EQ(result.out, *firstOut);
    for (const auto& [name, bytes] : before) EXPECT_EQ(readFileBytes(dir.file(name)), bytes) << name;
    for (const std::string name : {"maps/out/A_v.tqm", "maps/out/b_v.tqm", "maps/out/forest/castle_v.tqm"}) {
      EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("maps/out/forest/gap_v.tqm")));
    EXPECT_EQ(readFileBytes(dir.file("maps/out/b_v.tqm")),
              test::expectedConvertedFile(test::makeSampleLevel(300, 10, 10)));
  }
  // Again, with the outputs inside the walked tree and under their own
  // names: they are not walked, and nothing is written twice.
  const test::ProgramResult again = run({"-r", "-o", "maps/out", "maps"}, options(""));
  EXPECT_EQ(again.out.find("maps/out/A_v.tqm"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.file("maps/out/A.TQM")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("maps/out/out")));
  // Two levels named with one file name: the first keeps the output.
  const test::ProgramResult meeting =
      run({"-o", "flat", "maps/b.tqm", "maps/forest/castle.Tqm", "maps/b.tqm"}, options(""));
  EXPECT_EQ(meeting.out, loading("maps/b.tqm") + kConverted + loading("maps/forest/castle.Tqm") + kConverted +
                             loading("maps/b.tqm") +
                             "Output file is the output of an earlier level and was not written: flat/b.tqm\n");
  EXPECT_EQ(meeting.exitStatus, 1);
  // A folder of outputs that is the levels' own folder never replaces them.
  const test::ProgramResult own = run({"-o", "maps", "maps/b.tqm"}, options(""));
  EXPECT_EQ(own.out,
            loading("maps/b.tqm") + "Converting...\nOutput file is a 1.24 level and was not replaced: maps/b.tqm\n");
  EXPECT_EQ(readFileBytes(dir.file("maps/b.tqm")), before.at("maps/b.tqm"));
}

// A walk changes no file outside the folders it was given: a link inside
// to a level elsewhere is skipped (-v says so), while a link named on the
// command line is followed.
TEST_F(CollectionTest, WalkNeverFollowsLinksOutOfItsFolder) {
  std::filesystem::create_directory(dir.file("B"));
  std::filesystem::create_symlink("../maps/b.tqm", dir.file("B/link.tqm"));
  std::filesystem::create_symlink("nowhere.tqm", dir.file("B/dangling.tqm"));
  std::filesystem::create_symlink("loop.tqm", dir.file("B/loop.tqm"));
  const ByteVector level = readFileBytes(dir.file("maps/b.tqm"));
  const test::ProgramResult walked = run({"-r", "-i", "-v", "B"}, options(""));
  EXPECT_EQ(walked.out, "");
  EXPECT_EQ(walked.err,
            "tqmconvert: B/dangling.tqm: is a link, which a walk does not follow\n"
            "tqmconvert: B/link.tqm: is a link, which a walk does not follow\n"
            "tqmconvert: B/loop.tqm: is a link, which a walk does not follow\n");
  EXPECT_EQ(walked.exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("maps/b.tqm")), level);
  const test::ProgramResult named = run({"-r", "-i", "-v", "B/link.tqm"}, options(""));
  EXPECT_EQ(named.out, loading("B/link.tqm") + kConverted);
  EXPECT_EQ(named.err, "tqmconvert: B/link.tqm -> B/../maps/b.tqm\n");
  EXPECT_NE(readFileBytes(dir.file("maps/b.tqm")), level);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("B/link.tqm")));
}

TEST_F(CollectionTest, QuietVerboseAndTheSummary) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  };
  const std::string fourLevels = "tqmconvert: 4 levels: 2 converted, 1 already 1.23, 1 refused for tiles\n";
  const std::vector<std::string> some = {"maps/A.TQM", "maps/forest/gap.tqm", "maps/old.tqm", "maps/b.tqm"};
  const auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), some.begin(), some.end());
    return options;
  };
  const std::vector<Case> cases = {
      // Only the failed level's lines; its cause; no line for a 1.23 level.
      {with({"-q", "-s", "_x"}), "", loading("maps/forest/gap.tqm") + refused, gapCause + fourLevels},
      {with({"-q", "-n"}), "", loading("maps/forest/gap.tqm") + refused,
       gapCause + "tqmconvert: 4 levels: 2 would convert, 1 already 1.23, 1 refused for tiles\n"},
      // One level: no summary.
      {{"-s", "_x", "maps/b.tqm"}, "", loading("maps/b.tqm") + kConverted, ""},
      // The dialogue's output stays as it is.
      {{"maps/b.tqm", "maps/old.tqm"},
       "_y\n",
       kPrompt + loading("maps/b.tqm") + kConverted + loading("maps/old.tqm") + old,
       oldCause},
      {with({"-v", "-i"}), "",
       loading("maps/A.TQM") + kConverted + loading("maps/forest/gap.tqm") + refused + loading("maps/old.tqm") + old +
           loading("maps/b.tqm") + kConverted,
       "tqmconvert: maps/A.TQM -> maps/A.TQM\n" + gapCause + oldCause + "tqmconvert: maps/b.tqm -> maps/b.tqm\n" +
           fourLevels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ProgramResult result = run(c.args, options(c.input));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.input.empty() ? 1 - static_cast<int>(c.err.empty()) : 0);
  }
}

TEST_F(CollectionTest, UnreadableFolderIsReportedAndTheBatchGoesOn) {
  if (geteuid() == 0) {
    // Root reads any folder: the run is made as another user.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    chmod(dir.path().c_str(), 0777);
  }
  chmod(dir.file("maps/forest").c_str(), 0);
  test::ProgramOptions runOptions = options("");
  if (geteuid() == 0) runOptions.user = 65534;
  const test::ProgramResult result = run({"-r", "-q", "-n", "maps"}, runOptions);
  chmod(dir.file("maps/forest").c_str(), 0777);
  EXPECT_EQ(result.out, "");
  // Nor is the link into it taken.
  EXPECT_EQ(result.err,
            "tqmconvert: maps/forest: Permission denied\n"
            "tqmconvert: 3 levels: 2 would convert, 1 already 1.23, 1 folder not read\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// The command line: what each argument list prints, returns and leaves on
// disk. The levels: good.tqm converts, gap.tqm is refused.
class OptionsRunTest : public test::ConverterRunTest {
 protected:
  void SetUp() override {
    good = put("good.tqm", goodLevel.parts);
    test::SampleLevel gapLevel = test::makeSampleLevel(64, 10, 8);
    gapLevel.refs[3] = 2000;
    test::packStreams(gapLevel);
    gap = put("gap.tqm", gapLevel.parts);
  }

  const test::SampleLevel goodLevel = test::makeSampleLevel(64, 10, 7);
  ByteVector good;
  ByteVector gap;
};

TEST_F(OptionsRunTest, EachArgumentListDoesWhatItSays) {
  const std::string hint = "Try 'tqmconvert --help' for more information.\n";
  const std::string refused = "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n";
  const std::string dryRunOk = "Converting...\nDry run: the level would convert; nothing was written.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string errStart;  // standard error begins with this
    int exitStatus;
    std::vector<std::string> entries;  // the folder afterwards
    bool goodReplaced = false;
  };
  const std::vector<std::string> untouched = {"gap.tqm", "good.tqm"};
  const std::vector<Case> cases = {
      {{"-s", "_v123", "good.tqm"}, loading("good.tqm") + kConverted, "", 0, {"gap.tqm", "good.tqm", "good_v123.tqm"}},
      {{"good.tqm", "--suffix=_v", "gap.tqm"},
       loading("good.tqm") + kConverted + loading("gap.tqm") + refused,
       "tqmconvert: gap.tqm: uses tile 2000",
       1,
       {"gap.tqm", "good.tqm", "good_v.tqm"}},
      {{"-i", "good.tqm"}, loading("good.tqm") + kConverted, "", 0, untouched, true},
      {{"-n", "good.tqm", "gap.tqm"},
       loading("good.tqm") + dryRunOk + loading("gap.tqm") + refused,
       "tqmconvert: gap.tqm: uses tile 2000",
       1,
       untouched},
      {{"-n", "-i", "good.tqm"}, loading("good.tqm") + dryRunOk, "", 0, untouched},
      {{"-n", "-s", "_x", "good.tqm", "missing.tqm"},
       loading("good.tqm") + dryRunOk + loading("missing.tqm") + "Failed to load file: missing.tqm\n",
       "tqmconvert: missing.tqm: ",
       1,
       untouched},
      {{"-j", "1", "-s", "_x", "--", "good.tqm"},
       loading("good.tqm") + kConverted,
       "",
       0,
       {"gap.tqm", "good.tqm", "good_x.tqm"}},
      {{"--help"}, usageText(), "", 0, untouched},
      {{"good.tqm", "-h"}, usageText(), "", 0, untouched},
      {{"-V"}, versionText(), "", 0, untouched},
      {{"--bogus", "good.tqm"}, "", "tqmconvert: unrecognized option '--bogus'\n" + hint, 2, untouched},
      {{"-s", "a?b", "good.tqm"}, "", "tqmconvert: suffix 'a?b' may not hold", 2, untouched},
      {{"-j", "0", "good.tqm"}, "", "tqmconvert: invalid number of jobs '0' (1 to 1024)\n" + hint, 2, untouched},
      {{"-i"}, "", "tqmconvert: no level named\n" + hint, 2, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Standard input is never read with these options.
    const test::ProgramResult result = run(c.args, options("_unread\n"));
    EXPECT_EQ(result.out, c.out);
    EXPECT_TRUE(result.err.starts_with(c.errStart)) << result.err;
    if (c.errStart.empty()) {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(dir.entries(), c.entries);
    EXPECT_EQ(readFileBytes(dir.file("good.tqm")), c.goodReplaced ? test::expectedConvertedFile(goodLevel) : good);
    EXPECT_EQ(readFileBytes(dir.file("gap.tqm")), gap);
    for (const std::string& name : dir.entries()) {
      if (name != "good.tqm" && name != "gap.tqm") std::filesystem::remove(dir.file(name));
    }
    writeFileBytes(dir.file("good.tqm"), good);
  }
}

// -c: a filter, bytes in and bytes out, with nothing else on standard
// output; a refused level gives nothing there, its cause and status 1.
TEST_F(DriverRunTest, StdoutConvertsOneLevelThroughAPipe) {
  const test::SampleLevel level = test::makeSampleLevel(300, 10, 5);
  const ByteVector source = put("a.tqm", level.parts);
  const std::string expected = [&] {
    const ByteVector bytes = test::expectedConvertedFile(level);
    return std::string(bytes.begin(), bytes.end());
  }();
  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const test::ProgramResult piped = run({jobs, "-c"}, std::string(source.begin(), source.end()));
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.exitStatus, 0);
    const test::ProgramResult named = run({"--stdout", jobs, "a.tqm"}, "");
    EXPECT_EQ(named.out, expected);
    EXPECT_EQ(named.exitStatus, 0);
  }
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tqm"});

  test::SampleLevel gap = level;
  gap.refs[3] = 2000;
  test::packStreams(gap);
  const ByteVector refused = test::buildLevelFile(gap.parts);
  const test::ProgramResult refusal = run({"-c"}, std::string(refused.begin(), refused.end()));
  EXPECT_EQ(refusal.out, "");
  EXPECT_TRUE(refusal.err.starts_with("tqmconvert: (standard input): uses tile 2000")) << refusal.err;
  EXPECT_EQ(refusal.exitStatus, 1);
  const test::ProgramResult text = run({"-c"}, "notes\n");
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            "tqmconvert: (standard input): is not a level file: at 6 bytes it is too short to hold a "
            "level header (262 bytes)\n");
  EXPECT_EQ(text.exitStatus, 1);
  // One level only, and nothing of the batch's options.
  EXPECT_EQ(run({"-c", "a.tqm", "b.tqm"}, "").exitStatus, 2);
  EXPECT_EQ(run({"-c", "-s", "_x"}, "").exitStatus, 2);
}

// --files-from: levels named in a list, in its order, as if named on the
// command line; with -0 any name works, line breaks included. A name in
// the list that is missing is a failed level.
TEST_F(PosixDriverRunTest, FilesFromListsLevelsInTheirOrder) {
  const test::SampleLevel level = test::makeSampleLevel(64, 10, 1);
  put("with space.tqm", level.parts);
  put("line\nbreak.tqm", level.parts);
  put("b.tqm", level.parts);
  writeFileBytes(dir.file("list0"), [] {
    const std::string list =
        std::string("b.tqm") + '\0' + "line\nbreak.tqm" + '\0' + "missing.tqm" + '\0' + "with space.tqm" + '\0';
    return ByteVector(list.begin(), list.end());
  }());
  const std::string lines = loading("b.tqm") + kConverted + loading("line\nbreak.tqm") + kConverted +
                            loading("missing.tqm") + "Failed to load file: missing.tqm\n" + loading("with space.tqm") +
                            kConverted;
  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    for (const std::string& name : dir.entries()) {
      if (name.ends_with("_l.tqm")) std::filesystem::remove(dir.file(name));
    }
    const test::ProgramResult fromFile = run({jobs, "-s", "_l", "--files-from", "list0", "-0"}, "");
    EXPECT_EQ(fromFile.out, lines);
    EXPECT_EQ(fromFile.err,
              "tqmconvert: missing.tqm: No such file or directory\n"
              "tqmconvert: 4 levels: 3 converted, 1 could not be read\n");
    EXPECT_EQ(fromFile.exitStatus, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("line\nbreak_l.tqm")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("with space_l.tqm")));
  }
  // One a line from standard input, a carriage return dropped, after the
  // levels on the command line.
  const test::ProgramResult fromInput = run({"-n", "b.tqm", "--files-from=-"}, "with space.tqm\r\n\nb.tqm\n");
  EXPECT_EQ(fromInput.out,
            loading("b.tqm") + "Converting...\nDry run: the level would convert; nothing was written.\n" +
                loading("with space.tqm") + "Converting...\nDry run: the level would convert; nothing was written.\n" +
                loading("b.tqm") + "Converting...\nDry run: the level would convert; nothing was written.\n");
  EXPECT_EQ(fromInput.exitStatus, 0);
  // The question would read standard input too; a list that cannot be read
  // converts nothing.
  EXPECT_EQ(run({"--files-from=-"}, "b.tqm\n").exitStatus, 2);
  const test::ProgramResult noList = run({"-s", "_z", "--files-from=nolist"}, "");
  EXPECT_EQ(noList.err, "tqmconvert: nolist: No such file or directory\n");
  EXPECT_EQ(noList.exitStatus, 1);
}

// -t checks levels without writing: a line for each that fails, quiet for
// the sound ones unless -v, status 1 if any failed, at every -j.
TEST_F(DriverRunTest, TestChecksLevelsAndWritesNothing) {
  const test::SampleLevel level = test::makeSampleLevel(300, 10, 3);
  // The converted level is a sound 1.23 level; the builder's 1.24 levels
  // keep a made-up checksum.
  writeFileBytes(dir.file("sound.tqm"), test::expectedConvertedFile(level));
  put("madeup.tqm", level.parts);
  writeFileBytes(dir.file("notes.tqm"), ByteVector{'h', 'i', '\n'});
  const auto entries = dir.entries();
  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const test::ProgramResult result = run({jobs, "-t", "sound.tqm", "madeup.tqm", "notes.tqm"}, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(
        result.err,
        "tqmconvert: madeup.tqm: its stored checksum 0x12345678 is not the CRC-32 of its streams (0x" +
            [&] {
              ByteVector streams;
              for (const ByteVector& stream : level.parts.packed) {
                streams.insert(streams.end(), stream.begin(), stream.end());
              }
              char text[16];
              std::snprintf(text, sizeof text, "%08X", test::crc32Of(streams));
              return std::string(text);
            }() +
            ")\n"
            "tqmconvert: notes.tqm: is not a level file: at 3 bytes it is too short to hold a level header (262 "
            "bytes)\n"
            "tqmconvert: 3 levels: 1 sound, 1 damaged, 1 not a level\n");
    EXPECT_EQ(result.exitStatus, 1);
  }
  const test::ProgramResult verbose = run({"-t", "-v", "sound.tqm"}, "");
  EXPECT_EQ(verbose.err, "tqmconvert: sound.tqm: OK\n");
  EXPECT_EQ(verbose.exitStatus, 0);
  EXPECT_EQ(dir.entries(), entries);
  EXPECT_EQ(run({"-t", "-s", "_x", "sound.tqm"}, "").exitStatus, 2);
}

// -l lists what each level is and what converting it would give, writes
// nothing, and with -v gives a tile refusal whole.
TEST_F(DriverRunTest, ListSaysWhatEachLevelIsAndWouldGive) {
  test::SampleLevel level = test::makeSampleLevel(300, 10, 3);
  level.refs.assign(level.refs.size(), 7);
  level.refs[0] = 4090;
  test::packStreams(level);
  put("good.tqm", level.parts);
  test::SampleLevel gap = level;
  // Whole blocks of four references.
  for (const std::int16_t tile : {1500, 2000, 3000, 1014, 4085, 2000, 7, 7}) gap.refs.push_back(tile);
  test::packStreams(gap);
  const ByteVector gapBytes = put("gap.tqm", gap.parts);
  writeFileBytes(dir.file("old.tqm"), test::expectedConvertedFile(level));
  writeFileBytes(dir.file("notes.tqm"), ByteVector{'h', 'i', '\n'});
  const auto entries = dir.entries();
  const std::string good = std::to_string(readFileBytes(dir.file("good.tqm")).size());
  const std::string old = std::to_string(readFileBytes(dir.file("old.tqm")).size());
  const auto pad = [](const std::string& text, std::size_t width) {
    return std::string(width - text.size(), ' ') + text + " ";
  };
  const std::string rows = "version        size upper tiles  outcome, level\n" + pad("1.24", 7) + pad(good, 11) +
                           pad("10", 5) + pad("2", 5) + " converts, good.tqm\n" + pad("1.24", 7) +
                           pad(std::to_string(gapBytes.size()), 11) + pad("10", 5) + pad("7", 5) +
                           " 5 tiles have no 1.23 number, gap.tqm\n";
  const std::string detail =
      "        tiles with no 1.23 number: 1014 (1 reference) 1500 (1 reference) 2000 (2 references) 3000 (1 "
      "reference) 4085 (1 reference); this level may use tiles 0 to 1013 and 4086 to 4095\n";
  const std::string rest = pad("1.23", 7) + pad(old, 11) + pad("10", 5) + pad("2", 5) + " 1.23 already, old.tqm\n" +
                           pad("-", 7) + pad("3", 11) + pad("-", 5) + pad("-", 5) + " not a level file, notes.tqm\n";
  for (const std::string jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const test::ProgramResult list = run({jobs, "-l", "good.tqm", "gap.tqm", "old.tqm", "notes.tqm"}, "");
    EXPECT_TRUE(list.out.starts_with(rows + rest)) << list.out;
    EXPECT_NE(list.out.find("4 levels: 1 convert, 1 already 1.23, 2 refused\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.exitStatus, 1);
  }
  const test::ProgramResult verbose = run({"-l", "-v", "good.tqm", "gap.tqm"}, "");
  EXPECT_TRUE(verbose.out.starts_with(rows + detail)) << verbose.out;
  EXPECT_EQ(dir.entries(), entries);
}

// Each line of a --json report, parsed.
std::vector<nlohmann::json> jsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the last line has no line end";
    if (end == std::string::npos) break;
    lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

// --json: standard output holds one object a level and a summary, with a
// conversion, -n, -l and -t, at every -j; a tile refusal lists every tile.
TEST_F(DriverRunTest, JsonReportHoldsEveryLevelAndTheSummary) {
  test::SampleLevel level = test::makeSampleLevel(300, 10, 3);
  put("good.tqm", level.parts);
  test::SampleLevel gap = level;
  for (const std::int16_t tile : {1500, 2000, 3000, 1014, 4085, 2000, 7, 7}) gap.refs.push_back(tile);
  test::packStreams(gap);
  put("gap.tqm", gap.parts);
  writeFileBytes(dir.file("old.tqm"), test::expectedConvertedFile(level));
  writeFileBytes(dir.file("notes.tqm"), ByteVector{'h', 'i', '\n'});
  const std::vector<std::string> names = {"good.tqm", "gap.tqm", "old.tqm", "notes.tqm", "missing.tqm"};
  struct Case {
    std::vector<std::string> options;
    std::string mode;
    std::vector<std::string> outcomes;
  };
  const std::vector<Case> cases = {
      {{"-n", "-s", "_x"},
       "dry_run",
       {"converted", "tiles_without_number", "already_1_23", "not_a_level", "cannot_open"}},
      {{"-l"}, "list", {"converted", "tiles_without_number", "already_1_23", "not_a_level", "cannot_open"}},
      {{"-t"}, "test", {"damaged", "damaged", "sound", "not_a_level", "cannot_open"}},
      {{"-s", "_x"}, "convert", {"converted", "tiles_without_number", "already_1_23", "not_a_level", "cannot_open"}},
  };
  for (const Case& c : cases) {
    for (const std::string jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(c.mode + jobs);
      std::filesystem::remove(dir.file("good_x.tqm"));
      std::vector<std::string> args = {jobs, "--json"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), names.begin(), names.end());
      const test::ProgramResult result = run(args, "");
      const std::vector<nlohmann::json> lines = jsonLines(result.out);
      ASSERT_EQ(lines.size(), names.size() + 1) << result.out;
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[i]["path"], names[i]);
        EXPECT_EQ(lines[i]["outcome"], c.outcomes[i]) << lines[i];
        EXPECT_EQ(lines[i].contains("cause"), c.outcomes[i] != "converted" && c.outcomes[i] != "sound") << lines[i];
      }
      EXPECT_EQ(lines[0]["version"], "1.24");
      EXPECT_EQ(lines[2]["version"], "1.23");
      EXPECT_TRUE(lines[3]["version"].is_null());
      if (c.mode == "convert" || c.mode == "dry_run") {
        EXPECT_EQ(lines[0]["output"], "good_x.tqm");
      }
      if (c.mode == "list") {
        EXPECT_EQ(lines[0]["upper_tiles"], 10);
        std::set<int> tiles;
        for (const std::int16_t ref : level.refs) tiles.insert(ref & 0xFFF);
        EXPECT_EQ(lines[0]["distinct_tiles"], tiles.size());
      }
      if (c.mode != "test") {
        EXPECT_EQ(lines[1]["tiles"],
                  nlohmann::json::parse(R"([{"tile":1014,"references":1},{"tile":1500,"references":1},
            {"tile":2000,"references":2},{"tile":3000,"references":1},{"tile":4085,"references":1}])"));
        EXPECT_EQ(lines[1]["may_use"], nlohmann::json::parse("[[0,1013],[4086,4095]]"));
      }
      const nlohmann::json& summary = lines.back()["summary"];
      EXPECT_EQ(summary["mode"], c.mode);
      EXPECT_EQ(summary["levels"], names.size());
      EXPECT_EQ(summary["not_a_level"], 1);
      EXPECT_EQ(summary["cannot_open"], 1);
      EXPECT_EQ(summary["status"], 1);
      EXPECT_EQ(result.exitStatus, 1);
    }
  }
  EXPECT_EQ(readFileBytes(dir.file("good_x.tqm")), test::expectedConvertedFile(level));
}

// A name that is not UTF-8 is in the report as the bytes it is.
TEST_F(PosixDriverRunTest, JsonNamesANonUtf8FileByItsBytes) {
  const test::SampleLevel level = test::makeSampleLevel(64);
  const std::string name = "caf\xe9.tqm";
  put(name, level.parts);
  const test::ProgramResult result = run({"--json", "-n", name}, "");
  const std::vector<nlohmann::json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_EQ(lines[0]["path"], "caf\xef\xbf\xbd.tqm");
  EXPECT_EQ(lines[0]["path_hex"], "636166e92e74716d");
  EXPECT_EQ(lines[0]["outcome"], "converted");
}

// -l with outputs named (-o, -s) shows where each level would go and
// refuses, as the dry run does, a level whose output would not be replaced.
TEST_F(DriverRunTest, ListNamesTheOutputsAndWhatBlocksThem) {
  const test::SampleLevel level = test::makeSampleLevel(300, 10, 3);
  for (const char* name : {"a.tqm", "b.tqm", "c.tqm"}) put(name, level.parts);
  std::filesystem::create_directory(dir.file("out"));
  writeFileBytes(dir.file("out/b.tqm"), ByteVector{'h', 'i', '\n'});
  put("c_x.tqm", level.parts);
  const auto entries = dir.entries();
  // The Windows build joins the folder of outputs and a name with its own
  // separator.
  const std::string out = std::getenv("TQM_WINDOWS_EXE") != nullptr ? "out\\" : "out/";
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"-o", "out"},
       {" converts, a.tqm -> " + out + "a.tqm\n", " output is not a level file, kept, b.tqm\n",
        " converts, c.tqm -> " + out + "c.tqm\n"}},
      {{"-s", "_x"},
       {" converts, a.tqm -> a_x.tqm\n", " converts, b.tqm -> b_x.tqm\n", " output is a 1.24 level, kept, c.tqm\n"}},
  };
  for (const auto& [options, rows] : cases) {
    for (const std::string jobs : {"-j1", "-j3"}) {
      SCOPED_TRACE(options.front() + jobs);
      std::vector<std::string> args = {jobs, "-l"};
      args.insert(args.end(), options.begin(), options.end());
      for (const char* name : {"a.tqm", "b.tqm", "c.tqm"}) args.push_back(name);
      const test::ProgramResult list = run(args, "");
      std::size_t at = 0;
      for (const std::string& row : rows) {
        at = list.out.find(row, at);
        EXPECT_NE(at, std::string::npos) << row << list.out;
      }
      EXPECT_NE(list.out.find("3 levels: 2 convert, 0 already 1.23, 1 refused\n"), std::string::npos) << list.out;
      EXPECT_EQ(list.exitStatus, 1);
    }
  }
  EXPECT_EQ(dir.entries(), entries);
  EXPECT_EQ(readFileBytes(dir.file("out/b.tqm")), (ByteVector{'h', 'i', '\n'}));
}

}  // namespace
}  // namespace tqm
