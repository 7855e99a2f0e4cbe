// The library's C interface in this process, where allocations can be made
// to fail: running out of memory anywhere in a conversion is an outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/allocation_faults.h"
#include "tools/level_builder.h"
#include "tqmconvert/tqmconvert.h"

namespace tqm {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Each allocation of a conversion in turn fails: every call still gives a
// result, either the level converted as it should be or "out of memory"
// with a cause, and every result can be freed (the sanitizer builds see
// any leak).
TEST(LibraryTest, RunningOutOfMemoryAnywhereIsAnOutcome) {
  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 5);
  const ByteVector bytes = test::buildLevelFile(level.parts);
  const ByteVector expected = test::expectedConvertedFile(level);
  tqm_options* options = tqm_options_new();
  ASSERT_NE(options, nullptr);
  ASSERT_EQ(tqm_options_set_suffix(options, "_123"), TQM_OPTION_OK);
  const long before = test::allocationCount();
  tqm_result_free(tqm_convert(bytes.data(), bytes.size(), "castle.tqm", options));
  const long allocations = test::allocationCount() - before;
  ASSERT_GT(allocations, 0);
  long outOfMemory = 0;
  for (long nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    tqm_result* result = nullptr;
    {
      const test::AllocationFault fault(nth);
      result = tqm_convert(bytes.data(), bytes.size(), "castle.tqm", options);
    }
    ASSERT_NE(result, nullptr);
    if (tqm_result_kind(result) == TQM_CONVERTED) {
      std::size_t size = 0;
      const unsigned char* data = tqm_result_level(result, &size);
      EXPECT_EQ(ByteVector(data, data + size), expected);
      EXPECT_STREQ(tqm_result_output_name(result), "castle_123.tqm");
    } else {
      EXPECT_EQ(tqm_result_kind(result), TQM_OUT_OF_MEMORY);
      EXPECT_NE(std::string(tqm_result_cause(result)).find("not enough memory"), std::string::npos)
          << tqm_result_cause(result);
      EXPECT_EQ(tqm_result_level(result, nullptr), nullptr);
      ++outOfMemory;
    }
    tqm_result_free(result);
  }
  EXPECT_GT(outOfMemory, 0);
  tqm_options_free(options);
}

// Options that cannot be made or grown say so, and keep what they held.
TEST(LibraryTest, OptionsShortOfMemoryKeepWhatTheyHeld) {
  tqm_options* options = tqm_options_new();
  ASSERT_NE(options, nullptr);
  ASSERT_EQ(tqm_options_add_map(options, "1500=12"), TQM_OPTION_OK);
  {
    const test::AllocationFault fault(1);
    EXPECT_EQ(tqm_options_add_map(options, "1501=13"), TQM_OPTION_OUT_OF_MEMORY);
  }
  {
    const test::AllocationFault fault(1);
    EXPECT_EQ(tqm_options_new(), nullptr);
  }
  // 1501 was not added, 1500 still is.
  EXPECT_EQ(tqm_options_draw_tile_as(options, 1501, 14), TQM_OPTION_OK);
  EXPECT_EQ(tqm_options_draw_tile_as(options, 1500, 14), TQM_OPTION_TILE_MAPPED_TWICE);
  tqm_options_free(options);
}

}  // namespace
}  // namespace tqm
