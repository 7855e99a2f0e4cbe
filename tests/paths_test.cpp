// Names as the program compares and orders them.
#include "report/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace tqm {
namespace {

// A sort by each name's key gives the name order, and equal keys names
// equal without case, for names in several scripts and cases, prefixes,
// digits and bytes that are no UTF-8.
TEST(PathsTest, NameOrderKeysGiveTheNameOrder) {
  const std::vector<std::string> names = {"",         "a",        "A",           "ab",       "aB",       "b",
                                          "B.tqm",    "b.tqm",    "10",          "9",        "z",        "\xc3\x84",
                                          "\xc3\xa4", "\xc3\xa9", "\xce\xa9",    "\xcf\x89", "\xd0\x96", "\xd0\xb6",
                                          "a\xff",    "a\xc3",    "\xef\xbc\xa1"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const std::u32string keyA = nameOrderKey(a);
      const std::u32string keyB = nameOrderKey(b);
      EXPECT_EQ(nameBefore(a, b), std::tie(keyA, a) < std::tie(keyB, b)) << a << " / " << b;
      EXPECT_EQ(equalWithoutCase(a, b), keyA == keyB) << a << " / " << b;
    }
  }
}

}  // namespace
}  // namespace tqm
