#include "files/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "files/temporary_files.h"
#include "report/outcome_codes.h"
#include "tools/level_builder.h"
#include "tools/temp_dir.h"
#ifndef _WIN32
#include "tests/support/allocation_faults.h"
#include "tests/support/system_call_faults.h"
#endif

namespace tqm {
namespace {

using test::ByteVector;
using test::readFileBytes;
using test::writeFileBytes;

class ReplaceFileTest : public ::testing::Test {
 protected:
  // A replacement leaves the thread in the step that a level's report ends.
  void TearDown() override { endPuttingInPlace(); }

  Status save(const std::string& path) { return systemEnv().replaceFile(path, level, {}, nullptr); }

  test::TempDir dir;
  const ByteVector level = test::patternBytes(700, 3);
};

TEST_F(ReplaceFileTest, FailureLeavesTheTargetAndNoTemporaryFile) {
  std::filesystem::create_directory(dir.file("occupied.tqm"));
  for (const std::string& path : {dir.file("missing/out.tqm"), dir.file("occupied.tqm")}) {
    const Status status = save(path);
    EXPECT_EQ(status.code(), kCannotSave) << path;
    EXPECT_TRUE(status.systemError()) << path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("occupied.tqm")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"occupied.tqm"}));
}

#ifndef _WIN32
TEST_F(ReplaceFileTest, DiskFullLeavesTheOldFileWhole) {
  writeFileBytes(dir.file("in.tqm"), test::patternBytes(500, 4));
  const ByteVector before = readFileBytes(dir.file("in.tqm"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{400, 400};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(save(dir.file("in.tqm")).code() == kCannotSave ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "save must report the failure";
  EXPECT_EQ(readFileBytes(dir.file("in.tqm")), before);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.tqm"});
}

TEST_F(ReplaceFileTest, ReplacedFileKeepsItsPermissionBits) {
  writeFileBytes(dir.file("in.tqm"), ByteVector{1});
  ASSERT_EQ(chmod(dir.file("in.tqm").c_str(), 0640), 0);
  ASSERT_TRUE(save(dir.file("in.tqm")).ok());
  struct stat info {};
  ASSERT_EQ(stat(dir.file("in.tqm").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ReplaceFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  std::filesystem::create_directory(dir.file("real"));
  writeFileBytes(dir.file("real/level.tqm"), ByteVector{9, 9});
  std::filesystem::create_symlink("real/level.tqm", dir.file("link.tqm"));
  ASSERT_TRUE(save(dir.file("link.tqm")).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tqm")));
  EXPECT_EQ(readFileBytes(dir.file("real/level.tqm")), level);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.tqm", "real"}));
}

TEST_F(ReplaceFileTest, ReplacedFileKeepsItsExtendedAttributesAndAccessList) {
  const std::string path = dir.file("in.tqm");
  writeFileBytes(path, ByteVector{1});
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string comment = "made by hand";
  if (setxattr(path.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  // An access list that lets user 65534 read and write: owner rw, that
  // user rw, group r, mask rw, others none (version 2 entries: tag, perm, id).
  ByteVector acl = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] :
       {std::tuple{0x01, 6, ~0u}, {0x02, 6, 65534u}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}}) {
    for (const std::uint32_t value : {static_cast<std::uint32_t>(tag | perm << 16), id}) {
      for (int i = 0; i < 4; ++i) acl.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }
  const bool hasAcl = setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  ASSERT_TRUE(save(path).ok());
  EXPECT_EQ(readFileBytes(path), level);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  std::string value(64, '\0');
  const ssize_t length = getxattr(path.c_str(), "user.comment", value.data(), value.size());
  ASSERT_GE(length, 0);
  EXPECT_EQ(value.substr(0, static_cast<std::size_t>(length)), comment);
  if (hasAcl) {
    ByteVector kept(acl.size() + 16);
    const ssize_t aclLength = getxattr(path.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GE(aclLength, 0);
    kept.resize(static_cast<std::size_t>(aclLength));
    EXPECT_EQ(kept, acl);
  }
}

// Results the replacement must look at: an error of the disk at the folder
// flush, or at reading the old file's attributes (which could drop an
// access list), fails the save with its cause; a file system that has no
// attributes or cannot flush folders is no failure.
TEST_F(ReplaceFileTest, DiskErrorsAtTheFolderFlushAndTheAttributesFailTheSave) {
  using test::FaultyCall;
  struct Case {
    FaultyCall call;
    int error;
    bool fails;
  };
  for (const Case& c : {Case{FaultyCall::kFolderFlush, EIO, true}, Case{FaultyCall::kFolderFlush, EINVAL, false},
                        Case{FaultyCall::kFolderFlush, ENOTSUP, false}, Case{FaultyCall::kListAttributes, EIO, true},
                        Case{FaultyCall::kListAttributes, ENOTSUP, false}, Case{FaultyCall::kReadAttribute, EIO, true},
                        Case{FaultyCall::kReadAttribute, ENODATA, false}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + " " + std::to_string(c.error));
    const std::string path = dir.file("in.tqm");
    writeFileBytes(path, ByteVector{1});
    const std::string comment = "made by hand";
    if (setxattr(path.c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
      GTEST_SKIP() << "no user attributes on this file system";
    }
    Status status;
    {
      const test::SystemCallFault fault(c.call, c.error);
      status = save(path);
    }
    EXPECT_EQ(status.ok(), !c.fails);
    if (c.fails) {
      EXPECT_EQ(status.systemError().value(), c.error);
    }
    // A failure before the rename leaves the old file.
    if (c.fails && c.call != FaultyCall::kFolderFlush) {
      EXPECT_EQ(readFileBytes(path), ByteVector{1});
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.tqm"});
  }
}

TEST_F(ReplaceFileTest, OnlyARegularFileIsEverReplaced) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir.file("to_fifo.tqm"));
  std::filesystem::create_symlink("/dev/null", dir.file("to_null.tqm"));
  for (const std::string name : {"fifo", "to_fifo.tqm", "to_null.tqm"}) {
    const Status status = save(dir.file(name));
    EXPECT_EQ(status.code(), kCannotSave) << name;
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "to_fifo.tqm", "to_null.tqm"}));
}

// In a sticky, world-writable folder (/tmp) a link is followed only when it
// belongs to the caller or to the folder's owner, as the kernel would: a
// link another user planted there cannot aim a root run's output at a file
// of root's.
TEST_F(ReplaceFileTest, LinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the link to another user";
  constexpr uid_t kOtherUser = 65534;
  const std::string shared = dir.file("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const ByteVector precious = {'r', 'o', 'o', 't'};
  writeFileBytes(dir.file("precious"), precious);
  for (const std::string name : {"planted.tqm", "own.tqm", "folder_owners.tqm"}) {
    std::filesystem::create_symlink(dir.file("precious"), shared + "/" + name);
  }
  ASSERT_EQ(lchown((shared + "/planted.tqm").c_str(), kOtherUser, kOtherUser), 0);

  const Status planted = save(shared + "/planted.tqm");
  EXPECT_EQ(planted.code(), kCannotSave);
  EXPECT_EQ(planted.systemError(), std::errc::permission_denied);
  OutputTarget target;
  EXPECT_EQ(systemEnv().inspectOutput(shared + "/planted.tqm", &target).code(), kCannotSave);
  EXPECT_EQ(readFileBytes(dir.file("precious")), precious);

  // The caller's own link is followed, and so is the folder owner's.
  EXPECT_TRUE(save(shared + "/own.tqm").ok());
  EXPECT_EQ(readFileBytes(dir.file("precious")), level);
  ASSERT_EQ(chown(shared.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(lchown((shared + "/folder_owners.tqm").c_str(), kOtherUser, kOtherUser), 0);
  writeFileBytes(dir.file("precious"), precious);
  EXPECT_TRUE(save(shared + "/folder_owners.tqm").ok());
  EXPECT_EQ(readFileBytes(dir.file("precious")), level);
}

// A link that leads back to itself is neither a file nor nothing.
TEST_F(ReplaceFileTest, LinkLoopIsNotReplaced) {
  std::filesystem::create_symlink("self.tqm", dir.file("self.tqm"));
  std::filesystem::create_symlink("b.tqm", dir.file("a.tqm"));
  std::filesystem::create_symlink("a.tqm", dir.file("b.tqm"));
  for (const std::string name : {"self.tqm", "a.tqm"}) {
    const Status status = save(dir.file(name));
    EXPECT_EQ(status.code(), kCannotSave) << name;
    EXPECT_EQ(status.systemError(), std::errc::too_many_symbolic_link_levels) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name)));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.tqm", "b.tqm", "self.tqm"}));
}

// A replacement written ahead of its turn is put in place only when the
// files are still as they were when it was written; otherwise the level is
// written anew, as if nothing had been prepared.
TEST_F(ReplaceFileTest, PreparedFileIsUsedOnlyWhileTheFilesAreUnchanged) {
  struct Case {
    const char* name;
    bool outputBefore;             // an old output, mode 0644
    std::function<void()> change;  // between preparing and replacing
    bool used;                     // the prepared file became the output
    mode_t mode;                   // of the output afterwards
    bool flushedAhead = false;     // its flush finished before the replacement
  };
  const auto temporaryName = [this] {
    for (const std::string& name : dir.entries()) {
      if (name.starts_with(".")) return name;
    }
    return std::string();
  };
  // Another file, mode 0604, renamed over the output (mv other out.tqm).
  const auto replaceOutput = [this] {
    writeFileBytes(dir.file("other"), ByteVector{7});
    chmod(dir.file("other").c_str(), 0604);
    std::filesystem::rename(dir.file("other"), dir.file("out.tqm"));
  };
  const std::vector<Case> cases = {
      {"nothing changed", true, [] {}, true, 0644},
      {"nothing changed, flushed ahead", true, [] {}, true, 0644, true},
      {"output appeared", false,
       [this] {
         writeFileBytes(dir.file("out.tqm"), ByteVector{7});
         chmod(dir.file("out.tqm").c_str(), 0640);
       },
       false, 0640},
      {"output's mode changed", true, [this] { chmod(dir.file("out.tqm").c_str(), 0600); }, false, 0600},
      {"output replaced", true, replaceOutput, false, 0604},
      {"output replaced, flushed ahead", true, replaceOutput, false, 0604, true},
      {"temporary file replaced", true,
       [&] {
         ByteVector other = level;
         other[0] ^= 0xFF;
         writeFileBytes(dir.file("intruder"), other);
         std::filesystem::rename(dir.file("intruder"), dir.file(temporaryName()));
       },
       false, 0644},
      // Another process writing into the temporary file itself, or opening
      // it to others: the same file number, the same size.
      {"temporary file overwritten", true,
       [&] {
         ByteVector other = level;
         other[0] ^= 0xFF;
         writeFileBytes(dir.file(temporaryName()), other);
       },
       false, 0644},
      {"temporary file's mode changed", true, [&] { chmod(dir.file(temporaryName()).c_str(), 0666); }, false, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : dir.entries()) std::filesystem::remove(dir.file(name));
    if (c.outputBefore) {
      writeFileBytes(dir.file("out.tqm"), ByteVector{1, 2});
      chmod(dir.file("out.tqm").c_str(), 0644);
    }
    std::unique_ptr<PreparedReplacement> prepared = systemEnv().prepareReplacement(dir.file("out.tqm"), level);
    ASSERT_NE(prepared, nullptr);
    const std::string temporary = temporaryName();
    ASSERT_FALSE(temporary.empty());
    struct stat written {};
    ASSERT_EQ(stat(dir.file(temporary).c_str(), &written), 0);
    if (c.flushedAhead) prepared->finishFlush();
    c.change();

    ASSERT_TRUE(systemEnv().replaceFile(dir.file("out.tqm"), level, {}, prepared.get()).ok());
    prepared = nullptr;
    EXPECT_EQ(readFileBytes(dir.file("out.tqm")), level);
    struct stat output {};
    ASSERT_EQ(stat(dir.file("out.tqm").c_str(), &output), 0);
    EXPECT_EQ(output.st_ino == written.st_ino, c.used);
    EXPECT_EQ(output.st_mode & 07777, c.mode);
    // No temporary file is left.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.tqm"});
  }
}

// identities() of `paths` at once are identity() of each in turn.
void expectIdentitiesOneByOne(Env& env, const std::vector<std::string>& paths) {
  std::vector<std::string> oneByOne;
  for (const std::string& path : paths) oneByOne.push_back(env.identity(path));
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  EXPECT_EQ(env.identities(views), oneByOne);
}

// One text for every path that names one file, whether it exists yet or
// not: through "..", links and hard links.
TEST_F(ReplaceFileTest, IdentityIsTheSameForEveryNameOfAFile) {
  std::filesystem::create_directory(dir.file("maps"));
  writeFileBytes(dir.file("maps/a.tqm"), ByteVector{1});
  std::filesystem::create_hard_link(dir.file("maps/a.tqm"), dir.file("hard.tqm"));
  std::filesystem::create_symlink("maps/later.tqm", dir.file("dangling.tqm"));
  std::filesystem::create_directory_symlink("maps", dir.file("linked"));
  Env& env = systemEnv();
  EXPECT_EQ(env.identity(dir.file("maps/a.tqm")), env.identity(dir.file("hard.tqm")));
  EXPECT_EQ(env.identity(dir.file("maps/a.tqm")), env.identity(dir.file("maps/../maps/a.tqm")));
  EXPECT_EQ(env.identity(dir.file("maps/later.tqm")), env.identity(dir.file("dangling.tqm")));
  EXPECT_EQ(env.identity(dir.file("maps/later.tqm")), env.identity(dir.file("linked/later.tqm")));
  EXPECT_EQ(env.identity(dir.file("maps/later.tqm")), env.identity(dir.file("maps/./later.tqm")));
  EXPECT_NE(env.identity(dir.file("maps/later.tqm")), env.identity(dir.file("maps/other.tqm")));
  EXPECT_NE(env.identity(dir.file("maps/a.tqm")), env.identity(dir.file("maps/later.tqm")));

  // Many at once, neighbours in one folder or not, give the same texts.
  std::vector<std::string> paths;
  for (const char* name : {"maps/a.tqm", "maps/later.tqm", "maps/other.tqm", "hard.tqm", "dangling.tqm",
                           "linked/later.tqm", "linked/a.tqm", "maps/../maps/a.tqm", "maps/./later.tqm", "maps",
                           "maps/..", "linked", "nowhere/a.tqm", "maps/a.tqm/inside.tqm", "maps/a.tqm"}) {
    paths.push_back(dir.file(name));
  }
  // A folder of many: files, a hard link, links, a folder, names that
  // differ only in letter case, names not there.
  std::filesystem::create_directory(dir.file("many"));
  std::filesystem::create_directory(dir.file("many/sub"));
  for (int i = 0; i < 20; ++i) {
    writeFileBytes(dir.file("many/l" + std::to_string(i) + ".tqm"), ByteVector{1});
    paths.push_back(dir.file("many/l" + std::to_string(i) + ".tqm"));
    paths.push_back(dir.file("many/l" + std::to_string(i) + "_v.tqm"));
  }
  std::filesystem::create_hard_link(dir.file("maps/a.tqm"), dir.file("many/hard.tqm"));
  std::filesystem::create_symlink("l1.tqm", dir.file("many/link.tqm"));
  std::filesystem::create_symlink("nowhere.tqm", dir.file("many/dangling.tqm"));
  for (const char* name : {"many/hard.tqm", "many/link.tqm", "many/dangling.tqm", "many/sub", "many/L1.TQM",
                           "many/sub/x.tqm", "many/l1.tqm/x.tqm"}) {
    paths.push_back(dir.file(name));
  }
  expectIdentitiesOneByOne(env, paths);
}

// A walk's listings serve the identities that follow it, for the folders
// they were read from: the same texts as one by one, also for a folder
// listed, then moved away and made anew under its name. A folder mostly of
// other files is not kept (what is kept stays in proportion to the
// batch): a level linked into it after the listing is found there.
TEST_F(ReplaceFileTest, IdentitiesAfterAListingAreThoseOfTheFilesThere) {
  Env& env = systemEnv();
  std::vector<std::string> paths;
  std::filesystem::create_directory(dir.file("other"));
  for (int i = 0; i < 100; ++i) writeFileBytes(dir.file("other/notes" + std::to_string(i) + ".txt"), ByteVector{1});
  for (const char* folder : {"kept", "swapped", "other"}) {
    std::filesystem::create_directory(dir.file(folder));
    for (int i = 0; i < 20; ++i) {
      const std::string level = std::string(folder) + "/l" + std::to_string(i) + ".tqm";
      writeFileBytes(dir.file(level), ByteVector{1});
      paths.push_back(dir.file(level));
      paths.push_back(dir.file(std::string(folder) + "/l" + std::to_string(i) + "_v.tqm"));
    }
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(env.listFolder(FilePath(dir.file(folder), dir.file(folder).size()), &entries).ok());
  }
  std::filesystem::create_hard_link(dir.file("kept/l1.tqm"), dir.file("other/hard.tqm"));
  paths.push_back(dir.file("other/hard.tqm"));
  std::filesystem::rename(dir.file("swapped"), dir.file("away"));
  std::filesystem::create_directory(dir.file("swapped"));
  for (int i = 0; i < 20; i += 2) writeFileBytes(dir.file("swapped/l" + std::to_string(i) + "_v.tqm"), ByteVector{2});
  expectIdentitiesOneByOne(env, paths);
}

// A file read ahead from a held folder is the file its path names, or is
// refused as opening it by its path refuses it; once the folder is
// replaced by another of its name, it is the old folder's file, whose stamp
// the path no longer gives. A folder held by one thread is not another's.
TEST_F(ReplaceFileTest, ReadsAheadAreThoseOfThePathsUntilTheirFolderIsReplaced) {
  Env& env = systemEnv();
  const std::string folder = dir.file("levels");
  std::filesystem::create_directory(folder);
  // Enough levels that the folder is held, whatever number of reads makes
  // it so, before the rest are read.
  std::vector<std::string> names;
  for (std::uint8_t i = 0; i < 20; ++i) {
    names.push_back(std::to_string(i) + ".tqm");
    writeFileBytes(folder + "/" + names.back(), ByteVector{i, 1});
  }
  writeFileBytes(folder + "/b.tqm", ByteVector{4, 5});
  std::filesystem::create_symlink("1.tqm", folder + "/link.tqm");
  std::filesystem::create_directory(folder + "/folder.tqm");
  ASSERT_EQ(mkfifo((folder + "/pipe.tqm").c_str(), 0600), 0);
  // Found by a walk of the folder named: below it no link is followed.
  const auto found = [&](const std::string& name) { return FilePath(folder + "/" + name, dir.path().size()); };
  const auto bytesOf = [](ReadableFile& file) {
    std::vector<std::uint8_t> bytes(64);
    std::size_t got = 0;
    EXPECT_TRUE(file.read(bytes.data(), bytes.size(), &got).ok());
    bytes.resize(got);
    return bytes;
  };
  const std::unique_ptr<FolderHold> hold = env.holdFolders();
  ASSERT_NE(hold, nullptr);
  for (const std::string name : {"link.tqm", "b.tqm", "folder.tqm", "missing.tqm", "pipe.tqm", "0.tqm"}) {
    names.push_back(name);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::unique_ptr<ReadableFile> ahead;
    std::unique_ptr<ReadableFile> byPath;
    const Status aheadStatus = env.openReadableAhead(found(name), &ahead);
    const Status pathStatus = env.openReadable(found(name), &byPath);
    EXPECT_EQ(aheadStatus.code(), pathStatus.code());
    EXPECT_EQ(aheadStatus.systemError(), pathStatus.systemError());
    ASSERT_EQ(ahead != nullptr, byPath != nullptr);
    if (ahead) {
      EXPECT_EQ(ahead->stamp(), byPath->stamp());
      EXPECT_EQ(bytesOf(*ahead), bytesOf(*byPath));
    }
  }
  std::filesystem::rename(folder, dir.file("old"));
  std::filesystem::create_directory(folder);
  writeFileBytes(folder + "/b.tqm", ByteVector{6, 7, 8});
  std::unique_ptr<ReadableFile> ahead;
  ASSERT_TRUE(env.openReadableAhead(found("b.tqm"), &ahead).ok());
  EXPECT_EQ(bytesOf(*ahead), (ByteVector{4, 5}));
  EXPECT_NE(std::optional(ahead->stamp()), env.stampOf(folder + "/b.tqm"));
  // Another thread, holding nothing, opens the file the path names now.
  std::thread([&] {
    std::unique_ptr<ReadableFile> elsewhere;
    ASSERT_TRUE(env.openReadableAhead(found("b.tqm"), &elsewhere).ok());
    EXPECT_EQ(bytesOf(*elsewhere), (ByteVector{6, 7, 8}));
  }).join();
}

// A failed allocation anywhere in a replacement, written ahead or at its
// turn, leaves no temporary file, and the output its old or its new bytes.
TEST_F(ReplaceFileTest, FailedAllocationLeavesNoTemporaryFile) {
  // A name long enough that its temporary name is allocated.
  const std::string out = dir.file("output_level.tqm");
  for (long nth = 1; nth <= 60; ++nth) {
    SCOPED_TRACE(nth);
    writeFileBytes(out, ByteVector{1, 2});
    std::unique_ptr<PreparedReplacement> prepared;
    {
      const test::AllocationFault fault(nth);
      try {
        prepared = systemEnv().prepareReplacement(out, level);
      } catch (const std::bad_alloc&) {
        prepared = nullptr;
      }
    }
    EXPECT_EQ(dir.entries().size(), prepared ? 2u : 1u);
    prepared = nullptr;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"output_level.tqm"});
    {
      const test::AllocationFault fault(nth);
      try {
        (void)systemEnv().replaceFile(out, level, {}, nullptr);
      } catch (const std::bad_alloc&) {
      }
    }
    endPuttingInPlace();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"output_level.tqm"});
    const ByteVector now = readFileBytes(out);
    EXPECT_TRUE(now == level || now == (ByteVector{1, 2}));
  }
}

// Every temporary file that exists is one the termination handler
// removes, however many there are and however long their folder's path.
TEST_F(ReplaceFileTest, HandlerRemovesEveryTemporaryFile) {
  std::string deep = dir.path();
  while (deep.size() < 3800) deep += "/" + std::string(180, 'd');
  std::filesystem::create_directories(deep);
  const std::string longName = std::string(200, 'n') + ".tqm";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::unique_ptr<PreparedReplacement>> prepared;
    for (int i = 0; i < 150; ++i) {
      prepared.push_back(systemEnv().prepareReplacement(dir.file("out" + std::to_string(i) + ".tqm"), level));
    }
    prepared.push_back(systemEnv().prepareReplacement(deep + "/" + longName, level));
    const bool allPrepared = std::all_of(prepared.begin(), prepared.end(), [](const auto& p) { return p != nullptr; });
    removeTemporaryFiles();  // as the handler of a termination signal does
    _exit(allPrepared ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not every replacement could be prepared";
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    left += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(left, 0u) << "temporary files left behind";
}

TEST_F(ReplaceFileTest, PreparedFileInAFolderSwappedMeanwhileIsNotUsed) {
  std::filesystem::create_directory(dir.file("maps"));
  std::unique_ptr<PreparedReplacement> prepared = systemEnv().prepareReplacement(dir.file("maps/out.tqm"), level);
  ASSERT_NE(prepared, nullptr);
  std::filesystem::rename(dir.file("maps"), dir.file("old"));
  std::filesystem::create_directory(dir.file("maps"));
  ASSERT_TRUE(systemEnv().replaceFile(dir.file("maps/out.tqm"), level, {}, prepared.get()).ok());
  EXPECT_EQ(readFileBytes(dir.file("maps/out.tqm")), level);
  EXPECT_EQ(std::filesystem::is_empty(dir.file("old")), false) << "the prepared file waits until it is dropped";
  prepared = nullptr;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("old")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"maps", "old"}));
}

#endif  // _WIN32

}  // namespace
}  // namespace tqm
