#include "report/suffix_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tqm {
namespace {

// The eight characters file names may not hold; on Windows, whose file
// names cannot hold them either, | and the control characters too.
TEST(SuffixRulesTest, RefusesExactlyTheCharactersFileNamesCannotHold) {
  for (int code = 1; code < 256; ++code) {
    const std::string text = std::string("a") + static_cast<char>(code) + "b";
    bool forbidden = std::string_view("\"*/:<>?\\").find(static_cast<char>(code)) != std::string_view::npos;
#ifdef _WIN32
    forbidden = forbidden || code == '|' || code < 0x20;
#endif
    EXPECT_EQ(isAllowedSuffix(text), !forbidden) << "code " << code;
  }
  EXPECT_TRUE(isAllowedSuffix(""));
#ifdef _WIN32
  EXPECT_FALSE(isAllowedSuffix("a|b"));
#else
  EXPECT_TRUE(isAllowedSuffix("a|b"));
#endif
  EXPECT_FALSE(isAllowedSuffix("a?b"));
}

}  // namespace
}  // namespace tqm
