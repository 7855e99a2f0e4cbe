// Tiles drawn as others (--map): the map read from text, and conversions
// with it against the level builder's own model of the renumbering.
#include "report/tile_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "level/version_conversion.h"
#include "report/level_report.h"
#include "tests/support/converter_messages.h"
#include "tests/support/converter_run_test.h"
#include "tools/level_builder.h"

namespace tqm {
namespace {

using test::ByteVector;

TEST(TileMapTest, EntriesAreReadOrRefusedWithWhatIsWrong) {
  struct Case {
    std::string text;
    bool oneALine;
    std::vector<std::pair<int, int>> entries;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"1500=12", false, {{1500, 12}}, ""},
      {"1500=12, 1501 = 13", false, {{1500, 12}, {1501, 13}}, ""},
      {"\xEF\xBB\xBF# the castle's doors\r\n1500=12\r\n\r\n  1501=13 # a note\r\n", true, {{1500, 12}, {1501, 13}}, ""},
      {"1500=12,1500=13", false, {}, "tile 1500 is mapped twice"},
      {"4096=1", false, {}, "4096 is not a 1.24 tile number (0 to 4095)"},
      {"1=-1", false, {}, "-1 is not a 1.24 tile number (0 to 4095)"},
      {"1500", false, {}, "'1500' is not FROM=TO"},
      {"1500=12,,", false, {}, "'' is not FROM=TO"},
      {"1=2\nx=3\n", true, {}, "line 2: 'x=3' is not FROM=TO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TileSubstitution> map;
    const std::optional<std::string> error = readTileMap(c.text, c.oneALine, &map);
    EXPECT_EQ(error.value_or(""), c.error);
    if (c.error.empty()) {
      std::vector<std::pair<int, int>> read;
      for (const TileSubstitution& entry : map) read.emplace_back(entry.from, entry.to);
      EXPECT_EQ(read, c.entries);
    }
  }
}

// Each reference to FROM converts as if it were TO, its flag kept; a level
// that does not use FROM converts as without the map; a TO in the level's
// gap refuses the level naming the entry.
TEST(TileMapTest, ConversionDrawsTilesAsTheMapSays) {
  // Upper tile count 10: tiles 0 to 1013 and 4086 to 4095 have 1.23
  // numbers, 1014 to 4085 are the gap.
  test::SampleLevel level = test::makeSampleLevel(64, 10, 41);
  level.refs[0] = 1500;         // in the gap
  level.refs[1] = 1500 + 4096;  // in the gap, flagged
  level.refs[2] = 1014;         // the gap's first tile
  level.refs[3] = 4085;         // the gap's last tile
  level.refs[4] = 4090 + 4096;  // upper group, flagged
  level.refs[5] = 12;
  test::packStreams(level);
  const ByteVector file = test::buildLevelFile(level.parts);
  const auto referencesTo = [&](int tile) {
    return static_cast<std::size_t>(
        std::count_if(level.refs.begin(), level.refs.end(), [tile](std::int16_t ref) { return (ref & 4095) == tile; }));
  };
  struct Case {
    const char* name;
    std::map<int, int> map;
    std::vector<TileSubstitution> drawn;  // what the conversion reports
  };
  const std::vector<Case> cases = {
      {"into low tiles and the upper group",
       {{1500, 12}, {1014, 1013}, {4085, 4086}},
       {{1500, 12, 2, true}, {1014, 1013, 1, true}, {4085, 4086, 1, true}}},
      {"a tile that converts anyway, and one the level does not use",
       {{1500, 4095}, {1014, 0}, {4085, 5}, {12, 4090}, {3000, 7}},
       {{1500, 4095, 2, true}, {1014, 0, 1, true}, {4085, 5, 1, true}, {12, 4090, referencesTo(12), false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionOptions options;
    for (const auto& [from, to] : c.map) options.tileMap.push_back({from, to, 0});
    const Conversion converted = convertLevel(file, options);
    ASSERT_TRUE(converted.outcome.ok()) << levelReason(converted.outcome);
    EXPECT_EQ(converted.level123, test::expectedConvertedFile(level, c.map));
    std::vector<TileSubstitution> expected = c.drawn;
    std::vector<TileSubstitution> reported = converted.substitutions;
    const auto byFrom = [](const TileSubstitution& a, const TileSubstitution& b) { return a.from < b.from; };
    std::sort(expected.begin(), expected.end(), byFrom);
    std::sort(reported.begin(), reported.end(), byFrom);
    EXPECT_EQ(reported, expected);
  }

  // A level that uses no FROM is the same bytes as without the map.
  const test::SampleLevel plain = test::makeSampleLevel(300, 10, 42);
  const ByteVector plainFile = test::buildLevelFile(plain.parts);
  ConversionOptions unused;
  unused.tileMap = {{2000, 3}, {3000, 4}};
  const Conversion same = convertLevel(plainFile, unused);
  EXPECT_EQ(same.level123, test::expectedConvertedFile(plain));
  EXPECT_TRUE(same.substitutions.empty());

  // A TO in the gap: refused, naming the entry.
  ConversionOptions intoGap;
  intoGap.tileMap = {{1500, 12}, {1014, 2000}, {4085, 4086}};
  const Conversion refused = convertLevel(file, intoGap);
  EXPECT_EQ(refused.outcome.code(), ErrorCode::kTileWithoutNumber);
  EXPECT_EQ(levelReason(refused.outcome),
            "the tile map draws tiles as ones with no 1.23 number in this level: 1014=2000 (1 reference); this "
            "level may use tiles 0 to 1013 and 4086 to 4095 (its upper tile count is 10)");
  EXPECT_TRUE(refused.level123.empty());
}

class TileMapRunTest : public test::ConverterRunTest {};

// --map-file through the program: what converted with the map says so, and
// a bad map is a usage error before any level is read.
TEST_F(TileMapRunTest, MapFileReachesEveryLevelAndIsReported) {
  test::SampleLevel gap = test::makeSampleLevel(64, 10, 43);
  gap.refs[7] = 1500;
  gap.refs[9] = 1500;
  test::packStreams(gap);
  const test::SampleLevel plain = test::makeSampleLevel(64, 10, 44);
  put("castle.tqm", gap.parts);
  put("plain.tqm", plain.parts);
  const std::string map = "# doors\n1500=12\n";
  test::writeFileBytes(dir.file("doors.map"), ByteVector(map.begin(), map.end()));
  const test::ProgramResult result =
      run({"-v", "--map-file=doors.map", "-s", "_v", "castle.tqm", "plain.tqm"}, options(""));
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, test::loading("castle.tqm") + test::kConverted + test::loading("plain.tqm") + test::kConverted);
  EXPECT_NE(result.err.find("tqmconvert: castle.tqm: tile 1500 drawn as tile 12 (2 references)\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("tqmconvert: 2 levels: 2 converted, 1 with tiles drawn as others\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(test::readFileBytes(dir.file("castle_v.tqm")), test::expectedConvertedFile(gap, {{1500, 12}}));
  EXPECT_EQ(test::readFileBytes(dir.file("plain_v.tqm")), test::expectedConvertedFile(plain));

  const test::ProgramResult json = run({"--json", "-n", "--map=1500=12", "-s", "_w", "castle.tqm"}, options(""));
  EXPECT_NE(json.out.find("\"substitutions\":[{\"from\":1500,\"to\":12,\"references\":2}]"), std::string::npos)
      << json.out;
  const test::ProgramResult listed = run({"-l", "--map=1500=12", "castle.tqm"}, options(""));
  EXPECT_NE(listed.out.find(" converts thanks to the map (1 tile drawn as others), castle.tqm"), std::string::npos)
      << listed.out;

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--map=1500=12,1500=13"}, std::vector<std::string>{"--map=1500=12", "--map=1500=7"},
        std::vector<std::string>{"--map=9999=1"}, std::vector<std::string>{"--map-file=missing.map"}}) {
    std::vector<std::string> args = bad;
    args.insert(args.end(), {"-s", "_x", "castle.tqm"});
    const test::ProgramResult refused = run(args, options(""));
    EXPECT_EQ(refused.exitStatus, 2) << bad[0];
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("castle_x.tqm")));
}

}  // namespace
}  // namespace tqm
