#include "report/level_report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>

namespace tqm {
namespace {

// Every outcome of a level: the lines the program prints for it after
// "Loading" ("Converting..." exactly for the levels whose streams were
// unpacked), and the cause on standard error, which every failure has.
TEST(LevelReportTest, EachOutcomeHasItsLinesAndItsCause) {
  struct Case {
    Status status;
    std::string lines;
    std::string cause;  // after "tqmconvert: "
  };
  const std::error_code missing(ENOENT, std::generic_category());
  TileFault fault;
  fault.tile = 1500;
  fault.tileReferences = 37;
  const std::vector<Case> cases = {
      {Status::OK(), "Converting...\nConversion successful!\n", ""},
      {Status::CannotOpen(missing), "Failed to load file: in.tqm\n", "in.tqm: No such file or directory"},
      {Status::CannotOpen({}), "Failed to load file: in.tqm\n", "in.tqm: is not a regular file"},
      {Status::NotVersion124(514), "Level version is not 1.24.\n", "in.tqm: is a 1.23 level already"},
      {Status::NotVersion124(7), "Level version is not 1.24.\n", "in.tqm: has version word 7, not 515 (1.24)"},
      {Status::Truncated(), "Level file is truncated: in.tqm\n", "in.tqm: is shorter than its header declares"},
      {Status::Uncompress(1, Z_DATA_ERROR), "An error occurred while uncompressing!\n",
       "in.tqm: stream 1: zlib: data error"},
      {Status::Uncompress(3, Z_OK), "An error occurred while uncompressing!\n",
       "in.tqm: stream 3 does not inflate to the size its header declares"},
      {Status::OutOfMemory(Stage::kReading), "Not enough memory to convert this level.\n", "in.tqm: not enough memory"},
      {Status::OutOfMemory(Stage::kRewriting), "Converting...\nNot enough memory to convert this level.\n",
       "in.tqm: not enough memory"},
      {Status::TileWithoutNumber(fault), "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n",
       "in.tqm: uses tile 1500, which has no 1.23 number (37 references)"},
      {Status::Compress(3, Z_MEM_ERROR), "Converting...\nAn error occurred while compressing!\n",
       "in.tqm: stream 3: zlib: insufficient memory"},
      {Status::TooLarge(5000000000u), "Converting...\nThe converted level would be larger than a level file can be.\n",
       "in.tqm: the converted level would be 5000000000 bytes"},
      {Status::CannotSave(missing), "Converting...\nFailed to save file: out_x.tqm\n",
       "out_x.tqm: No such file or directory"},
      {Status::OutputIsLevel124(), "Converting...\nOutput file is a 1.24 level and was not replaced: out_x.tqm\n",
       "out_x.tqm: holds another 1.24 level, which is never replaced"},
      {Status::NameTooShort(), "File name is too short to name the output after it: in.tqm\n",
       "in.tqm: the name has fewer than 4 characters to cut an extension from"},
      {Status::CannotSave(std::make_error_code(std::errc::text_file_busy)),
       "Converting...\nFailed to save file: out_x.tqm\n", "out_x.tqm: is in use by another program"},
      {Status::OutputIsNotLevel(Status::kNoVersion),
       "Converting...\nOutput file is not a level file and was not replaced: out_x.tqm\n",
       "out_x.tqm: holds a file that is not a level file, which is never replaced"},
      {Status::OutputIsNotLevel(516), "Converting...\nOutput file is not a level file and was not replaced: out_x.tqm\n",
       "out_x.tqm: holds a file with version word 516, not a 1.23 level, which is never replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(levelLines(c.status, "in.tqm", "out_x.tqm"), "\nLoading in.tqm\n" + c.lines);
    EXPECT_EQ(levelCause(c.status, "in.tqm", "out_x.tqm"), c.cause.empty() ? "" : "tqmconvert: " + c.cause + "\n");
  }
  EXPECT_EQ(levelLines(Status::OK(), "in.tqm", std::nullopt, true),
            "\nLoading in.tqm\nConverting...\nDry run: the level would convert; nothing was written.\n");
}

}  // namespace
}  // namespace tqm
