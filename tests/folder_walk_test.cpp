/*
 * Checks collectLevels, which walks the named paths, in order, against a test::MemoryEnv that
 * stands in for the file system. A named file is taken as it is, and a named folder is expanded
 * depth-first into its .tqm files. The walk records problems in WalkNotes: folders it could not
 * open, links it skipped, and the folder of outputs it did not enter. The second test passes a
 * RunTasks that runs the parts of the walk in reverse. It expects the same levels and notes as a
 * walk run in turn.
 */
#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "report/outcome_codes.h"
#include "report/paths.h"
#include "tests/support/memory_env.h"

namespace tqm {
namespace {

TEST(FolderWalkTest, LevelsInNameOrderDepthFirst) {
  using Kind = FolderEntry::Kind;
  test::MemoryEnv env;
  // Files whose kind is kOther or kLink are not collected, even when they end in .tqm; notes.txt
  // is not collected either.
  env.folders["maps"] = {{"zeta.tqm", Kind::kFile},  {"forest", Kind::kFolder},  {"Alpha.TQM", Kind::kFile},
                         {"notes.txt", Kind::kFile}, {"link", Kind::kLink},      {"b.tqm", Kind::kFile},
                         {"locked", Kind::kFolder},  {"fifo.tqm", Kind::kOther}, {"out.tqm", Kind::kLink}};
  env.folders["maps/forest"] = {{"z.Tqm", Kind::kFile}, {"a.tqm", Kind::kFile}};
  env.unreadable["maps/locked"] = CannotOpen(std::error_code(EACCES, std::generic_category()));
#ifdef _WIN32
  const std::string s = "\\";  // the separator Windows shows
#else
  const std::string s = "/";
#endif
  // The walk joins names with the platform's separator, so on Windows each folder is looked up
  // again under a key built with that separator.
  env.folders["maps" + s + "forest"] = env.folders["maps/forest"];
  env.unreadable["maps" + s + "locked"] = env.unreadable["maps/locked"];
  WalkNotes notes;
  const WalkedLevels walked = collectLevels({"one.tqm", "maps", "two.tqm"}, env, &notes);
  const std::vector<std::string>& levels = walked.paths;
  // The extension is matched in any case, as "Alpha.TQM" and "z.Tqm" show, and the files of forest
  // come between b.tqm and zeta.tqm.
  EXPECT_EQ(levels, (std::vector<std::string>{"one.tqm", "maps" + s + "Alpha.TQM", "maps" + s + "b.tqm",
                                              "maps" + s + "forest" + s + "a.tqm", "maps" + s + "forest" + s + "z.Tqm",
                                              "maps" + s + "zeta.tqm", "two.tqm"}));
  // Files named directly keep their name, and files found in a walk are given relative to the
  // folder that was named.
  EXPECT_EQ(walked.relative, (std::vector<std::string>{"one.tqm", "Alpha.TQM", "b.tqm", "forest" + s + "a.tqm",
                                                       "forest" + s + "z.Tqm", "zeta.tqm", "two.tqm"}));
  ASSERT_EQ(notes.unreadable.size(), 1u);
  EXPECT_EQ(notes.unreadable[0].path, "maps" + s + "locked");
  // Links are never followed in a walk, whatever they lead to.
  EXPECT_EQ(notes.skippedLinks, (std::vector<std::string>{"maps" + s + "link", "maps" + s + "out.tqm"}));
}

// A walk whose folders' parts are walked at once, in any order, gives the
// levels and notes of a walk in turn: here the parts run last first.
TEST(FolderWalkTest, WalkInPartsGivesTheWalkInTurn) {
  using Kind = FolderEntry::Kind;
  test::MemoryEnv env;
  const auto in = [](const std::string& folder, const std::string& name) { return joinPath(folder, name); };
  std::vector<FolderEntry>& top = env.folders["tree"];
  for (int i = 0; i < 40; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    top.push_back({name, Kind::kFolder});
    top.push_back({name + ".tqm", Kind::kFile});
    env.folders[in("tree", name)] = {{"b.tqm", Kind::kFile}, {"A.tqm", Kind::kFile}, {"link", Kind::kLink}};
  }
  // A folder of several folders within a part: walked in turn there.
  env.folders[in("tree", "f7")].push_back({"deep", Kind::kFolder});
  env.folders[in("tree", "f7")].push_back({"deeper", Kind::kFolder});
  env.folders[in(in("tree", "f7"), "deep")] = {{"x.tqm", Kind::kFile}};
  env.folders[in(in("tree", "f7"), "deeper")] = {{"y.tqm", Kind::kFile}};
  env.unreadable[in("tree", "f20")] = CannotOpen(std::error_code(EACCES, std::generic_category()));
  // f20 is left only in unreadable, so the walk meets it as a folder that it cannot open.
  env.folders.erase(in("tree", "f20"));
  const std::string outputs = in("tree", "f33");

  WalkNotes inTurn;
  const WalkedLevels one = collectLevels({"tree", "loose.tqm"}, env, &inTurn, outputs);
  std::size_t tasksRun = 0;
  const RunTasks lastFirst = [&](std::span<const std::function<void()>> tasks) {
    // Running the tasks from last to first means an order that comes out right cannot simply
    // reflect the order in which the tasks ran.
    for (std::size_t i = tasks.size(); i-- > 0;) tasks[i]();
    tasksRun += tasks.size();
  };
  WalkNotes inParts;
  const WalkedLevels parts = collectLevels({"tree", "loose.tqm"}, env, &inParts, outputs, lastFirst);
  EXPECT_GT(tasksRun, 1u) << "the walk was not split: the test shows nothing";
  EXPECT_EQ(parts.paths, one.paths);
  EXPECT_EQ(parts.relative, one.relative);
  EXPECT_EQ(parts.named, one.named);
  // This is 40 top-level files, plus two files in each of the 39 readable folders, plus x.tqm and
  // y.tqm under f7. The two files in f33, the folder of outputs, are taken away, and loose.tqm is
  // added, for 119 in all.
  EXPECT_EQ(one.paths.size(), 40u + 2 * 39 + 2 - 2 + 1);
  ASSERT_EQ(inParts.unreadable.size(), 1u);
  EXPECT_EQ(inParts.unreadable[0].path, inTurn.unreadable[0].path);
  EXPECT_EQ(inParts.skippedLinks, inTurn.skippedLinks);
  // The folder of outputs is noted as skipped once, and none of its files are collected.
  EXPECT_EQ(inParts.skippedOutputFolders, (std::vector<std::string>{outputs}));
  EXPECT_EQ(inParts.skippedOutputFolders, inTurn.skippedOutputFolders);
}

}  // namespace
}  // namespace tqm
