#include "report/output_names.h"

#include <gtest/gtest.h>

#include "report/paths.h"

namespace tqm {
namespace {

struct OutputPathCase {
  std::string source;
  std::string suffix;
  std::optional<std::string> expected;
};

void PrintTo(const OutputPathCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.source.substr(0, 40)) << " + " << ::testing::PrintToString(c.suffix);
}

class OutputPathTest : public ::testing::TestWithParam<OutputPathCase> {};

TEST_P(OutputPathTest, BuildsTheOutputBesideTheSource) {
  const OutputPathCase& c = GetParam();
  EXPECT_EQ(makeOutputPath(c.source, c.suffix), c.expected) << c.source << " + " << c.suffix;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputPathTest,
    ::testing::Values(OutputPathCase{"maps/castle.tqm", "_v123", "maps/castle_v123.tqm"},
                      OutputPathCase{"castle.tqm", "", "castle.tqm"}, OutputPathCase{"castle.TQM", "", "castle.tqm"},
                      OutputPathCase{"castle.Tqm", "_old", "castle_old.tqm"},
                      OutputPathCase{"levelfile", "x", "levelx.tqm"},
                      OutputPathCase{"/abs/dir.d/a.tqm", " two words", "/abs/dir.d/a two words.tqm"},
                      OutputPathCase{"-dash.tqm", "a|b", "-dasha|b.tqm"},
                      // A file name of exactly four characters loses all of it.
                      OutputPathCase{"maps/.tqm", "_x", "maps/_x.tqm"},
                      // Shorter file names would cut into the directory.
                      OutputPathCase{"abc", "", std::nullopt}, OutputPathCase{"maps/abc", "_x", std::nullopt},
                      OutputPathCase{"maps/", "", std::nullopt}, OutputPathCase{"", "", std::nullopt},
                      // No length limit.
                      OutputPathCase{std::string(300, 'd') + "/" + std::string(250, 'f') + ".tqm", "_s",
                                     std::string(300, 'd') + "/" + std::string(250, 'f') + "_s.tqm"}));

// The answer decides where every output goes: nowhere, beside the source
// under the suffix, or the source's own path whatever its name.
TEST(OutputNamingTest, TheAnswerDecidesWhereEachOutputGoes) {
  const OutputNaming nowhere = OutputNaming::fromAnswer(std::nullopt);
  const OutputNaming inPlace = OutputNaming::fromAnswer("");
  const OutputNaming beside = OutputNaming::fromAnswer("_v");
  struct Case {
    const OutputNaming& naming;
    std::string source;
    std::optional<std::string> output;
    bool tooShort;
  };
  for (const Case& c : {Case{nowhere, "castle.tqm", std::nullopt, false}, Case{nowhere, "ab", std::nullopt, false},
                        Case{inPlace, "castle.TQM", "castle.TQM", false}, Case{inPlace, "castle", "castle", false},
                        Case{inPlace, "ab", "ab", false}, Case{beside, "castle.TQM", "castle_v.tqm", false},
                        Case{beside, "ab", std::nullopt, true}}) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(c.naming.outputFor(c.source, c.source), c.output);
    EXPECT_EQ(c.naming.nameTooShort(c.source, c.source), c.tooShort);
  }
}

// -o: every output in one folder, at the level's place relative to the
// folder it was found in, under its output name (its own without a suffix).
TEST(OutputNamingTest, OutputsInAFolderMirrorTheLevelsPlaces) {
  const std::string s(1, kPathSeparator);
  const OutputNaming own = OutputNaming::intoFolder("out", std::nullopt);
  const OutputNaming suffixed = OutputNaming::intoFolder("out", "_v");
  EXPECT_EQ(own.outputFor("maps" + s + "forest" + s + "Castle.TQM", "forest" + s + "Castle.TQM"),
            "out" + s + "forest" + s + "Castle.TQM");
  EXPECT_EQ(suffixed.outputFor("maps" + s + "forest" + s + "Castle.TQM", "forest" + s + "Castle.TQM"),
            "out" + s + "forest" + s + "Castle_v.tqm");
  EXPECT_EQ(suffixed.outputFor("elsewhere" + s + "ab", "ab"), std::nullopt);
  EXPECT_TRUE(suffixed.nameTooShort("elsewhere" + s + "ab", "ab"));
  EXPECT_FALSE(own.nameTooShort("elsewhere" + s + "ab", "ab"));
}

// A listed name keeps its folders below the folder of outputs; an absolute
// one its whole path; one that climbs out has no place there.
TEST(OutputNamingTest, ListedNamesKeepTheirFolders) {
  const std::string s(1, kPathSeparator);
  EXPECT_EQ(listedRelativePath("coll/a/level1.tqm"), "coll" + s + "a" + s + "level1.tqm");
  EXPECT_EQ(listedRelativePath("./coll//b/./level1.tqm"), "coll" + s + "b" + s + "level1.tqm");
  EXPECT_EQ(listedRelativePath("/home/x/level.tqm"), "home" + s + "x" + s + "level.tqm");
  EXPECT_EQ(listedRelativePath("../up.tqm"), std::nullopt);
  EXPECT_EQ(listedRelativePath("coll/../../up.tqm"), std::nullopt);
}

// A path shows one kind of separator: a folder written with '/' alone is
// joined with '/' on Windows too.
TEST(OutputNamingTest, JoinedPathsKeepTheFoldersSeparator) {
  const std::string s(1, kPathSeparator);
  EXPECT_EQ(joinPath("maps/forest", "a.tqm"), "maps/forest/a.tqm");
  EXPECT_EQ(joinPath("maps", "a.tqm"), "maps" + s + "a.tqm");
  EXPECT_EQ(joinPath("maps" + s + "forest", "a.tqm"), "maps" + s + "forest" + s + "a.tqm");
  EXPECT_EQ(joinPath("maps/", "a.tqm"), "maps/a.tqm");
}

TEST(OutputNamingTest, LevelFileNamesEndInTqmInAnyCase) {
  for (const char* name : {"a.tqm", "A.TQM", ".tqm", "x.Tqm"}) EXPECT_TRUE(hasLevelExtension(name)) << name;
  for (const char* name : {"tqm", "a.tqm.bak", "a_tqm", ""}) EXPECT_FALSE(hasLevelExtension(name)) << name;
}

}  // namespace
}  // namespace tqm
