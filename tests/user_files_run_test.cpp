// The user's files: the program changes only the level it converts or a
// 1.23 level at the output path, never through a link it met, never
// outside what was named, and says so when it cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_mode.h"
#include "batch/disk_steps.h"
#include "files/folder_walk.h"
#include "files/temporary_files.h"
#include "report/outcome_codes.h"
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

constexpr uid_t kNobody = 65534;

class UserFilesRunTest : public test::ConverterRunTest {
 protected:
  const test::SampleLevel level = test::makeSampleLevel(400, 10, 21);
  const test::SampleLevel other = test::makeSampleLevel(400, 10, 22);
  // Every regular file below the test's folder, with its bytes.
  std::map<std::string, ByteVector> files() const { return test::regularFilesBelow(dir.path()); }
};

// A walk's folder or file swapped for a link after the walk found it: the
// level is read and written through no link, so nothing outside the tree
// changes. The walk and the batch run here, with the swap between them.
TEST_F(UserFilesRunTest, WalkedLevelSwappedForALinkIsNeitherReadNorWrittenThroughIt) {
  for (const auto place : {OutputNaming::Place::kInPlace, OutputNaming::Place::kBeside}) {
    SCOPED_TRACE(place == OutputNaming::Place::kInPlace ? "in place" : "beside");
    fs::remove_all(dir.path() + "/tree");
    fs::remove_all(dir.path() + "/outside");
    fs::create_directories(dir.file("tree/sub"));
    fs::create_directories(dir.file("outside"));
    put("tree/a.tqm", level.parts);
    put("tree/sub/b.tqm", level.parts);
    put("tree/c.tqm", level.parts);
    const ByteVector outsideBytes = put("outside/b.tqm", other.parts);
    put("outside/c.tqm", other.parts);

    WalkNotes notes;
    const WalkedLevels walked = collectLevels({dir.file("tree")}, systemEnv(), &notes);
    ASSERT_EQ(walked.paths.size(), 3u);
    // Meanwhile: the folder becomes a link to another, the file a link to
    // another file.
    fs::rename(dir.file("tree/sub"), dir.file("tree/sub.old"));
    fs::create_directory_symlink("../outside", dir.file("tree/sub"));
    fs::remove(dir.file("tree/c.tqm"));
    fs::create_symlink("../outside/c.tqm", dir.file("tree/c.tqm"));

    BatchMode mode;
    mode.steps.outputs =
        place == OutputNaming::Place::kInPlace ? OutputNaming::fromAnswer("") : OutputNaming::fromAnswer("_x");
    const std::vector<LevelJob> jobs = makeJobs(walked, mode);
    ConvertSteps steps(systemEnv(), mode.steps);
    std::vector<Status> outcomes(jobs.size());
    runBatch(jobs, 2, steps, [&](std::size_t index, const LevelWork& done) { outcomes[index] = done.status; });
    EXPECT_TRUE(outcomes[0].ok());
    for (const std::size_t swapped : {1u, 2u}) {
      SCOPED_TRACE(jobs[swapped].path);
      EXPECT_EQ(outcomes[swapped].code(), kCannotOpen);
      EXPECT_EQ(outcomes[swapped].systemError(), linkRefused());
    }
    EXPECT_EQ(readFileBytes(dir.file("outside/b.tqm")), outsideBytes);
    EXPECT_EQ(readFileBytes(dir.file("outside/c.tqm")), outsideBytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("outside")), fs::directory_iterator()), 2)
        << "nothing is written outside the tree";
  }
}

// Below the folder of outputs no link is written through: a link at an
// output path, or a folder link in the mirror, refuses the level.
TEST_F(UserFilesRunTest, OutputFolderIsNeverWrittenThroughALinkInIt) {
  fs::create_directories(dir.file("src/s1"));
  fs::create_directories(dir.file("O"));
  put("src/a.tqm", level.parts);
  const ByteVector c = put("src/c.tqm", other.parts);
  fs::create_symlink("../src/c.tqm", dir.file("O/a.tqm"));
  const test::ProgramResult result = run({"-v", "-o", "O", "src/a.tqm", "src/c.tqm"}, options(""));
  EXPECT_EQ(result.out,
            loading("src/a.tqm") + "Converting...\nFailed to save file: O/a.tqm\n" + loading("src/c.tqm") + kConverted);
  EXPECT_NE(result.err.find("tqmconvert: O/a.tqm: is reached through a link, which is never followed below the "
                            "folder named\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.file("src/c.tqm")), c);
  EXPECT_TRUE(fs::is_symlink(dir.file("O/a.tqm")));

  // A folder of the mirror that is a link to another of its folders.
  put("src/s1/x.tqm", level.parts);
  fs::create_directories(dir.file("src/s2"));
  put("src/s2/x.tqm", other.parts);
  fs::create_directories(dir.file("M/s1"));
  fs::create_directory_symlink("s1", dir.file("M/s2"));
  const test::ProgramResult mirror = run({"-r", "-o", "M", "src"}, options(""));
  EXPECT_NE(mirror.out.find("Failed to save file: M/s2/x.tqm\n"), std::string::npos) << mirror.out;
  EXPECT_EQ(readFileBytes(dir.file("M/s1/x.tqm")), test::expectedConvertedFile(level));
  EXPECT_EQ(mirror.exitStatus, 1);
}

// As root, in a sticky folder that anyone may write, another user's link is
// never followed at any step of the output path: not as the folder of
// outputs, not as a folder inside it.
TEST_F(UserFilesRunTest, AnotherUsersLinkInASharedFolderIsNotFollowedAtAnyStep) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make another user's link";
  fs::create_directories(dir.file("shared"));
  fs::create_directories(dir.file("victim"));
  chmod(dir.file("shared").c_str(), 01777);
  put("a.tqm", level.parts);
  const ByteVector victim = put("victim/a.tqm", other.parts);
  writeFileBytes(dir.file("victim/keep"), ByteVector{1});
  // The other user's link, named as the folder of outputs.
  ASSERT_EQ(symlink("../victim", dir.file("shared/out").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("shared/out").c_str(), kNobody, kNobody), 0);
  const test::ProgramResult named = run({"-o", "shared/out", "a.tqm"}, options(""));
  EXPECT_EQ(named.out, loading("a.tqm") + "Converting...\nFailed to save file: shared/out/a.tqm\n");
  EXPECT_EQ(named.exitStatus, 1);
  // And as a folder on the way to it.
  const test::ProgramResult below = run({"-o", "shared/out/deeper", "a.tqm"}, options(""));
  EXPECT_EQ(below.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.file("victim/a.tqm")), victim);
  EXPECT_FALSE(fs::exists(dir.file("victim/deeper")));
}

// Outputs that are one file through a link are one output: the first level
// keeps it, the later one is refused. An earlier level that wrote nothing
// takes nothing.
TEST_F(UserFilesRunTest, OutputsThatAreOneFileAreOneOutput) {
  fs::create_directories(dir.file("x"));
  fs::create_directories(dir.file("y"));
  fs::create_directories(dir.file("out"));
  put("x/a.tqm", level.parts);
  put("y/b.tqm", other.parts);
  fs::create_symlink("a_v.tqm", dir.file("x/b_v.tqm"));
  // Beside the sources, a link the user made between two outputs.
  fs::copy_file(dir.file("y/b.tqm"), dir.file("x/b.tqm"));
  const test::ProgramResult beside = run({"-s", "_v", "x/a.tqm", "x/b.tqm"}, options(""));
  EXPECT_EQ(beside.out, loading("x/a.tqm") + kConverted + loading("x/b.tqm") +
                            "Output file is the output of an earlier level and was not written: x/b_v.tqm\n");
  EXPECT_EQ(beside.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.file("x/a_v.tqm")), test::expectedConvertedFile(level));

  // A damaged level first: it writes nothing, and the good one after it
  // takes the output.
  test::SampleLevel damaged = test::makeSampleLevel(80, 10, 23);
  damaged.parts.packed[0][40] ^= 0xFF;
  put("x/c.tqm", damaged.parts);
  put("y/c.tqm", other.parts);
  const test::ProgramResult meeting = run({"-o", "out", "x/c.tqm", "y/c.tqm"}, options(""));
  EXPECT_EQ(meeting.out,
            loading("x/c.tqm") + "An error occurred while uncompressing!\n" + loading("y/c.tqm") + kConverted);
  EXPECT_EQ(readFileBytes(dir.file("out/c.tqm")), test::expectedConvertedFile(other));
}

// -c never writes a level over itself, however standard output reaches it.
TEST_F(UserFilesRunTest, StandardOutputThatIsTheLevelIsRefused) {
  const ByteVector source = put("a.tqm", level.parts);
  for (const int flags : {O_RDWR, O_WRONLY | O_APPEND}) {
    test::ProgramOptions onItself = options("");
    const std::string path = dir.file("a.tqm");
    onItself.inChild = [path, flags] {
      const int fd = open(path.c_str(), flags);
      dup2(fd, STDOUT_FILENO);
    };
    const test::ProgramResult result = run({"-c", "a.tqm"}, onItself);
    EXPECT_EQ(result.err, "tqmconvert: a.tqm: input file is output file\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
    // Standard input that is the file standard output writes.
    onItself.inChild = [path, flags] {
      dup2(open(path.c_str(), O_RDONLY), STDIN_FILENO);
      dup2(open(path.c_str(), flags), STDOUT_FILENO);
    };
    const test::ProgramResult fromInput = run({"-c"}, onItself);
    EXPECT_EQ(fromInput.err, "tqmconvert: (standard input): input file is output file\n");
    EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
  }
}

// What did not reach standard output fails the run, and a closed standard
// output is never written into another file.
TEST_F(UserFilesRunTest, FailedWritesToStandardOutputFailTheRun) {
  const ByteVector source = put("a.tqm", level.parts);
  const auto withOutput = [&](const std::string& device, int flags) {
    test::ProgramOptions runOptions = options("");
    runOptions.inChild = [device, flags] {
      if (device.empty()) {
        close(STDOUT_FILENO);
      } else {
        dup2(open(device.c_str(), flags), STDOUT_FILENO);
      }
    };
    return runOptions;
  };
  struct Case {
    std::vector<std::string> args;
    std::string device;  // empty: standard output closed
  };
  for (const Case& c : std::vector<Case>{{{"-c", "a.tqm"}, ""},
                                         {{"-c", "a.tqm"}, "/dev/full"},
                                         {{"-l", "a.tqm"}, "/dev/full"},
                                         {{"--json", "-n", "-s", "_v", "a.tqm"}, "/dev/full"},
                                         {{"-n", "-s", "_v", "a.tqm"}, ""}}) {
    SCOPED_TRACE(c.args[0] + " " + (c.device.empty() ? "closed" : c.device));
    const test::ProgramResult result = run(c.args, withOutput(c.device, O_WRONLY));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("tqmconvert: "), std::string::npos);
    EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.tqm"});
  }
  // The reader gone, with SIGPIPE ignored.
  test::ProgramOptions gone = options("");
  gone.inChild = [] {
    int ends[2];
    if (pipe(ends) != 0) return;
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    signal(SIGPIPE, SIG_IGN);
  };
  const test::ProgramResult piped = run({"--json", "-n", "-s", "_v", "a.tqm"}, gone);
  EXPECT_EQ(piped.exitStatus, 1);
  EXPECT_NE(piped.err.find("tqmconvert: standard output: Broken pipe\n"), std::string::npos) << piped.err;
}

// Standard input is read as far as what it holds says: a header of zeros
// is no level, and a list is refused at its first NUL, whatever follows.
TEST_F(UserFilesRunTest, EndlessStandardInputIsNotReadWhole) {
  test::ProgramOptions zeros = options("");
  zeros.inChild = [] { dup2(open("/dev/zero", O_RDONLY), STDIN_FILENO); };
  zeros.peakMemoryReport = dir.file("peak");
  const test::ProgramResult level = run({"-c"}, zeros);
  EXPECT_EQ(level.exitStatus, 1);
  EXPECT_NE(level.err.find("(standard input)"), std::string::npos) << level.err;
  const test::ProgramResult list = run({"--files-from=-", "-n", "-s", "_v"}, zeros);
  EXPECT_EQ(list.exitStatus, 1);
  EXPECT_EQ(list.err,
            "tqmconvert: -: holds a line with a NUL byte in it, which no name has (a list of NUL-ended "
            "names is read with -0)\n");
  EXPECT_LT(list.maxResidentKb, 64 * 1024);
  EXPECT_LT(level.maxResidentKb, 64 * 1024);
}

// Without -0 a NUL inside a line would cut the name: the shorter name could
// be another level, or with -s the output path the source itself.
TEST_F(UserFilesRunTest, NulInsideAListLineRefusesTheList) {
  const ByteVector source = put("a.tqm", level.parts);
  put("a.tqm_v.tqm", other.parts);
  writeFileBytes(dir.file("list"), ByteVector{'a', '.', 't', 'q', 'm', 0, '_', 'v', '.', 't', 'q', 'm', '\n'});
  const test::ProgramResult result = run({"--files-from=list", "-i"}, options(""));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFileBytes(dir.file("a.tqm")), source);
}

// A level kept private stays private in its outputs: a new output gets the
// source's permission bits under the umask, never more.
TEST_F(UserFilesRunTest, NewOutputsTakeTheSourcesPermissions) {
  put("private.tqm", level.parts);
  put("shared.tqm", other.parts);
  chmod(dir.file("private.tqm").c_str(), 0600);
  chmod(dir.file("shared.tqm").c_str(), 0664);
  test::ProgramOptions masked = options("");
  masked.inChild = [] { umask(022); };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-s", "_v", "private.tqm", "shared.tqm"},
                                               std::vector<std::string>{"-o", "out", "private.tqm", "shared.tqm"}}) {
    SCOPED_TRACE(args[0]);
    ASSERT_EQ(run(args, masked).exitStatus, 0);
  }
  const auto modeOf = [&](const std::string& name) {
    struct stat info {};
    stat(dir.file(name).c_str(), &info);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(modeOf("private_v.tqm"), 0600u);
  EXPECT_EQ(modeOf("out/private.tqm"), 0600u);
  EXPECT_EQ(modeOf("shared_v.tqm"), 0644u);  // 0664 under the umask 022
  EXPECT_EQ(modeOf("out/shared.tqm"), 0644u);
}

// A dry run fails where the run would: a folder of outputs that is a file,
// or one this user cannot make folders in.
TEST_F(UserFilesRunTest, DryRunsFailWhereTheRunWould) {
  put("a.tqm", level.parts);
  chmod(dir.file("a.tqm").c_str(), 0644);
  writeFileBytes(dir.file("plain"), ByteVector{1});
  fs::create_directories(dir.file("locked"));
  chmod(dir.file("locked").c_str(), 0555);
  chmod(dir.path().c_str(), 0755);
  for (const std::string folder : {"plain", "plain/deeper", "locked", "locked/deeper"}) {
    test::ProgramOptions runOptions = options("");
    if (folder.starts_with("locked")) {
      if (geteuid() != 0) continue;
      runOptions.user = kNobody;  // root may write anywhere
    }
    for (const std::string operation : {"-n", "-l", ""}) {
      SCOPED_TRACE(folder + " " + operation);
      std::vector<std::string> args = {"-o", folder, "a.tqm"};
      if (!operation.empty()) args.insert(args.begin(), operation);
      const test::ProgramResult result = run(args, runOptions);
      EXPECT_EQ(result.exitStatus, 1) << result.out;
    }
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.tqm", "locked", "plain"}));
}

// A re-run over outputs that hold their conversions writes nothing in
// their folder: no temporary file, no new times.
TEST_F(UserFilesRunTest, UpToDateOutputsCauseNoWriteInTheirFolder) {
  std::vector<std::string> args = {"-j4", "-o", "out"};
  for (int i = 0; i < 12; ++i) {
    std::string name = std::to_string(i);
    name += ".tqm";
    put(name, test::makeSampleLevel(3000, 10, static_cast<std::uint32_t>(30 + i)).parts);
    args.push_back(name);
  }
  ASSERT_EQ(run(args, options("")).exitStatus, 0);
  struct stat before {};
  ASSERT_EQ(stat(dir.file("out").c_str(), &before), 0);
  // Past the file system's time granularity.
  usleep(20'000);
  const test::ProgramResult again = run(args, options(""));
  EXPECT_EQ(again.exitStatus, 0);
  struct stat after {};
  ASSERT_EQ(stat(dir.file("out").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the folder of outputs was written";
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

}  // namespace
}  // namespace tqm
