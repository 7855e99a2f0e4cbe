#include "app/wildcards.h"

#include <gtest/gtest.h>

#include <map>

namespace tqm {
namespace {

TEST(WildcardsTest, StarAndQuestionMarkMatchAsWindowsDoes) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"*.tqm", "castle.tqm", true},     {"*.tqm", "CASTLE.TQM", true},   {"*.tqm", "castle.tqm.bak", false},
      {"c?stle.tqm", "castle.tqm", true}, {"c?stle.tqm", "cstle.tqm", false}, {"*", "", true},
      {"a*b*c", "a_b_b_c", true},         {"a*b*c", "a_c_b", false},      {"城*.tqm", "城堡.tqm", true},
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(matchesWildcard(pattern, name), matches) << pattern << " " << name;
  }
}

// A folder in memory.
class FolderEnv final : public Env {
 public:
  std::map<std::string, std::vector<std::string>> folders;
  Status openReadable(const std::string&, std::unique_ptr<ReadableFile>*) override { return Status::CannotOpen({}); }
  std::optional<FileStamp> stampOf(const std::string&) override { return std::nullopt; }
  std::string identity(const std::string& path) override { return path; }
  Status inspectOutput(const std::string&, OutputTarget*) override { return Status::OK(); }
  Status replaceFile(const std::string&, std::span<const std::uint8_t>) override { return Status::OK(); }
  Status listFolder(const std::string& path, std::vector<FolderEntry>* entries) override {
    const auto found = folders.find(path);
    if (found == folders.end()) return Status::CannotOpen({});
    for (const std::string& name : found->second) entries->push_back({name, FolderEntry::Kind::kFile});
    return Status::OK();
  }
  FolderEntry::Kind kindOf(const std::string& path) override {
    return folders.contains(path) ? FolderEntry::Kind::kFolder : FolderEntry::Kind::kFile;
  }
};

TEST(WildcardsTest, ExpandsInNameOrderAndKeepsWhatMatchesNothing) {
  FolderEnv env;
  env.folders["."] = {"b.tqm", "A.TQM", "c.txt", "a2.tqm"};
  env.folders["maps\\"] = {"x.tqm"};
  const std::vector<std::string> expanded =
      expandWildcards({"*.tqm", "maps\\*.tqm", "none*.tqm", "plain.tqm", "gone\\*.tqm"}, env);
  EXPECT_EQ(expanded, (std::vector<std::string>{"A.TQM", "a2.tqm", "b.tqm", "maps\\x.tqm", "none*.tqm", "plain.tqm",
                                                "gone\\*.tqm"}));
}

}  // namespace
}  // namespace tqm
