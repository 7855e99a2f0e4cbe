#include "app/wildcards.h"

#include <gtest/gtest.h>

#include "tests/support/memory_env.h"

namespace tqm {
namespace {

TEST(WildcardsTest, StarAndQuestionMarkMatchAsWindowsDoes) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"*.tqm", "castle.tqm", true},
      {"*.tqm", "CASTLE.TQM", true},
      {"*.tqm", "castle.tqm.bak", false},
      {"c?stle.tqm", "castle.tqm", true},
      {"c?stle.tqm", "cstle.tqm", false},
      {"*", "", true},
      {"a*b*c", "a_b_b_c", true},
      {"a*b*c", "a_c_b", false},
      {"城*.tqm", "城堡.tqm", true},
      // "?" is one character, however many bytes it takes; case is ignored
      // beyond ASCII too.
      {"caf?.tqm", "café.tqm", true},
      {"caf??.tqm", "café.tqm", false},
      {"?.tqm", "城.tqm", true},
      {"ÄRGER*", "ärger.tqm", true},
      {"*É.TQM", "café.tqm", true},
      {"ωμεγα.tqm", "ΩΜΕΓΑ.TQM", true},
      {"слово.tqm", "СЛОВО.TQM", true},
      {"*.tqm", "bad\xFF.tqm", true},
      {"?", "\xFF", true},
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(matchesWildcard(pattern, name), matches) << pattern << " " << name;
  }
}

// Matches come in the name order of a folder walk: letters without case,
// accented ones after the plain ones, as cmd lists them.
TEST(WildcardsTest, ExpandsInNameOrderAndKeepsWhatMatchesNothing) {
  using Kind = FolderEntry::Kind;
  test::MemoryEnv env;
#ifdef _WIN32
  const std::string s = "\\";
#else
  const std::string s = "/";
#endif
  env.folders["."] = {{"b.tqm", Kind::kFile}, {"é.tqm", Kind::kFile},  {"A.TQM", Kind::kFile}, {"c.txt", Kind::kFile},
                      {"Ä.tqm", Kind::kFile}, {"a2.tqm", Kind::kFile}, {"z.tqm", Kind::kFile}};
  env.folders["maps" + s] = {{"x.tqm", Kind::kFile}};
  const std::vector<std::string> expanded =
      expandWildcards({"*.tqm", "maps" + s + "*.tqm", "none*.tqm", "plain.tqm", "gone" + s + "*.tqm"}, env);
  EXPECT_EQ(expanded, (std::vector<std::string>{"A.TQM", "a2.tqm", "b.tqm", "z.tqm", "Ä.tqm", "é.tqm",
                                                "maps" + s + "x.tqm", "none*.tqm", "plain.tqm", "gone" + s + "*.tqm"}));
}

}  // namespace
}  // namespace tqm
