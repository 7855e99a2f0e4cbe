// Runs of the program as a keeper of a collection scripts it: lists of
// names from anywhere and in any encoding, the folders of listed names kept
// below the folder of outputs, filters, dry runs that say what the run will
// do, and names that hold line ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/converter_messages.h"
#include "tests/support/converter_run_test.h"
#include "tools/level_builder.h"
#include "tools/program_run.h"

namespace tqm {
namespace {

namespace fs = std::filesystem;
using test::ByteVector;
using test::kConverted;
using test::loading;
using test::readFileBytes;
using test::writeFileBytes;

class KeeperRunTest : public test::ConverterRunTest {
 protected:
  const test::SampleLevel level = test::makeSampleLevel(400, 10, 31);

  static ByteVector bytesOf(const std::string& text) { return ByteVector(text.begin(), text.end()); }
  // `text` (ASCII) in UTF-16, little-endian, after its byte-order mark.
  static ByteVector utf16(const std::string& text) {
    ByteVector bytes = {0xFF, 0xFE};
    for (const char c : text) {
      bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(0);
    }
    return bytes;
  }
};

// A list is read from whatever can be read (a named pipe, standard input),
// in UTF-8 with or without its mark, or in UTF-16 as PowerShell writes it.
TEST_F(KeeperRunTest, ListsAreReadFromAnyStreamInAnyEncoding) {
  put("a.tqm", level.parts);
  put("b.tqm", level.parts);
  const std::string expected =
      loading("a.tqm") + "Converting...\nDry run: the level would convert; nothing was written.\n" + loading("b.tqm") +
      "Converting...\nDry run: the level would convert; nothing was written.\n";
  struct Case {
    const char* name;
    ByteVector list;
  };
  for (const Case& c : {Case{"UTF-8", bytesOf("a.tqm\nb.tqm\n")},
                        Case{"UTF-8 with its mark", bytesOf("\xEF\xBB\xBF"
                                                            "a.tqm\r\nb.tqm\r\n")},
                        Case{"UTF-16", utf16("a.tqm\r\nb.tqm\r\n")}}) {
    SCOPED_TRACE(c.name);
    writeFileBytes(dir.file("list"), c.list);
    const test::ProgramResult fromFile = run({"-n", "-s", "_v", "--files-from=list"}, options(""));
    EXPECT_EQ(fromFile.out, expected);
    EXPECT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    const test::ProgramResult fromInput =
        run({"-n", "-s", "_v", "--files-from=-"}, options(std::string(c.list.begin(), c.list.end())));
    EXPECT_EQ(fromInput.out, expected);
  }
  // A named pipe, written while the program reads it.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::thread writer([&] { writeFileBytes(dir.file("pipe"), bytesOf("a.tqm\nb.tqm\n")); });
  const test::ProgramResult fromPipe = run({"-n", "-s", "_v", "--files-from=pipe"}, options(""));
  writer.join();
  EXPECT_EQ(fromPipe.out, expected);
  EXPECT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
}

// With -o the names of a list keep their folders, as rsync's --files-from
// keeps them; a name that climbs out is refused, an absolute one lands at
// its full path below the folder of outputs.
TEST_F(KeeperRunTest, ListedNamesKeepTheirFoldersBelowTheOutputFolder) {
  fs::create_directories(dir.file("coll/a"));
  fs::create_directories(dir.file("coll/b"));
  fs::create_directories(dir.file("work"));
  const test::SampleLevel other = test::makeSampleLevel(400, 10, 32);
  put("coll/a/level1.tqm", level.parts);
  put("coll/b/level1.tqm", other.parts);
  put("up.tqm", level.parts);
  const std::string absolute = dir.file("coll/a/level1.tqm");
  writeFileBytes(dir.file("work/list"), bytesOf(std::string("coll/a/level1.tqm") + '\0' + "./coll/b/level1.tqm" + '\0' +
                                                absolute + '\0' + "../up.tqm" + '\0'));
  const test::ProgramResult result = run({"-0", "--files-from=work/list", "-o", "out"}, options(""));
  EXPECT_EQ(readFileBytes(dir.file("out/coll/a/level1.tqm")), test::expectedConvertedFile(level));
  EXPECT_EQ(readFileBytes(dir.file("out/coll/b/level1.tqm")), test::expectedConvertedFile(other));
  EXPECT_EQ(readFileBytes(dir.file("out" + absolute)), test::expectedConvertedFile(level));
  EXPECT_NE(result.out.find(loading("../up.tqm") + "Failed to save file: ../up.tqm\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("tqmconvert: ../up.tqm: names a folder above where the list was made (..)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.exitStatus, 1);
}

// -c passes a 1.23 level through as it is: a filter never yields an empty
// level for one that is done already.
TEST_F(KeeperRunTest, FilterPassesA123LevelThrough) {
  const ByteVector old = test::expectedConvertedFile(level);
  writeFileBytes(dir.file("old.tqm"), old);
  const test::ProgramResult named = run({"-c", "old.tqm"}, options(""));
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_EQ(bytesOf(named.out), old);
  const test::ProgramResult piped = run({"-c"}, options(std::string(old.begin(), old.end())));
  EXPECT_EQ(bytesOf(piped.out), old);
}

// A dry run says what the run does with a level named twice: in place the
// second finds a 1.23 level; beside it, its own output.
TEST_F(KeeperRunTest, DryRunPredictsALevelNamedTwice) {
  put("a.tqm", level.parts);
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"-i"}, std::vector<std::string>{"-s", "_v"}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"a.tqm", "a.tqm"});
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "-n");
    std::vector<std::string> jsonDry = dryArgs;
    jsonDry.insert(jsonDry.begin(), "--json");
    const test::ProgramResult dry = run(jsonDry, options(""));
    std::vector<std::string> realArgs = args;
    realArgs.insert(realArgs.begin(), "--json");
    const test::ProgramResult real = run(realArgs, options(""));
    // The levels' outcomes, in order, agree.
    const auto outcomes = [](const std::string& report) {
      std::string found;
      const std::regex outcome("\"outcome\":\"([a-z_0-9]+)\"");
      for (auto at = std::sregex_iterator(report.begin(), report.end(), outcome); at != std::sregex_iterator(); ++at) {
        found += (*at)[1].str() + "\n";
      }
      return found;
    };
    EXPECT_EQ(outcomes(dry.out), outcomes(real.out));
    EXPECT_NE(outcomes(real.out).find(mode[0] == "-i" ? "already_1_23" : "up_to_date"), std::string::npos) << real.out;
    put("a.tqm", level.parts);
    fs::remove(dir.file("a_v.tqm"));
  }
}

// Our own lines quote a name that holds a line end, so that a row is one
// line; the dialogue's lines ("Loading NAME") show it as it is.
TEST_F(KeeperRunTest, NamesWithLineEndsAreQuotedInOurLines) {
  put("two\nlines.tqm", level.parts);
  const test::ProgramResult listed = run({"-l", "two\nlines.tqm"}, options(""));
  EXPECT_NE(listed.out.find(" converts, $'two\\nlines.tqm'\n"), std::string::npos) << listed.out;
  const test::ProgramResult written = run({"-v", "-s", "_v", "two\nlines.tqm"}, options(""));
  EXPECT_NE(written.out.find(loading("two\nlines.tqm")), std::string::npos);
  EXPECT_NE(written.err.find("tqmconvert: $'two\\nlines.tqm' -> $'two\\nlines_v.tqm'\n"), std::string::npos)
      << written.err;
}

// --json -l keeps the causes on standard error, and -v names the folder of
// outputs that a walk met inside the tree and did not enter.
TEST_F(KeeperRunTest, ReportsSayWhatTheyLeaveOut) {
  fs::create_directories(dir.file("maps/out"));
  put("maps/a.tqm", level.parts);
  put("maps/out/a.tqm", level.parts);
  writeFileBytes(dir.file("maps/text.tqm"), bytesOf("text"));
  const test::ProgramResult json = run({"--json", "-l", "maps/text.tqm"}, options(""));
  EXPECT_EQ(json.err,
            "tqmconvert: maps/text.tqm: is not a level file: at 4 bytes it is too short to hold a level "
            "header (262 bytes)\n");
  const test::ProgramResult walked = run({"-v", "-n", "-r", "-o", "maps/out", "maps"}, options(""));
  EXPECT_NE(walked.err.find("tqmconvert: maps/out: is the folder of outputs, which a walk does not enter\n"),
            std::string::npos)
      << walked.err;
}

// A re-run decides "up to date" by what the output holds: the same 1.23
// level, however another program deflated it, is left as it is; another
// level at the output is replaced.
TEST_F(KeeperRunTest, ReRunKeepsAnOutputThatHoldsTheLevelWhateverDeflatedIt) {
  put("a.tqm", level.parts);
  ASSERT_EQ(run({"-o", "out", "a.tqm"}, options("")).exitStatus, 0);
  const ByteVector ours = readFileBytes(dir.file("out/a.tqm"));
  // The same level with streams 1 and 3 deflated at zlib's level 1.
  const ByteVector theirs = test::convertedFileDeflatedAt(level, 1);
  ASSERT_NE(theirs, ours);
  writeFileBytes(dir.file("out/a.tqm"), theirs);
  struct stat before {};
  stat(dir.file("out/a.tqm").c_str(), &before);
  const test::ProgramResult again = run({"-v", "-j2", "-o", "out", "a.tqm"}, options(""));
  EXPECT_EQ(again.err, "tqmconvert: a.tqm -> out/a.tqm (up to date, left as it was)\n");
  EXPECT_EQ(readFileBytes(dir.file("out/a.tqm")), theirs);
  struct stat after {};
  stat(dir.file("out/a.tqm").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Another level's conversion there is replaced by this one's.
  const test::SampleLevel another = test::makeSampleLevel(400, 10, 52);
  writeFileBytes(dir.file("out/a.tqm"), test::expectedConvertedFile(another));
  const test::ProgramResult replaced = run({"-o", "out", "a.tqm"}, options(""));
  EXPECT_EQ(replaced.exitStatus, 0);
  EXPECT_EQ(readFileBytes(dir.file("out/a.tqm")), ours);
}

}  // namespace
}  // namespace tqm
