#include "app/level_report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

namespace tqm {
namespace {

// Every outcome of a level and the lines the program prints for it after
// "Loading": "Converting..." exactly for the levels whose streams were
// unpacked.
TEST(LevelReportTest, EachOutcomeHasItsLinesInTheirOrder) {
  struct Case {
    Status status;
    std::string lines;
  };
  const std::error_code missing(ENOENT, std::system_category());
  const std::vector<Case> cases = {
      {Status::OK(), "Converting...\nConversion successful!\n"},
      {Status::CannotOpen("in.tqm", missing), "Failed to load file: in.tqm\n"},
      {Status::NotVersion124(514), "Level version is not 1.24.\n"},
      {Status::Truncated(), "Level file is truncated: in.tqm\n"},
      {Status::Uncompress(1, Z_DATA_ERROR), "An error occurred while uncompressing!\n"},
      {Status::Uncompress(3, Z_OK), "An error occurred while uncompressing!\n"},
      {Status::OutOfMemory(Stage::kReading), "Not enough memory to convert this level.\n"},
      {Status::OutOfMemory(Stage::kUnpacking), "Not enough memory to convert this level.\n"},
      {Status::OutOfMemory(Stage::kRewriting), "Converting...\nNot enough memory to convert this level.\n"},
      {Status::TileWithoutNumber({}), "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n"},
      {Status::Compress(3, Z_MEM_ERROR), "Converting...\nAn error occurred while compressing!\n"},
      {Status::TooLarge(5000000000u),
       "Converting...\nThe converted level would be larger than a level file can be.\n"},
      {Status::CannotSave("out_x.tqm", missing), "Converting...\nFailed to save file: out_x.tqm\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(levelReport(c.status, "in.tqm", "out_x.tqm"), c.lines);
  }
}

}  // namespace
}  // namespace tqm
