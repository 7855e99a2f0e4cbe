#include "files/folder_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace tqm {
namespace {

// Folders in memory: each path lists its entries, unsorted.
class TreeEnv final : public Env {
 public:
  std::map<std::string, std::vector<FolderEntry>> folders;
  std::map<std::string, Status> unreadable;
  Status openReadable(const std::string&, std::unique_ptr<ReadableFile>*) override { return Status::CannotOpen({}); }
  std::optional<FileStamp> stampOf(const std::string&) override { return std::nullopt; }
  std::string identity(const std::string& path) override { return path; }
  Status inspectOutput(const std::string&, OutputTarget*) override { return Status::OK(); }
  Status replaceFile(const std::string&, std::span<const std::uint8_t>) override { return Status::OK(); }
  Status listFolder(const std::string& path, std::vector<FolderEntry>* entries) override {
    if (const auto refused = unreadable.find(path); refused != unreadable.end()) return refused->second;
    *entries = folders.at(path);
    return Status::OK();
  }
  FolderEntry::Kind kindOf(const std::string& path) override {
    return folders.contains(path) || unreadable.contains(path) ? FolderEntry::Kind::kFolder : FolderEntry::Kind::kFile;
  }
};

TEST(FolderWalkTest, LevelsInNameOrderDepthFirst) {
  using Kind = FolderEntry::Kind;
  TreeEnv env;
  env.folders["maps"] = {{"zeta.tqm", Kind::kFile}, {"forest", Kind::kFolder}, {"Alpha.TQM", Kind::kFile},
                         {"notes.txt", Kind::kFile}, {"link", Kind::kOther}, {"b.tqm", Kind::kFile},
                         {"locked", Kind::kFolder}, {"fifo.tqm", Kind::kOther}};
  env.folders["maps/forest"] = {{"z.Tqm", Kind::kFile}, {"a.tqm", Kind::kFile}};
  env.unreadable["maps/locked"] = Status::CannotOpen(std::error_code(EACCES, std::generic_category()));
#ifdef _WIN32
  const std::string s = "\\";  // the separator Windows shows
#else
  const std::string s = "/";
#endif
  env.folders["maps" + s + "forest"] = env.folders["maps/forest"];
  env.unreadable["maps" + s + "locked"] = env.unreadable["maps/locked"];
  std::vector<UnreadableFolder> unreadable;
  const std::vector<std::string> levels = collectLevels({"one.tqm", "maps", "two.tqm"}, env, &unreadable);
  EXPECT_EQ(levels, (std::vector<std::string>{"one.tqm", "maps" + s + "Alpha.TQM", "maps" + s + "b.tqm",
                                              "maps" + s + "forest" + s + "a.tqm", "maps" + s + "forest" + s + "z.Tqm",
                                              "maps" + s + "zeta.tqm", "two.tqm"}));
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].path, "maps" + s + "locked");
}

}  // namespace
}  // namespace tqm
