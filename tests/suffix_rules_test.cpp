#include "report/suffix_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tqm {
namespace {

TEST(SuffixRulesTest, RefusesExactlyTheEightFileNameCharacters) {
  for (int code = 1; code < 256; ++code) {
    const std::string text = std::string("a") + static_cast<char>(code) + "b";
    const bool forbidden = std::string_view("\"*/:<>?\\").find(static_cast<char>(code)) != std::string_view::npos;
    EXPECT_EQ(isAllowedSuffix(text), !forbidden) << "code " << code;
  }
  EXPECT_TRUE(isAllowedSuffix(""));
  EXPECT_TRUE(isAllowedSuffix("a|b"));
  EXPECT_FALSE(isAllowedSuffix("a?b"));
}

}  // namespace
}  // namespace tqm
