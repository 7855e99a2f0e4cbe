#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "report/outcome_codes.h"
#include "tests/support/memory_env.h"

namespace tqm {
namespace {

TEST(FolderWalkTest, LevelsInNameOrderDepthFirst) {
  using Kind = FolderEntry::Kind;
  test::MemoryEnv env;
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
  env.folders["maps" + s + "forest"] = env.folders["maps/forest"];
  env.unreadable["maps" + s + "locked"] = env.unreadable["maps/locked"];
  WalkNotes notes;
  const WalkedLevels walked = collectLevels({"one.tqm", "maps", "two.tqm"}, env, &notes);
  const std::vector<std::string>& levels = walked.paths;
  EXPECT_EQ(levels, (std::vector<std::string>{"one.tqm", "maps" + s + "Alpha.TQM", "maps" + s + "b.tqm",
                                              "maps" + s + "forest" + s + "a.tqm", "maps" + s + "forest" + s + "z.Tqm",
                                              "maps" + s + "zeta.tqm", "two.tqm"}));
  EXPECT_EQ(walked.relative, (std::vector<std::string>{"one.tqm", "Alpha.TQM", "b.tqm", "forest" + s + "a.tqm",
                                                       "forest" + s + "z.Tqm", "zeta.tqm", "two.tqm"}));
  ASSERT_EQ(notes.unreadable.size(), 1u);
  EXPECT_EQ(notes.unreadable[0].path, "maps" + s + "locked");
  // Links are never followed in a walk, whatever they lead to.
  EXPECT_EQ(notes.skippedLinks, (std::vector<std::string>{"maps" + s + "link", "maps" + s + "out.tqm"}));
}

}  // namespace
}  // namespace tqm
