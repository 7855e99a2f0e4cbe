/*
 * Tests the reporting layer. levelLines gives the lines printed after "Loading", and levelCause
 * gives the standard-error line. kindOf and listRow give each outcome one kind and one short
 * description. BatchCounts and batchSummary total a batch. Text is compared exactly, including
 * singular and plural words. The second test marks every ErrorCode below kEndOfCodes it covers and
 * fails if any is left out, so each new code needs a row there.
 */
#include "report/level_report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "report/outcome_codes.h"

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
  // ENOENT makes the cause carry the system's text for the error.
  const std::error_code missing(ENOENT, std::generic_category());
  // One tile, 1500, with 37 references. gapStart 1014 and upperStart 4086 give the allowed ranges
  // 0 to 1013 and 4086 to 4095, and 4096 - 4086 gives the upper tile count of 10.
  TileFault fault;
  fault.tile = 1500;
  fault.tileReferences = 37;
  fault.gapTiles = {{1500, 37}};
  fault.gapStart = 1014;
  fault.upperStart = 4086;
  // Several tiles in the gap: all of them in tile order, up to eight named.
  TileFault several = fault;
  // Five gap tiles, all named because five is within eight; tiles with 1 reference use the
  // singular.
  several.tile = 1014;
  several.gapTiles = {{1014, 2}, {1500, 1}, {2000, 1}, {3000, 1}, {4085, 1}};
  TileFault many = several;
  // Nine more tiles make 14, sorted by tile so the message can list them in order; eight are named
  // and the remaining 14 - 8 = 6 are counted.
  for (int tile = 2001; tile < 2010; ++tile) many.gapTiles.push_back({tile, 3});
  std::sort(many.gapTiles.begin(), many.gapTiles.end(),
            [](const GapTile& a, const GapTile& b) { return a.tile < b.tile; });
  // No upper group: every tile from 1024 on is in the gap.
  TileFault noUpper = fault;
  // gapStart 1024 with upperStart 4096 leaves one range, 0 to 1023, and an upper tile count of 0.
  noUpper.gapStart = 1024;
  noUpper.upperStart = 4096;
  // An empty error_code reads as "is not a regular file", and text_file_busy as "in use by another
  // program". Truncated with no size, with 0 and with 12 give three different causes. The stage
  // passed to OutOfMemory decides whether "Converting..." is printed. Uncompress with Z_OK reports
  // a size mismatch instead of a zlib message.
  const std::vector<Case> cases = {
      {Status::OK(), "Converting...\nConversion successful!\n", ""},
      {CannotOpen(missing), "Failed to load file: in.tqm\n", "in.tqm: No such file or directory"},
      {CannotOpen({}), "Failed to load file: in.tqm\n", "in.tqm: is not a regular file"},
      {Status::NotVersion124(514), "Level version is not 1.24.\n", "in.tqm: is a 1.23 level already"},
      {Status::NotVersion124(516), "Level version is not 1.24.\n", "in.tqm: has version word 516, not 515 (1.24)"},
      {Status::Truncated(), "Level file is truncated: in.tqm\n", "in.tqm: is shorter than its header declares"},
      // Files that are no levels at all keep their lines; the cause says so.
      {Status::Truncated(0), "Level file is truncated: in.tqm\n", "in.tqm: is not a level file: it is empty"},
      {Status::Truncated(12), "Level file is truncated: in.tqm\n",
       "in.tqm: is not a level file: at 12 bytes it is too short to hold a level header (262 bytes)"},
      {Status::NotVersion124(29811), "Level version is not 1.24.\n",
       "in.tqm: is not a level file: its version word 29811 is none a level has"},
      {Status::Uncompress(1, Z_DATA_ERROR), "An error occurred while uncompressing!\n",
       "in.tqm: stream 1: zlib: data error"},
      {Status::Uncompress(3, Z_OK), "An error occurred while uncompressing!\n",
       "in.tqm: stream 3 does not inflate to the size its header declares"},
      {Status::OutOfMemory(Stage::kReading), "Not enough memory to convert this level.\n", "in.tqm: not enough memory"},
      {Status::OutOfMemory(Stage::kRewriting), "Converting...\nNot enough memory to convert this level.\n",
       "in.tqm: not enough memory"},
      {Status::TileWithoutNumber(fault), "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n",
       "in.tqm: uses tile 1500, which has no 1.23 number (37 references); this level may use tiles 0 to 1013 and "
       "4086 to 4095 (its upper tile count is 10)"},
      {Status::TileWithoutNumber(several), "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n",
       "in.tqm: uses 5 tiles that have no 1.23 number: 1014 (2 references), 1500 (1 reference), 2000 (1 reference), "
       "3000 (1 reference), 4085 (1 reference); this level may use tiles 0 to 1013 and 4086 to 4095 (its upper tile "
       "count is 10)"},
      {Status::TileWithoutNumber(many), "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n",
       "in.tqm: uses 14 tiles that have no 1.23 number: 1014 (2 references), 1500 (1 reference), 2000 (1 reference), "
       "2001 (3 references), 2002 (3 references), 2003 (3 references), 2004 (3 references), 2005 (3 references), "
       "and 6 more; this level may use tiles 0 to 1013 and 4086 to 4095 (its upper tile count is 10)"},
      {Status::TileWithoutNumber(noUpper), "Converting...\nLevel uses more tiles than allowed for 1.23 levels.\n",
       "in.tqm: uses tile 1500, which has no 1.23 number (37 references); this level may use tiles 0 to 1023 (its "
       "upper tile count is 0)"},
      {Status::Compress(3, Z_MEM_ERROR), "Converting...\nAn error occurred while compressing!\n",
       "in.tqm: stream 3: zlib: insufficient memory"},
      {Status::TooLarge(5000000000u), "Converting...\nThe converted level would be larger than a level file can be.\n",
       "in.tqm: the converted level would be 5000000000 bytes"},
      {CannotSave(missing), "Converting...\nFailed to save file: out_x.tqm\n", "out_x.tqm: No such file or directory"},
      {OutputIsLevel124(), "Converting...\nOutput file is a 1.24 level and was not replaced: out_x.tqm\n",
       "out_x.tqm: holds another 1.24 level, which is never replaced"},
      {NameTooShort(), "File name is too short to name the output after it: in.tqm\n",
       "in.tqm: the name has fewer than 4 characters to cut an extension from"},
      {CannotSave(std::make_error_code(std::errc::text_file_busy)), "Converting...\nFailed to save file: out_x.tqm\n",
       "out_x.tqm: is in use by another program"},
      {OutputIsNotLevel(kNoVersion), "Converting...\nOutput file is not a level file and was not replaced: out_x.tqm\n",
       "out_x.tqm: holds a file that is not a level file, which is never replaced"},
      {OutputIsNotLevel(516), "Converting...\nOutput file is not a level file and was not replaced: out_x.tqm\n",
       "out_x.tqm: holds a file with version word 516, not a 1.23 level, which is never replaced"},
      {OutputIsLevel124(/*theSource=*/true),
       "Converting...\nOutput file is a 1.24 level and was not replaced: out_x.tqm\n",
       "out_x.tqm: is the level itself, which is never replaced beside itself"},
      {Status::LayoutMismatch({LayoutFault::Kind::kStoredFileSize, 0, 99, 58517}), "Level file is damaged: in.tqm\n",
       "in.tqm: its stored file size 99 is not its length, 58517 bytes"},
      {Status::LayoutMismatch({LayoutFault::Kind::kBytesAfterStreams, 0, 700, 1}), "Level file is damaged: in.tqm\n",
       "in.tqm: holds 1 byte after its fourth stream"},
      {Status::LayoutMismatch({LayoutFault::Kind::kBytesAfterStreamEnd, 2, 153, 150}),
       "Level file is damaged: in.tqm\n", "in.tqm: stream 2 ends after 150 of its 153 packed bytes"},
  };
  // The output name is used only by failures on the saving side; the other lines name the input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(levelLines(c.status, "in.tqm", "out_x.tqm"), "\nLoading in.tqm\n" + c.lines);
    // An empty cause means no standard-error line at all; any other cause gains the program prefix
    // and a newline.
    EXPECT_EQ(levelCause(c.status, "in.tqm", "out_x.tqm"), c.cause.empty() ? "" : "tqmconvert: " + c.cause + "\n");
  }
  // The fourth argument asks for a dry run, whose last line replaces the success line.
  EXPECT_EQ(levelLines(Status::OK(), "in.tqm", std::nullopt, true),
            "\nLoading in.tqm\nConverting...\nDry run: the level would convert; nothing was written.\n");
}

// A file is one kind, with one description, in every mode: the summary and
// --json take its kind, -l its words, from the same row.
TEST(LevelReportTest, EveryCodeHasOneKindAndOneDescription) {
  struct Case {
    Status status;
    LevelKind kind;
    std::string words;
  };
  TileFault fault;
  fault.gapTiles = {{1500, 3}, {1501, 1}};
  // Kinds can differ where the words agree: OK and an up-to-date Converted both read "converts".
  // NotVersion124(514) is kAlready123, while 516 and 29811 are kNotLevel. Truncated() is damage,
  // but Truncated(16) is no level file.
  const std::vector<Case> cases = {
      {Status::OK(), LevelKind::kConverted, "converts"},
      {Converted(OutputChange::kUpToDate), LevelKind::kUpToDate, "converts"},
      {Status::NotVersion124(514), LevelKind::kAlready123, "1.23 already"},
      {Status::NotVersion124(516), LevelKind::kNotLevel, "version word 516"},
      {Status::NotVersion124(29811), LevelKind::kNotLevel, "not a level file"},
      {Status::Truncated(), LevelKind::kDamaged, "truncated"},
      {Status::Truncated(16), LevelKind::kNotLevel, "not a level file"},
      {Status::Uncompress(3, Z_DATA_ERROR), LevelKind::kDamaged, "stream 3 does not inflate"},
      {Status::TileWithoutNumber(fault), LevelKind::kTilesRefused, "2 tiles have no 1.23 number"},
      {Status::Compress(1, Z_MEM_ERROR), LevelKind::kDamaged, "does not deflate"},
      {Status::TooLarge(1), LevelKind::kDamaged, "too large"},
      {Status::OutOfMemory(Stage::kReading), LevelKind::kShortOfMemory, "not enough memory"},
      {Status::ChecksumMismatch(1, 2), LevelKind::kDamaged, "wrong checksum"},
      {Status::LayoutMismatch({}), LevelKind::kDamaged, "not laid out as its header says"},
      {CannotOpen({}), LevelKind::kUnreadable, "cannot be read"},
      {CannotSave({}), LevelKind::kUnsaved, "is not a regular file"},
      {OutputIsLevel124(), LevelKind::kUnsaved, "output is a 1.24 level, kept"},
      {NameTooShort(), LevelKind::kUnreadable, "name too short for an output"},
      {OutputIsNotLevel(kNoVersion), LevelKind::kUnsaved, "output is not a level file, kept"},
      {OutputTaken(), LevelKind::kUnsaved, "output taken by an earlier level"},
  };
  // Every code is here.
  std::vector<bool> seen(static_cast<std::size_t>(kEndOfCodes));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // Indexes by the code's value, so every code must be below kEndOfCodes.
    seen[static_cast<std::size_t>(c.status.code())] = true;
    EXPECT_EQ(kindOf(c.status), c.kind);
    LevelSummary listed;
    listed.outcome = c.status;
    const std::string row = listRow(listed, "in.tqm", std::nullopt);
    // listRow puts the description right before ", " and the file name.
    EXPECT_NE(row.find(" " + c.words + ", in.tqm"), std::string::npos) << row;
  }
  // No false entry left means every code has a case above.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// The summary counts each kind that is not zero.
TEST(LevelReportTest, SummaryCountsEachKindThatIsNotZero) {
  BatchCounts counts;
  TileFault fault;
  // Ten outcomes: OK and Converted(kNew) both count as converted, Truncated(3) as not a level, and
  // OutputIsLevel124 as could not be saved.
  for (const Status& status :
       {Status::OK(), Converted(OutputChange::kUpToDate), Status::NotVersion124(514), Status::TileWithoutNumber(fault),
        Status::Uncompress(3, Z_DATA_ERROR), Status::Truncated(3), CannotOpen({}), OutputIsLevel124(),
        Status::OutOfMemory(Stage::kReading), Converted(OutputChange::kNew)}) {
    counts.add(status);
  }
  // Folders are counted apart from add and appear last without adding to the level count.
  counts.unreadableFolders = 2;
  // A kind with a count of zero is left out of the summary.
  EXPECT_EQ(batchSummary(counts, false),
            "tqmconvert: 10 levels: 2 converted, 1 up to date, 1 already 1.23, 1 refused for tiles, 1 damaged, 1 not "
            "a level, 1 could not be read, 1 could not be saved, 1 short of memory, 2 folders not read\n");
  BatchCounts one;
  one.add(Status::OK());
  // In a dry run a conversion counts as "would convert", and one level takes the singular.
  EXPECT_EQ(batchSummary(one, true), "tqmconvert: 1 level: 1 would convert\n");
}

}  // namespace
}  // namespace tqm
