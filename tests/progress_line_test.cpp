#include "console/progress_line.h"

#include <gtest/gtest.h>

namespace tqm {
namespace {

// The progress line fits the terminal's width with a column to spare,
// cutting the path at its start, never inside a character, and counting the
// wide characters of CJK names as two columns.
TEST(ProgressLineTest, TextFitsTheWidth) {
  EXPECT_EQ(progressText(12, 300, "maps/castle.tqm", 80, true), "[12/300] maps/castle.tqm");
  EXPECT_EQ(progressText(1, 5, "maps/forest/castle.tqm", 20, true), "[1/5] …t/castle.tqm");
  EXPECT_EQ(progressText(1, 5, "城城城城城城城城城城城城城城城城.tqm", 20, true), "[1/5] …城城城城.tqm");
  // Without UTF-8 in the locale, three dots.
  EXPECT_EQ(progressText(1, 5, "maps/forest/castle.tqm", 20, false), "[1/5] ...castle.tqm");
  // A terminal narrower than the count: what fits of it, never a wrap.
  for (std::size_t width = 0; width <= 12; ++width) {
    for (const bool unicode : {true, false}) {
      const std::string text = progressText(1234, 5000, "castle.tqm", width, unicode);
      EXPECT_LT(text.size(), std::max<std::size_t>(width, 1)) << width << " " << text;
    }
  }
  EXPECT_EQ(progressText(1234, 5000, "castle.tqm", 8, true), "[1234/5");
}

}  // namespace
}  // namespace tqm
