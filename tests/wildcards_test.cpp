#include "app/wildcards.h"

#include <gtest/gtest.h>

#include "tests/support/memory_env.h"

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

TEST(WildcardsTest, ExpandsInNameOrderAndKeepsWhatMatchesNothing) {
  using Kind = FolderEntry::Kind;
  testing::MemoryEnv env;
  env.folders["."] = {{"b.tqm", Kind::kFile}, {"A.TQM", Kind::kFile}, {"c.txt", Kind::kFile}, {"a2.tqm", Kind::kFile}};
  env.folders["maps\\"] = {{"x.tqm", Kind::kFile}};
  const std::vector<std::string> expanded =
      expandWildcards({"*.tqm", "maps\\*.tqm", "none*.tqm", "plain.tqm", "gone\\*.tqm"}, env);
  EXPECT_EQ(expanded, (std::vector<std::string>{"A.TQM", "a2.tqm", "b.tqm", "maps\\x.tqm", "none*.tqm", "plain.tqm",
                                                "gone\\*.tqm"}));
}

}  // namespace
}  // namespace tqm
