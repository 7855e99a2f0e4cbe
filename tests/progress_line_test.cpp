#include "app/progress_line.h"

#include <gtest/gtest.h>

namespace tqm {
namespace {

// The progress line fits the terminal's width with a column to spare,
// cutting the path at its start, never inside a character, and counting the
// wide characters of CJK names as two columns.
TEST(ProgressLineTest, TextFitsTheWidth) {
  EXPECT_EQ(progressText(12, 300, "maps/castle.tqm", 80), "[12/300] maps/castle.tqm");
  EXPECT_EQ(progressText(1, 5, "maps/forest/castle.tqm", 20), "[1/5] …t/castle.tqm");
  EXPECT_EQ(progressText(1, 5, "城城城城城城城城城城城城城城城城.tqm", 20), "[1/5] …城城城城.tqm");
}

}  // namespace
}  // namespace tqm
